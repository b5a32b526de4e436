// The system's requests to end the program reach the watcher's callback (a
// program of its own: the handlers stay installed for the whole process).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/signals.h"

namespace mavo {
namespace {

TEST(EndRequests, EachSignalReachesTheCallback) {
  static std::atomic<int> requests{0};
  platform::watch_end_requests([] { ++requests; });
  int expected = 0;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGTERM}) {
    ASSERT_EQ(::raise(sig), 0);
    ++expected;
    for (int i = 0; i < 200 && requests.load() < expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(requests.load(), expected) << "signal " << sig;
  }
}

}  // namespace
}  // namespace mavo
