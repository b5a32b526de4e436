// A crash becomes an exec of our own program: the kernel ends every other
// thread, our descriptors are closed (the single-instance lock with them, so
// the new run takes it again), and the windows of the old run go with its
// display connection. Everything the handler needs is prepared at start; in
// the handler itself only async-signal-safe calls are made.
#include <dirent.h>
#include <signal.h>
#include <string.h>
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
#include <thread>
#include <vector>

#include "core/run_state.h"
#include "platform/linux/command_line.h"
#include "platform/linux/web_process_launch.h"
#include "platform/process.h"

extern char** environ;

namespace mavo::platform {
namespace {

constexpr char kRecordVar[] = "MAVO_CRASH_RECORD";
constexpr char kWindowsVar[] = "MAVO_CRASH_WINDOWS";
constexpr char kServerVar[] = "MAVO_CRASH_SERVER";
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kMaxEnvironment = 4096;

std::vector<std::string> g_args;
std::vector<char*> g_argv;
CrashRecord g_record;
char* g_environment[kMaxEnvironment + 4];
char g_record_entry[sizeof kRecordVar + 64];
char g_windows_entry[sizeof kWindowsVar + RunState::kNoteSize + 1];
char g_server_entry[sizeof kServerVar + 16];
char g_note[RunState::kNoteSize + 1];
alignas(16) char g_alt_stack[64 * 1024];

void say(std::initializer_list<const char*> parts) {
  for (const char* s : parts) {
    ssize_t ignored = ::write(STDERR_FILENO, s, strlen(s));
    (void)ignored;
  }
}

bool starts_with(const char* entry, const char* var) {
  const std::size_t n = strlen(var);
  return strncmp(entry, var, n) == 0 && entry[n] == '=';
}

bool ours(const char* entry) {
  return starts_with(entry, kRecordVar) || starts_with(entry, kWindowsVar) || starts_with(entry, kServerVar);
}

// name=value into out, cut to its size.
void put_entry(char* out, std::size_t size, const char* name, const char* value) {
  std::size_t at = 0;
  for (const char* s : {name, "=", value})
    for (; *s && at + 1 < size; ++s) out[at++] = *s;
  out[at] = '\0';
}

char** environment_for_restart(const CrashRecord& next) {
  std::size_t n = 0;
  for (char** e = environ; e && *e && n < kMaxEnvironment; ++e)
    if (!ours(*e)) g_environment[n++] = *e;
  char record[64];
  if (format_crash_record(next, record, sizeof record)) {
    put_entry(g_record_entry, sizeof g_record_entry, kRecordVar, record);
    g_environment[n++] = g_record_entry;
  }
  run_state().copy_note(g_note, sizeof g_note);
  if (*g_note) {
    put_entry(g_windows_entry, sizeof g_windows_entry, kWindowsVar, g_note);
    g_environment[n++] = g_windows_entry;
  }
  // The server stays our child across the exec; the new run must know it is ours.
  char server[16];
  if (const int pid = run_state().server_pid(); pid > 0) {
    if (auto r = std::to_chars(server, server + sizeof server - 1, pid); r.ec == std::errc()) {
      *r.ptr = '\0';
      put_entry(g_server_entry, sizeof g_server_entry, kServerVar, server);
      g_environment[n++] = g_server_entry;
    }
  }
  g_environment[n] = nullptr;
  return g_environment;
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
    // starts with the standard streams only, as a start from the desktop does.
    if (close_range(3, ~0U, 0) != 0)
      for (int fd = 3; fd < 4096; ++fd) ::close(fd);
    ::execve("/proc/self/exe", g_argv.data(), environment_for_restart(decision.next));
    say({"mavo: restart: could not start again: ", strerrorname_np(errno) ? strerrorname_np(errno) : "?", "\n"});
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

pid_t handed_server() {
  const char* text = std::getenv(kServerVar);
  if (!text) return 0;
  int pid = 0;
  const char* end = text + strlen(text);
  const auto r = std::from_chars(text, end, pid);
  return r.ec == std::errc() && r.ptr == end && pid > 0 ? pid : 0;
}

}  // namespace

std::optional<CrashRestart> start_again_after_crashes() {
  std::optional<CrashRestart> restart;
  pid_t server = 0;
  if (const char* text = std::getenv(kRecordVar)) {
    if (auto record = parse_crash_record(text)) {
      const char* windows = std::getenv(kWindowsVar);
      restart = CrashRestart{*record, windows ? windows : "", nullptr};
      g_record = *record;
      server = handed_server();
    }
  }
  for (const char* var : {kRecordVar, kWindowsVar, kServerVar}) ::unsetenv(var);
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
