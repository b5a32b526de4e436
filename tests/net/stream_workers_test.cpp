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

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(StreamWorkers, AsManyAsRunAtOnceReusedWithTheirOwnMultiThenTheIdleEnd) {
  StreamWorkers workers(300ms, 1);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::set<CURLM*> multis;
  auto note = [&](CURLM* multi) {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    multis.insert(multi);
  };

  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i)
    workers.run([&](CURLM* multi) {
      note(multi);
      while (!release) std::this_thread::sleep_for(1ms);
      ++ran;
    });
  ASSERT_TRUE(eventually([&] { return workers.threads() == 3; }));
  release = true;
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

  // Idle past their time, all but the one kept end.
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
