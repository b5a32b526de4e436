// Large blocks given back: a spoken reply's WAV is grown on the speech
// worker's thread, copied for the page and freed on another thread; a burst
// of long replies must not leave the heap holding what they took.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"

namespace mavo {
namespace {

std::size_t held_free() { return mallinfo2().fordblks; }

TEST(Memory, LargeBlocksAreGivenBackOnceFreed) {
  return_large_blocks_to_the_system();
  const std::size_t before = held_free();
  for (int reply = 0; reply < 4; ++reply) {
    std::string wav;
    std::thread([&wav] {
      std::vector<short> samples;  // grows as a synthesis does, piece by piece
      for (int i = 0; i < (4 << 20); ++i) samples.push_back(static_cast<short>(i));
      wav.assign(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(short));
    }).join();
    std::string for_the_page = wav;
    wav.clear();
    wav.shrink_to_fit();
  }
  // Some 8 MiB a reply went through the heap; what it keeps free is small change.
  EXPECT_LT(held_free(), before + (2u << 20)) << "kept " << (held_free() - before) / 1024 << " KiB";
}

}  // namespace
}  // namespace mavo
