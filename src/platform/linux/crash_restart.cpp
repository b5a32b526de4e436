// A crash becomes an exec of our own program: the kernel ends every other
// thread, our descriptors are closed (the single-instance lock with them, so
// the new run takes it again), and the windows of the old run go with its
// display connection. Everything the handler needs is prepared at start; in
// the handler itself only async-signal-safe calls are made.
//
// What the crashed run passes on travels in an unnamed file left open across
// the exec, not in the environment: the new run reads it and closes it, so
// nothing it starts later inherits it, and the environment, which other
// threads may be reading by then, is never changed. The environment goes
// across whole, as it was.
#include <dirent.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/run_state.h"
#include "platform/linux/command_line.h"
#include "platform/linux/web_process_launch.h"
#include "platform/process.h"

extern char** environ;

namespace mavo::platform {
namespace {

// The file the crashed run passes on: its name, and where the new run finds it.
constexpr char kHandedName[] = "mavo-crash-restart";
constexpr int kHandedFd = 3;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

std::vector<std::string> g_args;
std::vector<char*> g_argv;
CrashRecord g_record;
char g_note[RunState::kNoteSize + 1];
alignas(16) char g_alt_stack[64 * 1024];

void say(std::initializer_list<const char*> parts) {
  for (const char* s : parts) {
    ssize_t ignored = ::write(STDERR_FILENO, s, strlen(s));
    (void)ignored;
  }
}

void put(int fd, const char* text) {
  // With its end, so that an empty field is told apart from a missing one.
  for (std::size_t left = strlen(text) + 1; left > 0;) {
    const ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The crash record, the note of the windows and the model server's process
// id, one text after another, in a file at kHandedFd that the exec keeps
// open. False when no such file could be made.
bool hand_on(const CrashRecord& next) {
  int fd = ::memfd_create(kHandedName, 0);
  if (fd < 0) return false;
  if (fd != kHandedFd) {
    const int moved = ::dup2(fd, kHandedFd);
    ::close(fd);
    if (moved != kHandedFd) return false;
    fd = kHandedFd;
  }
  char record[64];
  if (!format_crash_record(next, record, sizeof record)) record[0] = '\0';
  put(fd, record);
  run_state().copy_note(g_note, sizeof g_note);
  put(fd, g_note);
  // The server stays our child across the exec; the new run must know it is ours.
  char server[16] = "";
  if (const int pid = run_state().server_pid(); pid > 0) {
    if (auto r = std::to_chars(server, server + sizeof server - 1, pid); r.ec == std::errc()) *r.ptr = '\0';
  }
  put(fd, server);
  return ::lseek(fd, 0, SEEK_SET) == 0;
}

// This thread's own descriptor table, holding the standard streams only. The
// table is shared with the threads that run on until the exec ends them:
// closing in it would pull a descriptor from under one of them, one's write
// could then land in the file handed on, and the file placed at kHandedFd
// could replace one another thread had just opened. False when no table of
// its own could be had.
bool standard_streams_only() {
  if (close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0) return true;
  if (::unshare(CLONE_FILES) != 0) return false;
  for (int fd = 3; fd < 4096; ++fd) ::close(fd);
  return true;
}

const char* why_not(CrashOutcome outcome) {
  switch (outcome) {
    case CrashOutcome::quitting: return "; it was quitting";
    case CrashOutcome::ended_again: return "; not starting it again: it ended again before it came up";
    case CrashOutcome::ended_too_often: return "; not starting it again: it ended too often";
    case CrashOutcome::restart: break;
  }
  return "";
}

std::int64_t clock_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// "mavo: restart: 12:00:01.234 the program ended by SIGTRAP while WebKit
// started a web process for the companion page (since 12:00:00.900)", and
// what follows: a crash in a check says when, and what was being started.
void say_ended(int sig, const char* after) {
  const char* name = sigabbrev_np(sig);
  const long offset = run_state().utc_offset();
  char now[16], since[16], page[RunState::kLabelSize];
  format_time_of_day(clock_ms(CLOCK_REALTIME), offset, now);
  const std::int64_t launching = run_state().launching_since();
  const std::int64_t page_since = run_state().copy_starting_page(page, sizeof page);
  say({"mavo: restart: ", now, " the program ended by SIG", name ? name : "?"});
  if (launching) {
    format_time_of_day(launching, offset, since);
    say({" while WebKit started a web process", *page ? " for the " : "", page, " (since ", since, ")"});
  } else if (*page) {
    format_time_of_day(page_since, offset, since);
    say({" while the ", page, " loaded (since ", since, ")"});
  }
  say({after, "\n"});
}

void on_crash(int sig, siginfo_t*, void*) {
  // A second thread that faults meanwhile waits for the exec (or the end) the
  // first one makes; a fault in this handler itself ends the program.
  static std::atomic<pid_t> handling{0};
  pid_t none = 0;
  const pid_t thread = ::gettid();
  if (!handling.compare_exchange_strong(none, thread)) {
    if (none == thread) {
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    }
    for (;;) ::pause();
  }
  const auto decision =
      decide_after_crash(g_record, clock_ms(CLOCK_MONOTONIC), run_state().has_come_up(), run_state().is_quitting());
  if (decision.outcome == CrashOutcome::restart && !g_argv.empty()) {
    say_ended(sig, "; starting it again");
    // The new run inherits the mask: exactly the requests to end, held back
    // until its own handlers are in place, and not what this thread blocked
    // (a worker of the toolkit's blocks every signal).
    sigset_t ends;
    sigemptyset(&ends);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, s);
    pthread_sigmask(SIG_SETMASK, &ends, nullptr);
    // Whatever a library opened without close-on-exec goes too: a new run
    // starts with the standard streams only, as a start from the desktop
    // does, and the file handed on, which it closes at once. Without its
    // record a new run could not tell a crash loop from a first start.
    if (!standard_streams_only()) {
      say({"mavo: restart: could not start again: no descriptor table of its own: ",
           strerrorname_np(errno) ? strerrorname_np(errno) : "?", "\n"});
    } else if (hand_on(decision.next)) {
      ::execve("/proc/self/exe", g_argv.data(), environ);
      say({"mavo: restart: could not start again: ", strerrorname_np(errno) ? strerrorname_np(errno) : "?", "\n"});
    } else {
      say({"mavo: restart: could not start again: what it must know could not be passed on: ",
           strerrorname_np(errno) ? strerrorname_np(errno) : "?", "\n"});
    }
  } else {
    say_ended(sig, why_not(decision.outcome));
  }
  // Ended as the signal would have ended it (SA_RESETHAND put its default back).
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, sig);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  ::raise(sig);
}

void wait_for(pid_t child) {
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The crashed run's children are ours still: its web processes end once
// their connection to it is gone, and are collected here rather than left as
// zombies (only these: the toolkit waits for the children it starts itself).
// The model server it handed on runs on; it is waited for on its own, and
// known as running until it ends.
std::shared_ptr<const std::atomic<bool>> collect_children_of_the_crashed_run(pid_t server) {
  std::vector<pid_t> children;
  bool server_runs = false;
  const pid_t self = ::getpid();
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (pid <= 0 || *end) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      int parent = 0;
      char state = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != self) continue;
      if (pid == server && state != 'Z') server_runs = true;
      else children.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
  }
  if (!children.empty())
    std::thread([children] {
      for (pid_t child : children) wait_for(child);
    }).detach();
  // One that ended meanwhile is collected with the others; a process id that
  // is no child of ours is no server of ours.
  if (!server_runs) return nullptr;
  auto running = std::make_shared<std::atomic<bool>>(true);
  run_state().server_started(server);  // handed on again should this run crash too
  std::thread([server, running] {
    wait_for(server);
    *running = false;
  }).detach();
  return running;
}

// What a crashed run handed on, when this run is the one it started: the
// three texts of hand_on. The file is closed either way, so that nothing this
// run starts inherits it; a descriptor that is not that file is left alone.
std::optional<std::vector<std::string>> take_handed_on() {
  char link[64];
  const std::string fd_path = "/proc/self/fd/" + std::to_string(kHandedFd);
  const ssize_t n = ::readlink(fd_path.c_str(), link, sizeof link - 1);
  if (n <= 0) return std::nullopt;
  const std::string expected = std::string("/memfd:") + kHandedName;
  if (std::string_view(link, static_cast<std::size_t>(n)).substr(0, expected.size()) != expected) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(kHandedFd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(kHandedFd);
  std::vector<std::string> fields;
  for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
    fields.push_back(text.substr(at, end - at));
  if (fields.size() != 3) return std::nullopt;
  return fields;
}

pid_t parse_pid(const std::string& text) {
  int pid = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), pid);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && pid > 0 ? pid : 0;
}

}  // namespace

std::optional<CrashRestart> start_again_after_crashes() {
  std::optional<CrashRestart> restart;
  pid_t server = 0;
  if (const auto handed = take_handed_on()) {
    if (auto record = parse_crash_record((*handed)[0])) {
      restart = CrashRestart{*record, (*handed)[1], nullptr};
      g_record = *record;
      server = parse_pid((*handed)[2]);
    }
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) run_state().set_utc_offset(local.tm_gmtoff);
  gtk::outlive_web_processes_that_end_at_once();

  g_args = own_command_line();
  g_argv.clear();
  for (auto& a : g_args) g_argv.push_back(a.data());
  g_argv.push_back(nullptr);
  if (g_args.empty()) g_argv.clear();

  // Whatever mask this run inherited (from the thread of a run that crashed,
  // or from whoever started us), it runs with none: only the requests to end
  // stay held until watch_end_requests takes them up.
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, sig);
  pthread_sigmask(SIG_SETMASK, &held, nullptr);

  // The main thread's faults (the toolkit's own aborts among them) are
  // handled on a stack of their own, so that one from a stack that ran out is too.
  stack_t stack{};
  stack.ss_sp = g_alt_stack;
  stack.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_sigaction = &on_crash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int sig : kCrashSignals) ::sigaction(sig, &action, nullptr);
  if (restart) restart->server = collect_children_of_the_crashed_run(server);
  return restart;
}

}  // namespace mavo::platform
