#include "platform/launcher.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <sys/wait.h>

#include "platform/child_environment.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/launch_context.h"

namespace mavo::platform {
namespace {

// A file descriptor, closed when it goes.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : m_fd(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  OwnedFd& operator=(OwnedFd&&) = delete;
  OwnedFd(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd;
};

// Starts program in a session of its own (it outlives Mavo and gets none of
// its signals), standard input and output on /dev/null, its error stream on
// error_fd or, when that is negative, on /dev/null too. It gets no other
// descriptor of hers (the toolkit's libraries open files without
// close-on-exec) and the environment her children get.
Result<pid_t> start(const std::string& program, const std::vector<std::string>& args, int error_fd) {
  std::vector<std::string> owned{program};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd : {0, 1, 2}) {
    if (fd == 2 && error_fd >= 0) posix_spawn_file_actions_adddup2(&files, error_fd, 2);
    else posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = 0;
  std::vector<char*> env = child_environment_block();
  int rc = ::posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  return pid;
}

// Reaps it in the background so it never lingers as a zombie while Mavo runs.
void reap(pid_t pid, std::shared_ptr<std::atomic<bool>> running) {
  std::thread([pid, running = std::move(running)] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    *running = false;
  }).detach();
}

// Where a watched program's error stream goes: a pseudo-terminal, not a pipe.
// Once our end is closed its writes there fail with EIO, which a program
// shrugs off; a pipe whose reader went would end it with SIGPIPE at its next
// log line (a Go program such as Ollama's dies of that even with the signal
// ignored), and one left unread would stall it once full.
struct ErrorTerminal {
  OwnedFd ours, theirs;
};

std::optional<ErrorTerminal> open_error_terminal() {
  OwnedFd ours(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!ours || ::grantpt(ours.get()) != 0 || ::unlockpt(ours.get()) != 0) return std::nullopt;
  char name[128];
  if (::ptsname_r(ours.get(), name, sizeof name) != 0) return std::nullopt;
  OwnedFd theirs(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!theirs) return std::nullopt;
  termios raw{};
  if (::tcgetattr(theirs.get(), &raw) == 0) {
    ::cfmakeraw(&raw);  // lines as written, no "\r" added
    ::tcsetattr(theirs.get(), TCSANOW, &raw);
  }
  if (::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK) != 0) return std::nullopt;
  return ErrorTerminal{std::move(ours), std::move(theirs)};
}

// Reads what is there into tail (its last few kilobytes kept); false once
// nothing holds the other end any more.
bool drain(int fd, std::string& tail) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      tail.append(buffer, static_cast<std::size_t>(n));
      if (tail.size() > 8192) tail.erase(0, tail.size() - 4096);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

std::string last_line(const std::string& text) {
  std::size_t end = text.size();
  for (;;) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (end == 0) return "";
    const std::size_t start = text.find_last_of("\r\n", end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    if (from < end) return text.substr(from, end - from);
    end = from;
  }
}

// The wait status of pid when it ended within watch (it is reaped then),
// none when it still runs; what it wrote meanwhile goes to tail.
std::optional<int> watch_start(pid_t pid, int ours, std::chrono::milliseconds watch, std::string& tail) {
  using Clock = std::chrono::steady_clock;
  tail.clear();
  // Readable once it has ended; without it (an older kernel) it is looked for every 20 ms.
  OwnedFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const auto until = Clock::now() + watch;
  bool open = true;  // something still holds the program's end
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      drain(ours, tail);  // what it wrote before it ended
      return status;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || (r < 0 && errno != EINTR)) return std::nullopt;
    const int wait_ms = static_cast<int>(ended ? left : std::min<long long>(left, 20));
    pollfd fds[2] = {{open ? ours : -1, POLLIN, 0}, {ended ? ended.get() : -1, POLLIN, 0}};
    if (::poll(fds, 2, wait_ms) > 0 && fds[0].revents != 0) open = drain(ours, tail);
  }
}

class PosixLauncher final : public Launcher {
 public:
  FileKind kind(const std::string& path) const override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileKind::Missing;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
  }

  bool executable(const std::string& path) const override { return ::access(path.c_str(), X_OK) == 0; }

  Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
    auto pid = start(program, args, -1);
    if (!pid) return pid.error();
    reap(pid.value(), std::make_shared<std::atomic<bool>>(true));
    return {};
  }

  Result<WatchedStart> spawn_watched(const std::string& program, const std::vector<std::string>& args,
                                     std::chrono::milliseconds watch) override {
    auto terminal = open_error_terminal();
    auto pid = start(program, args, terminal ? terminal->theirs.get() : -1);
    if (!pid) return pid.error();
    auto running = std::make_shared<std::atomic<bool>>(true);
    if (!terminal) {  // no terminal to be had: started unwatched
      reap(pid.value(), running);
      return WatchedStart{std::nullopt, running, pid.value()};
    }
    terminal->theirs.reset();  // the program holds the only one now
    std::string tail;
    const std::optional<int> status = watch_start(pid.value(), terminal->ours.get(), watch, tail);
    terminal->ours.reset();
    if (!status) {
      reap(pid.value(), running);
      return WatchedStart{std::nullopt, running, pid.value()};
    }
    *running = false;
    WatchedStart::End end;
    if (WIFEXITED(*status)) end.exit_status = WEXITSTATUS(*status);
    else if (WIFSIGNALED(*status)) end.signal = WTERMSIG(*status);
    end.last_line = last_line(tail);
    return WatchedStart{end, running, pid.value()};
  }

  Result<void> open_desktop_entry(const std::string& path) override {
    gtk::GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
    if (!info) return fail("That desktop entry can't be opened.");
    GError* err = nullptr;
    auto context = gtk::child_launch_context();
    if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, context.get(), &err)) {
      gtk::GErrorPtr owned(err);
      return fail(owned ? owned->message : "The app could not be opened.");
    }
    return {};
  }

  std::optional<std::string> desktop_entry_name(const std::string& path) const override {
    gtk::GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
    if (!info) return std::nullopt;
    const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
    if (!name || !*name) return std::nullopt;
    return std::string(name);
  }
};

}  // namespace

std::unique_ptr<Launcher> make_launcher() { return std::make_unique<PosixLauncher>(); }

}  // namespace mavo::platform
