// The gateway's stream workers: one a stream running at once, reused after,
// each with one multi handle for its life; idle ones end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "net/stream_workers.h"

namespace mavo::net {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Three jobs held at once, so three workers run them; then all three end.
void run_three_at_once(StreamWorkers& workers, const std::function<void(CURLM*)>& note, std::atomic<int>& ran) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  struct Release {
    std::atomic<bool>& go;
    ~Release() { go = true; }  // on the way out whatever happened
  } released{*release};
  for (int i = 0; i < 3; ++i)
    workers.run([&note, &ran, release](CURLM* multi) {
      note(multi);
      while (!*release) std::this_thread::sleep_for(1ms);
      ++ran;
    });
  ASSERT_TRUE(eventually([&] { return workers.threads() == 3; }));
  *release = true;
  ASSERT_TRUE(eventually([&] { return ran == 3; }));
}

// Idle workers live far longer than the test takes, however slow the machine:
// every later job finds one of them.
TEST(StreamWorkers, AsManyAsRunAtOnceReusedWithTheirOwnMulti) {
  StreamWorkers workers(std::chrono::hours(1), 1);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::set<CURLM*> multis;
  auto note = [&](CURLM* multi) {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    multis.insert(multi);
  };
  std::atomic<int> ran{0};
  run_three_at_once(workers, note, ran);
  ASSERT_TRUE(eventually([&] { return workers.idle() == 3; }));

  // One after the other, each on a worker that is already there.
  for (int i = 0; i < 20; ++i) {
    workers.run([&](CURLM* multi) {
      note(multi);
      ++ran;
    });
    ASSERT_TRUE(eventually([&] { return ran == 4 + i && workers.idle() == workers.threads(); }));
  }
  EXPECT_EQ(workers.threads(), 3u);
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(multis.size(), 3u);
  EXPECT_EQ(multis.count(nullptr), 0u);
}

TEST(StreamWorkers, IdlePastTheirTimeAllButTheOneKeptEnd) {
  StreamWorkers workers(50ms, 1);
  std::atomic<int> ran{0};
  run_three_at_once(workers, [](CURLM*) {}, ran);
  EXPECT_TRUE(eventually([&] { return workers.threads() == 1; }));
}

TEST(StreamWorkers, EndingWaitsForTheRunningJob) {
  std::atomic<bool> finished{false};
  {
    StreamWorkers workers;
    workers.run([&](CURLM*) {
      std::this_thread::sleep_for(100ms);
      finished = true;
    });
    ASSERT_TRUE(eventually([&] { return workers.threads() == 1; }));
  }
  EXPECT_TRUE(finished);
}

// A job may hold the last reference to what owns the workers (a stream
// holds the gateway's state); the workers then end on a worker itself.
TEST(StreamWorkers, TheLastReferenceMayGoInsideAJob) {
  auto workers = std::make_shared<StreamWorkers>();
  std::atomic<bool> ours_gone{false}, ended{false};
  workers->run([held = workers, &ours_gone, &ended](CURLM*) mutable {
    while (!ours_gone) std::this_thread::sleep_for(1ms);
    held.reset();  // the workers end here, on this worker
    ended = true;
  });
  workers.reset();
  ours_gone = true;
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
}

}  // namespace
}  // namespace mavo::net
