// The runtime's long work: a few threads a kind and a bounded queue behind
// them, named and tracked while it runs or waits, the threads given back once
// the work has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/runtime.h"
#include "tests/support/eventually.h"

namespace mavo {
namespace {

using test::eventually;

std::chrono::steady_clock::time_point soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(30); }

// Holds every piece of work that enters until opened; counts how many are inside at once.
class Gate {
 public:
  void enter() {
    std::unique_lock lock(m_mutex);
    ++m_inside;
    m_most = std::max(m_most, m_inside);
    ++m_entered;
    m_cv.notify_all();
    m_cv.wait_until(lock, soon(), [this] { return m_open; });
    --m_inside;
  }
  void open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  bool wait_entered(int n) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_until(lock, soon(), [this, n] { return m_entered >= n; });
  }
  int most() {
    std::lock_guard lock(m_mutex);
    return m_most;
  }
  int entered() {
    std::lock_guard lock(m_mutex);
    return m_entered;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
  int m_inside = 0, m_most = 0, m_entered = 0;
};

TEST(LongWork, IsTrackedWhileItRunsAndDroppedOnceItEnds) {
  Runtime runtime;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> quick_ran;
  ASSERT_TRUE(runtime.spawn_long(LongKind{"download", 1, 0}, [released] { released.wait(); }));
  ASSERT_TRUE(runtime.spawn_long(LongKind{"fetch", 1, 0}, [&quick_ran] { quick_ran.set_value(); }));
  ASSERT_TRUE(runtime.spawn_long(LongKind{"throws", 1, 0}, [] { throw std::runtime_error("boom"); }));
  quick_ran.get_future().wait();
  // The two that ended leave the one that still runs.
  std::vector<std::string> running;
  eventually([&] {
    running = runtime.long_running();
    return running.size() == 1;
  });
  EXPECT_EQ(running, std::vector<std::string>{"download"});
  EXPECT_FALSE(runtime.wait_long(std::chrono::steady_clock::now()));
  release.set_value();
  EXPECT_TRUE(runtime.wait_long(soon()));
  EXPECT_TRUE(runtime.long_running().empty());
}

// A burst against work that never ends by itself costs the kind's threads,
// not one a call; what waits runs once a thread is free, and the threads end
// with the work.
TEST(LongWork, AKindRunsOnItsFewThreadsWithABoundedQueue) {
  struct Case {
    unsigned threads;
    std::size_t waiting;
    int burst;
  } cases[] = {{1, 0, 5}, {2, 16, 300}, {4, 3, 4}, {2, 5, 7}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.threads) + "+" + std::to_string(c.waiting) + " of " + std::to_string(c.burst);
    Runtime runtime;
    Gate gate;
    const LongKind kind{"keyring", c.threads, c.waiting};
    std::atomic<int> ran{0};
    int taken = 0;
    for (int i = 0; i < c.burst; ++i)
      taken += runtime.spawn_long(kind, [&gate, &ran] {
        gate.enter();
        ++ran;
      });
    const int room = static_cast<int>(c.threads + c.waiting);
    EXPECT_EQ(taken, std::min(room, c.burst)) << what;
    ASSERT_TRUE(gate.wait_entered(std::min<int>(c.threads, c.burst))) << what;
    EXPECT_LE(runtime.long_threads(), c.threads) << what;
    EXPECT_EQ(runtime.long_running().size(), static_cast<std::size_t>(taken)) << what;
    // Another kind is not held up by this one.
    std::promise<void> other;
    ASSERT_TRUE(runtime.spawn_long(LongKind{"fetch", 1, 0}, [&other] { other.set_value(); })) << what;
    EXPECT_EQ(other.get_future().wait_until(soon()), std::future_status::ready) << what;

    gate.open();
    ASSERT_TRUE(runtime.wait_long(soon())) << what;
    EXPECT_EQ(ran.load(), taken) << what;
    EXPECT_LE(gate.most(), static_cast<int>(c.threads)) << what;
    EXPECT_TRUE(eventually([&] { return runtime.long_threads() == 0; })) << what;
    // Room again once the burst has ended.
    std::promise<void> again;
    ASSERT_TRUE(runtime.spawn_long(kind, [&again] { again.set_value(); })) << what;
    EXPECT_EQ(again.get_future().wait_until(soon()), std::future_status::ready) << what;
  }
}

TEST(LongWork, StopDropsWhatWaitsAndTakesNoMore) {
  Runtime runtime;
  Gate gate;
  const LongKind kind{"download", 1, 4};
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(runtime.spawn_long(kind, [&] {
      gate.enter();
      ++ran;
    }));
  ASSERT_TRUE(gate.wait_entered(1));
  runtime.stop();
  EXPECT_EQ(runtime.long_running(), std::vector<std::string>{"download"});  // only the one running
  EXPECT_FALSE(runtime.spawn_long(kind, [&] { ++ran; }));
  gate.open();
  ASSERT_TRUE(runtime.wait_long(soon()));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(gate.entered(), 1);
}

// Work given a thread of its own runs, however late that thread starts on a
// busy machine; only what waited behind the kind's threads is dropped.
TEST(LongWork, StopRightAfterASpawnStillRunsTheWorkAThreadWasStartedFor) {
  for (unsigned threads : {1u, 2u}) {
    Runtime runtime;
    Gate gate;  // no thread gets past its first item before the stop
    const LongKind kind{"keyring", threads, 4};
    std::atomic<int> ran{0};
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(runtime.spawn_long(kind, [&] {
        gate.enter();
        ++ran;
      }));
    runtime.stop();
    gate.open();
    ASSERT_TRUE(runtime.wait_long(soon()));
    EXPECT_EQ(ran.load(), static_cast<int>(threads)) << threads << " threads";
    EXPECT_TRUE(eventually([&] { return runtime.long_threads() == 0; }));
  }
}

}  // namespace
}  // namespace mavo
