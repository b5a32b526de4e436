// The system's requests to end the program reach the watcher's callback (a
// program of its own: the handlers stay installed for the whole process, so
// each test runs in a process of its own).
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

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
    // Bounded for a loaded machine; it ends as soon as the request is seen.
    for (int i = 0; i < 12000 && requests.load() < expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(requests.load(), expected) << "signal " << sig;
  }
}

TEST(EndRequests, ARequestHeldBackWhileTheProgramLoadedArrivesOnceTheWatcherIsInPlace) {
  // As the launcher hands over to the host: the signals blocked, and one sent meanwhile.
  sigset_t ends;
  sigemptyset(&ends);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, sig);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &ends, nullptr), 0);
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  static std::atomic<int> requests{0};
  platform::watch_end_requests([] { ++requests; });
  // Bounded for a loaded machine; it ends as soon as the request is seen.
  for (int i = 0; i < 12000 && requests.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(requests.load(), 1);
  sigset_t now;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) EXPECT_FALSE(sigismember(&now, sig)) << "signal " << sig << " still blocked";
}

}  // namespace
}  // namespace mavo
