// Large blocks given back: a spoken reply's WAV is grown on the speech
// worker's thread, copied for the page and freed on another thread; a burst
// of long replies must not leave the heap holding what they took.
#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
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

// The runtime's timers, run by hand: each task with the delay it was given.
struct HandTimers {
  std::vector<std::pair<AfterBurst::Clock::duration, std::function<void()>>> pending;
  AfterBurst::Schedule schedule() {
    return [this](AfterBurst::Clock::duration delay, std::function<void()> task) { pending.emplace_back(delay, std::move(task)); };
  }
  void run_all() {
    auto due = std::move(pending);
    pending.clear();
    for (auto& [delay, task] : due) task();
  }
};

TEST(Memory, ABurstIsFollowedByOneReleaseOnceQuiet) {
  HandTimers timers;
  int released = 0;
  auto burst = std::make_unique<AfterBurst>(timers.schedule(), std::chrono::seconds(3), [&] { ++released; });
  for (int asset = 0; asset < 5; ++asset) burst->poke();
  ASSERT_EQ(timers.pending.size(), 5u);
  EXPECT_EQ(timers.pending.back().first, std::chrono::seconds(3));
  EXPECT_EQ(released, 0) << "nothing before the quiet has passed";
  // Another request inside the quiet puts the release after it.
  auto early = std::move(timers.pending.front().second);
  timers.pending.erase(timers.pending.begin());
  early();
  EXPECT_EQ(released, 0);
  // The object may be gone by the time its tasks run.
  burst.reset();
  timers.run_all();
  EXPECT_EQ(released, 1);
}

TEST(Memory, EachBurstIsReleasedAfter) {
  HandTimers timers;
  int released = 0;
  AfterBurst burst(timers.schedule(), std::chrono::seconds(3), [&] { ++released; });
  burst.poke();
  burst.poke();
  timers.run_all();
  burst.poke();
  timers.run_all();
  EXPECT_EQ(released, 2);
}

TEST(Memory, FreePagesGoBackWithoutTouchingLiveBlocks) {
  // Many small blocks freed on a thread of their own, one kept among them.
  std::vector<std::string> kept;
  std::thread([&kept] {
    std::vector<std::string> blocks;
    for (int i = 0; i < 4096; ++i) blocks.emplace_back(4000, static_cast<char>('a' + i % 26));
    kept.push_back(blocks[2048]);
  }).join();
  return_free_pages_to_the_system();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], std::string(4000, static_cast<char>('a' + 2048 % 26)));
}

}  // namespace
}  // namespace mavo
