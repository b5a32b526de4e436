// WebKit starts each of its processes on the main thread and then waits, in
// recvmsg on a socket of its own, for the new process to send one byte with
// its credentials: that is how it learns the process id. A process that ends
// before it sent them (killed while the dynamic loader still ran, which takes
// up to seconds on a busy machine) leaves an empty read, and WebKit ends the
// whole program over it with g_error (SIGTRAP). Nothing the host does before
// or after the start can close that window, as the wait blocks the main loop
// itself. So this program's posix_spawn and recvmsg stand in front of the C
// library's, as an executable's own definitions do for the libraries it
// loads: every call is the library's, except that the start of one of
// WebKit's processes is noted with the socket its id will come on, and
// WebKit's empty read of an id is answered with the id of the process that
// was started (and has ended). WebKit then meets the ended process through
// its connection as any crash, and the page's reload brings it back. The read
// may come well after the start (and after the end), so the process is known
// from its start, not looked for at the read.
#include "platform/linux/web_process_launch.h"

#include <dirent.h>
#include <dlfcn.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/run_state.h"

namespace mavo::platform::gtk {
namespace {

// The C library's own definition of a function this program stands in front of.
template <typename Fn>
Fn next_definition(std::atomic<Fn>& kept, const char* name) {
  Fn real = kept.load(std::memory_order_acquire);
  if (!real) {
    real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
    kept.store(real, std::memory_order_release);
  }
  return real;
}

using RecvMsg = ssize_t (*)(int, msghdr*, int);
std::atomic<RecvMsg> g_real_recvmsg{nullptr};
RecvMsg real_recvmsg() { return next_definition(g_real_recvmsg, "recvmsg"); }

using PosixSpawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                          char* const[], char* const[]);
std::atomic<PosixSpawn> g_real_posix_spawn{nullptr};
PosixSpawn real_posix_spawn() { return next_definition(g_real_posix_spawn, "posix_spawn"); }

// WebKit's processes started and not yet heard from: the inode of the socket
// each one's id comes on, and its id.
struct Started {
  ino_t socket;
  pid_t pid;
};
std::mutex g_started_mutex;
std::vector<Started> g_started;
constexpr std::size_t kStartedKept = 16;

void note_started(ino_t socket, pid_t pid) {
  std::lock_guard lock(g_started_mutex);
  if (g_started.size() >= kStartedKept) g_started.erase(g_started.begin());
  g_started.push_back({socket, pid});
}

std::optional<ino_t> inode_of(int fd) {
  struct stat own{};
  if (::fstat(fd, &own) != 0) return std::nullopt;
  return own.st_ino;
}

bool noted(ino_t socket) {
  std::lock_guard lock(g_started_mutex);
  for (const auto& s : g_started)
    if (s.socket == socket) return true;
  return false;
}

pid_t take_started(ino_t socket) {
  std::lock_guard lock(g_started_mutex);
  for (auto it = g_started.begin(); it != g_started.end(); ++it)
    if (it->socket == socket) {
      const pid_t pid = it->pid;
      g_started.erase(it);
      return pid;
    }
  return 0;
}

// Said once: WebKit reads the id of a process whose start was not noted, so
// its start no longer goes through here as this program expects (GLib forked
// instead of calling posix_spawn, WebKit's arguments moved, the kernel has no
// socket diagnostics, a sandbox stood in between). A web process that ends
// early then ends the whole program again.
void say_not_noted_once() {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  log_error("web view",
            "WebKit waits for a new process's id, but the process's start was not noted here; should it end before "
            "it says it is there, WebKit ends Mavo");
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int socket_option(int fd, int level, int name) {
  int value = 0;
  socklen_t size = sizeof value;
  return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

// WebKit's read of a new process's id, as its launcher makes it: one byte and
// room for exactly one set of credentials, on a local socket that asked for
// them. Nothing else in the program reads a socket this way.
bool is_process_id_read(int fd, const msghdr* msg, int flags) {
  return flags == 0 && msg && msg->msg_iovlen == 1 && msg->msg_iov && msg->msg_iov[0].iov_len == 1 &&
         msg->msg_control && msg->msg_controllen == CMSG_SPACE(sizeof(ucred)) &&
         socket_option(fd, SOL_SOCKET, SO_PASSCRED) == 1 && socket_option(fd, SOL_SOCKET, SO_DOMAIN) == AF_UNIX;
}

// The credentials the process would have sent, in the room the read gave.
ssize_t answer_for(pid_t pid, msghdr* msg) {
  static_cast<char*>(msg->msg_iov[0].iov_base)[0] = '\0';
  msg->msg_controllen = CMSG_SPACE(sizeof(ucred));
  std::memset(msg->msg_control, 0, msg->msg_controllen);
  cmsghdr* header = CMSG_FIRSTHDR(msg);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_CREDENTIALS;
  header->cmsg_len = CMSG_LEN(sizeof(ucred));
  const ucred credentials{pid, ::getuid(), ::getgid()};
  std::memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
  msg->msg_flags = 0;
  return 1;
}

std::optional<ino_t> peer_inode(int fd);

ssize_t read_process_id(int fd, msghdr* msg, int flags) {
  const std::optional<ino_t> socket = inode_of(fd);
  if (socket && !noted(*socket)) say_not_noted_once();
  run_state().launching(wall_ms());
  const ssize_t n = real_recvmsg()(fd, msg, flags);
  run_state().launching(0);
  // A read interrupted by a signal is made again: the note stays for it.
  if (n < 0 || !socket) return n;
  const pid_t started = take_started(*socket);
  if (n != 0 || msg->msg_controllen != 0 || started <= 0) return n;
  char page[RunState::kLabelSize];
  run_state().copy_starting_page(page, sizeof page);
  char at[16];
  format_time_of_day(wall_ms(), run_state().utc_offset(), at);
  log_error("web view", "the web process " + std::to_string(started) +
                            (*page ? ", started for the " + std::string(page) + "," : std::string()) +
                            " ended before it said it was there, at " + at + "; WebKit is told it crashed");
  return answer_for(started, msg);
}

// WebKit's launcher starts its processes as PATH/WebKit…Process with the
// socket the id is to come on as the third argument, still open here.
std::optional<int> id_socket_of(const char* path, char* const argv[]) {
  if (!path || !argv) return std::nullopt;
  const std::string_view file = std::string_view(path).substr(std::string_view(path).rfind('/') + 1);
  if (!file.starts_with("WebKit") || !file.ends_with("Process")) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (!argv[i]) return std::nullopt;
  if (!argv[3]) return std::nullopt;
  char* end = nullptr;
  const long fd = std::strtol(argv[3], &end, 10);
  if (end == argv[3] || *end || fd < 0 || fd > 1 << 20) return std::nullopt;
  return static_cast<int>(fd);
}

// The inode of the other end of a local socket, as the kernel's socket
// diagnostics tell it; nothing where they cannot.
std::optional<ino_t> peer_inode(int fd) {
  struct stat own{};
  if (::fstat(fd, &own) != 0) return std::nullopt;
  const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    unix_diag_req body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = AF_UNIX;
  request.body.udiag_states = ~0u;
  request.body.udiag_ino = static_cast<__u32>(own.st_ino);
  request.body.udiag_show = UDIAG_SHOW_PEER;
  request.body.udiag_cookie[0] = request.body.udiag_cookie[1] = ~0u;  // whichever socket has that inode
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<ino_t> peer;
  alignas(nlmsghdr) char answer[8192];
  if (::sendto(diag, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof request)) {
    const ssize_t n = ::recv(diag, answer, sizeof answer, 0);
    auto* h = reinterpret_cast<nlmsghdr*>(answer);
    if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      auto* found = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
      int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *found));
      for (auto* a = reinterpret_cast<rtattr*>(found + 1); RTA_OK(a, left); a = RTA_NEXT(a, left))
        if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(__u32))
          peer = *static_cast<__u32*>(RTA_DATA(a));
    }
  }
  ::close(diag);
  return peer;
}

}  // namespace

void outlive_web_processes_that_end_at_once() {
  real_recvmsg();
  real_posix_spawn();
}

}  // namespace mavo::platform::gtk

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  using namespace mavo::platform::gtk;
  const PosixSpawn real = real_posix_spawn();
  if (!real) return ENOSYS;
  // The other end of the id's socket, where WebKit will read the id.
  ino_t reader = 0;
  if (const auto socket = id_socket_of(path, argv))
    if (const auto peer = peer_inode(*socket)) reader = *peer;
  pid_t started = 0;
  const int error = real(&started, path, actions, attr, argv, envp);
  if (pid) *pid = started;
  if (error == 0 && reader) note_started(reader, started);
  return error;
}

extern "C" ssize_t recvmsg(int fd, msghdr* msg, int flags) {
  using namespace mavo::platform::gtk;
  if (is_process_id_read(fd, msg, flags)) return read_process_id(fd, msg, flags);
  if (const RecvMsg real = real_recvmsg()) return real(fd, msg, flags);
  return ::syscall(SYS_recvmsg, fd, msg, flags);
}
