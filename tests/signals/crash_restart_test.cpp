// A crash starts the program again in the same process, as the real handler
// does it: the test forks a child that crashes, and the run the crash starts
// (this same test program, by exec) reports what it was handed and ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "core/run_state.h"
#include "platform/launcher.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "system/launch.h"
#include "tests/support/eventually.h"

extern char** environ;

namespace mavo {
namespace {

constexpr char kReportVar[] = "MAVO_TEST_CRASH_REPORT";
constexpr char kAgainVar[] = "MAVO_TEST_CRASH_AGAIN";
constexpr char kServerDirVar[] = "MAVO_TEST_CRASH_SERVER_DIR";
// Entries set in the crashing run, counted in the one it starts; and one set after them all.
constexpr char kFillPrefix[] = "MAVO_TEST_CRASH_FILL_";
constexpr char kLastVar[] = "MAVO_TEST_CRASH_LAST";

// The signals this thread blocks, by name: "HUP,INT,TERM".
std::string blocked_signals() {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  std::string names;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&now, sig) != 1) continue;
    const char* name = sigabbrev_np(sig);
    names += (names.empty() ? "" : ",") + (name ? std::string(name) : std::to_string(sig));
  }
  return names;
}

// Whether the file a crashed run hands on is still open in this one.
bool handed_file_open() {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec).string().find("memfd:mavo-crash") != std::string::npos) return true;
  }
  return false;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stand-in for Ollama in that folder: it notes each start and runs until
// a file "go" appears there.
void write_server(const std::filesystem::path& dir) {
  std::ofstream(dir / "ollama") << "#!/bin/sh\necho \"$@\" >> '" << (dir / "starts").string() << "'\n"
                                << "while [ ! -e '" << (dir / "go").string() << "' ]; do sleep 0.05; done\n";
  std::filesystem::permissions(dir / "ollama", std::filesystem::perms::owner_all);
}

Result<bool> start_server(OllamaStarts& starts, const std::filesystem::path& dir) {
  static auto launcher = platform::make_launcher();
  starts.watch = std::chrono::milliseconds(100);
  return ollama_start(*launcher, starts, dir.string());
}

// In the run a crash started, before anything else of the test program runs:
// "key=value" words.
[[maybe_unused]] const bool kReported = [] {
  const char* out = std::getenv(kReportVar);
  if (!out) return false;
  const std::string inherited = blocked_signals();
  auto restart = platform::start_again_after_crashes();
  std::ofstream report(out);
  if (restart)
    report << "restarts=" << restart->record.restarts << " previous_came_up=" << restart->record.previous_came_up
           << " windows=" << restart->windows;
  else
    report << "no_restart=1";
  // What was handed on is closed once read: nothing this run starts inherits it.
  report << " inherited=" << inherited << " held=" << blocked_signals() << " record_left=" << handed_file_open();
  if (const char* last = std::getenv(kLastVar)) {
    int filled = 0;
    for (char** e = environ; *e; ++e) filled += std::string_view(*e).starts_with(kFillPrefix);
    report << " filled=" << filled << " last=" << last;
  }
  if (const char* dir = std::getenv(kServerDirVar)) {
    // The crashed run's server runs on: a start finds it and starts no other.
    OllamaStarts starts;
    starts.running = restart ? restart->server : nullptr;
    const bool kept = starts.running && *starts.running;
    auto again = start_server(starts, dir);
    report << " server_kept=" << kept << " started_again=" << (again.ok() && again.value())
           << " starts=" << read_file(std::filesystem::path(dir) / "starts").size() / 6;  // "serve\n" each
    std::ofstream(std::filesystem::path(dir) / "go") << "";
    report << " server_end_seen=" << (kept && test::eventually([&] { return !*starts.running; }));
  }
  // The program as it runs once its handlers for the requests to end are set.
  platform::watch_end_requests([] {});
  report << " running=" << blocked_signals() << "\n";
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

std::string read_report(const std::string& path) { return read_file(path); }

// The report's words by key.
std::map<std::string, std::string> report_fields(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::istringstream words(read_report(path));
  for (std::string word; words >> word;) {
    const auto eq = word.find('=');
    fields[word.substr(0, eq)] = eq == std::string::npos ? "" : word.substr(eq + 1);
  }
  return fields;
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
            "restarts=1 previous_came_up=1 windows={\"panel\":{\"shown\":true}} inherited=HUP,INT,TERM "
            "held=HUP,INT,TERM record_left=0 running=\n");
}

// The whole environment crosses the restart, however large: what comes
// after thousands of entries (a DISPLAY, say) is there in the new run too.
TEST_F(CrashRestart, TheWholeEnvironmentCrossesARestart) {
  const auto ended = run_crashing_child(report, false, [] {
    for (int i = 0; i < 5000; ++i) ::setenv((kFillPrefix + std::to_string(i)).c_str(), "x", 1);
    ::setenv(kLastVar, "kept", 1);
    run_state().came_up();
    ::raise(SIGSEGV);
  });
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.signal;
  auto fields = report_fields(report);
  EXPECT_EQ(fields["restarts"], "1");
  EXPECT_EQ(fields["filled"], "5000");
  EXPECT_EQ(fields["last"], "kept");
  EXPECT_EQ(fields["record_left"], "0") << "what was handed on stays open for what the new run starts";
}

// The crashed run's other threads share its descriptor table until the exec
// ends them; a process made to share it (clone with CLONE_FILES) lives on past
// the exec and tells what the handler did to it: the descriptor it holds at
// the number the file is handed on at must still be its own file.
struct TableSharer {
  std::string mine, report, result;
};

int look_at_shared_table(void* arg) {
  const auto* sharer = static_cast<const TableSharer*>(arg);
  // Until the run the crash started has reported (or a loaded machine's bound).
  for (int i = 0; i < 12000; ++i) {
    const std::string text = read_file(sharer->report);
    if (!text.empty() && text.back() == '\n') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::error_code ec;
  const auto held = std::filesystem::read_symlink("/proc/self/fd/3", ec);
  std::ofstream(sharer->result) << (ec ? "closed" : held == sharer->mine ? "kept" : held.string());
  return 0;
}

TEST_F(CrashRestart, TheDescriptorsItsOtherThreadsShareAreLeftAlone) {
  const TableSharer sharer{report + ".mine", report, report + ".shared"};
  std::filesystem::remove(sharer.result);
  static char stack[256 * 1024];
  const auto ended = run_crashing_child(report, false, [&sharer] {
    const int fd = ::open(sharer.mine.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, 3) != 3) std::_Exit(97);
    if (::clone(&look_at_shared_table, stack + sizeof stack, CLONE_FILES | SIGCHLD, const_cast<TableSharer*>(&sharer)) < 0)
      std::_Exit(96);
    run_state().came_up();
    ::raise(SIGSEGV);
  });
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.signal;
  EXPECT_EQ(report_fields(report)["restarts"], "1") << "the record came through whole";
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(sharer.result); }));
  EXPECT_TRUE(test::eventually([&] { return read_file(sharer.result) == "kept"; })) << read_file(sharer.result);
  std::filesystem::remove(sharer.mine);
  std::filesystem::remove(sharer.result);
}

TEST_F(CrashRestart, ARunThatEndsAgainBeforeItCameUpStaysEnded) {
  // The first run never came up either: it is started once, and no more.
  const auto ended = run_crashing_child(report, true, [] { ::raise(SIGABRT); });
  EXPECT_EQ(ended.signal, SIGSEGV);
  EXPECT_EQ(read_report(report),
            "restarts=1 previous_came_up=0 windows= inherited=HUP,INT,TERM held=HUP,INT,TERM record_left=0 running=\n");
}

// A worker of the toolkit's blocks every signal; the run its crash starts
// must not (SIGCHLD, SIGPIPE, SIGALRM and the rest would never arrive).
TEST_F(CrashRestart, ACrashOnAThreadThatBlocksEverySignalStartsAgainWithNoneBlocked) {
  const auto ended = run_crashing_child(report, false, [] {
    run_state().came_up();
    std::thread([] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, nullptr);
      std::abort();
    }).join();
  });
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.signal;
  auto fields = report_fields(report);
  EXPECT_EQ(fields["restarts"], "1");
  EXPECT_EQ(fields["inherited"], "HUP,INT,TERM") << "the mask handed across the exec";
  EXPECT_EQ(fields["held"], "HUP,INT,TERM") << "while the new run starts";
  EXPECT_EQ(fields["running"], "") << "once its handlers are set";
}

// Whoever starts the program may hand it any mask: it runs with none all the same.
TEST_F(CrashRestart, AStartWithEverySignalBlockedRunsWithNoneBlocked) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kReportVar, report.c_str(), 1);
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    ::execv(self, argv);
    std::_Exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  auto fields = report_fields(report);
  EXPECT_EQ(fields["no_restart"], "1");
  EXPECT_NE(fields["inherited"].find("CHLD"), std::string::npos) << fields["inherited"];
  EXPECT_EQ(fields["held"], "HUP,INT,TERM");
  EXPECT_EQ(fields["running"], "");
}

// The Ollama server a run started is still its child once a crash has started
// it again: the new run knows it as its own, starts no second one while it
// runs, and sees it end.
TEST_F(CrashRestart, TheServerTheCrashedRunStartedIsHandedOn) {
  char name[] = "/tmp/mavo-crash-server-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(name);
  write_server(dir);
  ::setenv(kServerDirVar, dir.c_str(), 1);
  const auto ended = run_crashing_child(report, false, [&dir] {
    OllamaStarts starts;
    auto started = start_server(starts, dir);
    if (!started.ok() || !started.value()) std::_Exit(98);
    run_state().came_up();
    ::raise(SIGTRAP);
  });
  ::unsetenv(kServerDirVar);
  std::ofstream(dir / "go") << "";  // whatever happened, the stand-in ends
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.signal;
  EXPECT_EQ(ended.code, 0);
  auto fields = report_fields(report);
  EXPECT_EQ(fields["restarts"], "1");
  EXPECT_EQ(fields["server_kept"], "1");
  EXPECT_EQ(fields["started_again"], "1") << "a start answers that the server is there";
  EXPECT_EQ(fields["starts"], "1") << "a second server was started";
  EXPECT_EQ(fields["server_end_seen"], "1");
  std::filesystem::remove_all(dir);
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
