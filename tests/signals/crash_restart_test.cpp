// A crash starts the program again in the same process, as the real handler
// does it: the test forks a child that crashes, and the run the crash starts
// (this same test program, by exec) reports what it was handed and ends.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/run_state.h"
#include "platform/process.h"

namespace mavo {
namespace {

constexpr char kReportVar[] = "MAVO_TEST_CRASH_REPORT";
constexpr char kAgainVar[] = "MAVO_TEST_CRASH_AGAIN";

bool blocked(int sig) {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, sig) == 1;
}

// In the run a crash started, before anything else of the test program runs.
[[maybe_unused]] const bool kReported = [] {
  const char* out = std::getenv(kReportVar);
  if (!out) return false;
  const bool term_held = blocked(SIGTERM);
  auto restart = platform::start_again_after_crashes();
  std::ofstream report(out);
  if (restart)
    report << "restarts=" << restart->record.restarts << " previous_came_up=" << restart->record.previous_came_up
           << " windows=" << restart->windows;
  else
    report << "no restart";
  report << " term_held=" << term_held << " trap_blocked=" << blocked(SIGTRAP)
         << " record_left=" << (std::getenv("MAVO_CRASH_RECORD") != nullptr) << "\n";
  report.close();
  if (std::getenv(kAgainVar)) ::raise(SIGSEGV);
  std::_Exit(0);
}();

struct Ended {
  bool exited = false;
  int code = -1;
  int signal = 0;
};

// Forks a child that runs crash() and waits for it (and whatever it became) to end.
template <class Crash>
Ended run_crashing_child(const std::string& report, bool again, Crash crash) {
  const pid_t child = ::fork();
  if (child == 0) {
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setenv(kReportVar, report.c_str(), 1);
    if (again) ::setenv(kAgainVar, "1", 1);
    platform::start_again_after_crashes();
    crash();
    std::_Exit(99);
  }
  Ended ended;
  int status = 0;
  // The new run loads this whole program again: bounded for a loaded machine.
  for (int i = 0; i < 12000; ++i) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended.exited = WIFEXITED(status);
      ended.code = ended.exited ? WEXITSTATUS(status) : -1;
      ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  ADD_FAILURE() << "the crashed child did not end";
  return ended;
}

std::string read_report(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CrashRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    report = (std::filesystem::temp_directory_path() / ("mavo-crash-" + std::to_string(::getpid()))).string();
    std::filesystem::remove(report);
  }
  void TearDown() override { std::filesystem::remove(report); }
  std::string report;
};

TEST_F(CrashRestart, ACrashStartsTheProgramAgainWithItsNoteAndTheRequestsToEndHeldBack) {
  const auto ended = run_crashing_child(report, false, [] {
    run_state().note(R"({"panel":{"shown":true}})");
    run_state().came_up();
    ::raise(SIGTRAP);  // as the toolkit's fatal errors end the program
  });
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.signal;
  EXPECT_EQ(ended.code, 0);
  EXPECT_EQ(read_report(report),
            "restarts=1 previous_came_up=1 windows={\"panel\":{\"shown\":true}} term_held=1 trap_blocked=0 "
            "record_left=0\n");
}

TEST_F(CrashRestart, ARunThatEndsAgainBeforeItCameUpStaysEnded) {
  // The first run never came up either: it is started once, and no more.
  const auto ended = run_crashing_child(report, true, [] { ::raise(SIGABRT); });
  EXPECT_EQ(ended.signal, SIGSEGV);
  EXPECT_EQ(read_report(report), "restarts=1 previous_came_up=0 windows= term_held=1 trap_blocked=0 record_left=0\n");
}

TEST_F(CrashRestart, ARunThatWasQuittingIsNotStartedAgain) {
  const auto ended = run_crashing_child(report, false, [] {
    run_state().came_up();
    run_state().quitting();
    ::raise(SIGABRT);
  });
  EXPECT_EQ(ended.signal, SIGABRT);
  EXPECT_FALSE(std::filesystem::exists(report));
}

}  // namespace
}  // namespace mavo
