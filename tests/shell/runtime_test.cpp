// The runtime's long work: named and tracked while it runs, dropped once it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "shell/runtime.h"

namespace mavo {
namespace {

std::chrono::steady_clock::time_point soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(10); }

TEST(LongWork, IsTrackedWhileItRunsAndDroppedOnceItEnds) {
  Runtime runtime;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> quick_ran;
  runtime.spawn_long("download", [released] { released.wait(); });
  runtime.spawn_long("fetch", [&quick_ran] { quick_ran.set_value(); });
  runtime.spawn_long("throws", [] { throw std::runtime_error("boom"); });
  quick_ran.get_future().wait();
  // The two that ended leave the one that still runs.
  std::vector<std::string> running;
  for (auto until = soon(); std::chrono::steady_clock::now() < until;) {
    running = runtime.long_running();
    if (running.size() == 1) break;
  }
  EXPECT_EQ(running, std::vector<std::string>{"download"});
  EXPECT_FALSE(runtime.wait_long(std::chrono::steady_clock::now()));
  release.set_value();
  EXPECT_TRUE(runtime.wait_long(soon()));
  EXPECT_TRUE(runtime.long_running().empty());
}

}  // namespace
}  // namespace mavo
