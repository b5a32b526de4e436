#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

namespace mavo {
// The speech worker starts on first use; until then only the cancel mark exists.
struct TtsState {
  std::mutex mutex;
  std::atomic<std::uint64_t> cancelled_generation{0};
};
}  // namespace mavo
