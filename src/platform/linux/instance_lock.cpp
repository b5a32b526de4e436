// One copy per user session: an exclusive lock on a file in the runtime folder,
// and a Unix socket beside it on which later launches knock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "platform/platform.h"

namespace mavo::platform {
namespace {

constexpr auto kKnockFor = std::chrono::seconds(60);

class UnixInstanceLock final : public InstanceLock {
 public:
  UnixInstanceLock(std::string dir, const std::string& app_id)
      : m_lock_path(dir + "/" + app_id + ".lock"), m_socket_path(dir + "/" + app_id + ".sock") {}
  ~UnixInstanceLock() override {
    // The listener thread is detached: the process ends with it.
    if (m_lock_fd >= 0) ::close(m_lock_fd);
  }

  Result<bool> acquire(std::function<void()> on_second) override {
    sockaddr_un addr{};
    if (m_socket_path.size() >= sizeof addr.sun_path) return fail("the runtime folder path is too long");
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, m_socket_path.c_str(), m_socket_path.size() + 1);

    m_lock_fd = ::open(m_lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock_fd < 0) return fail("cannot open the instance lock: " + std::string(std::strerror(errno)));
    // The copy holding the lock listens just after it took it, but a busy
    // machine may hold it up in between for seconds: its socket is tried
    // again until it answers, or until the lock is free (that copy ended, and
    // this one is the first now). Only a copy whose socket is gone (removed
    // from the folder under it) never answers; this launch then gives up.
    const auto until = std::chrono::steady_clock::now() + kKnockFor;
    while (::flock(m_lock_fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return fail("cannot take the instance lock: " + std::string(std::strerror(errno)));
      if (knock(addr)) return false;
      if (std::chrono::steady_clock::now() > until) {
        log_error("instance lock", "Mavo is running already, but its socket " + m_socket_path + " does not answer");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::unlink(m_socket_path.c_str());  // left by a copy that crashed
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("cannot create the instance socket: " + std::string(std::strerror(errno)));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
      int e = errno;
      ::close(fd);
      return fail("cannot listen on the instance socket: " + std::string(std::strerror(e)));
    }
    ::chmod(m_socket_path.c_str(), 0600);
    std::thread([fd, on_second = std::move(on_second)] {
      for (;;) {
        int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
          if (errno == EINTR) continue;
          return;
        }
        char buf[16];
        ssize_t n = ::read(c, buf, sizeof buf);
        ::close(c);
        if (n > 0) on_second();
      }
    }).detach();
    return true;
  }

 private:
  // True once the running copy's socket took the knock (its listener reads
  // it whenever it gets to it).
  static bool knock(const sockaddr_un& addr) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool told = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
      told = ::send(fd, "open\n", 5, MSG_NOSIGNAL) == 5;
    ::close(fd);
    return told;
  }

  std::string m_lock_path;
  std::string m_socket_path;
  int m_lock_fd = -1;
};

}  // namespace

std::unique_ptr<InstanceLock> make_instance_lock(const std::string& runtime_dir, const std::string& app_id) {
  return std::make_unique<UnixInstanceLock>(runtime_dir, app_id);
}

}  // namespace mavo::platform
