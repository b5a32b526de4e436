#pragma once
#include <mutex>

namespace mavo {
// The loaded speech model lives here once speech recognition is built; none at start.
struct SttState {
  std::mutex mutex;
};
}  // namespace mavo
