// WebKit's start of a process and its read of the new process's id, made
// here as its launcher makes them: a process that ended before it sent its
// credentials is answered with its own id instead of an empty read (over
// which WebKit would end the program); every other read is the C library's.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern char** environ;

namespace mavo {
namespace {

struct Read {
  ssize_t n = -1;
  bool credentials = false;
  pid_t pid = 0;
};

// recvmsg as WebKit's readPIDFromPeer calls it.
Read read_like_webkit(int fd) {
  char byte = 1;
  iovec iov{&byte, 1};
  union {
    char buffer[CMSG_SPACE(sizeof(ucred))];
    cmsghdr align;
  } control{};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.buffer;
  msg.msg_controllen = sizeof control.buffer;
  Read out;
  out.n = ::recvmsg(fd, &msg, 0);
  if (msg.msg_controllen > 0)
    for (cmsghdr* h = CMSG_FIRSTHDR(&msg); h; h = CMSG_NXTHDR(&msg, h))
      if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_CREDENTIALS && h->cmsg_len - CMSG_LEN(0) == sizeof(ucred)) {
        ucred c{};
        std::memcpy(&c, CMSG_DATA(h), sizeof c);
        out.credentials = true;
        out.pid = c.pid;
      }
  return out;
}

// WebKit's pair: the reading end asks for credentials, the other is passed on.
struct Pair {
  int server = -1, client = -1;
  explicit Pair(bool passcred = true) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    client = fds[0];
    server = fds[1];
    int on = 1;
    if (passcred) {
      EXPECT_EQ(::setsockopt(server, SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
    }
  }
  void close_client() {
    ::close(client);
    client = -1;
  }
  ~Pair() {
    if (server >= 0) ::close(server);
    if (client >= 0) ::close(client);
  }
};

// A program of that name that ends at once (a shell asked to run a script
// that is not there), started as WebKit's launcher starts its processes:
// path, an identifier, its connection and the socket for its id.
pid_t start_as_webkit(const std::filesystem::path& folder, const char* name, int id_socket) {
  const auto program = folder / name;
  std::filesystem::create_symlink("/bin/sh", program);
  std::string path = program.string(), id = "1", connection = "/nonexistent-script", socket = std::to_string(id_socket);
  char* argv[] = {path.data(), connection.data(), id.data(), socket.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

class WebProcessLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mavo-launch-XXXXXX";
    folder = ::mkdtemp(name);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  static void reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  std::filesystem::path folder;
};

TEST_F(WebProcessLaunch, AProcessThatEndedBeforeSayingItsIdIsAnsweredWithItsId) {
  Pair pair;
  const pid_t started = start_as_webkit(folder, "WebKitWebProcess", pair.client);
  pair.close_client();
  reap(started);  // long gone by the time the read comes, as on a busy machine
  const Read read = read_like_webkit(pair.server);
  EXPECT_EQ(read.n, 1);
  ASSERT_TRUE(read.credentials);
  EXPECT_EQ(read.pid, started);
}

TEST_F(WebProcessLaunch, AProcessThatSaysItsIdIsHeardAsItSaidIt) {
  Pair pair;
  const pid_t child = ::fork();
  if (child == 0) {
    char byte = 0;
    iovec iov{&byte, 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    (void)::sendmsg(pair.client, &msg, 0);
    ::_exit(0);
  }
  pair.close_client();
  const Read read = read_like_webkit(pair.server);
  EXPECT_EQ(read.n, 1);
  ASSERT_TRUE(read.credentials);
  EXPECT_EQ(read.pid, child);
  reap(child);
}

TEST_F(WebProcessLaunch, OtherEndsStayEmpty) {
  struct Case {
    const char* what;
    const char* name;
    bool passcred;
  } cases[] = {
      {"a program that is not WebKit's", "helper", true},
      {"a socket that asked for no credentials", "WebKitNetworkProcess", false},
  };
  for (const auto& c : cases) {
    Pair pair(c.passcred);
    const pid_t started = start_as_webkit(folder, c.name, pair.client);
    pair.close_client();
    reap(started);
    const Read read = read_like_webkit(pair.server);
    EXPECT_EQ(read.n, 0) << c.what;
    EXPECT_FALSE(read.credentials) << c.what;
  }
}

TEST_F(WebProcessLaunch, EachReadIsAnsweredWithItsOwnProcessOnce) {
  Pair first, second;
  const pid_t one = start_as_webkit(folder, "WebKitWebProcess", first.client);
  const pid_t two = start_as_webkit(folder, "WebKitNetworkProcess", second.client);
  first.close_client();
  second.close_client();
  reap(one);
  reap(two);
  EXPECT_EQ(read_like_webkit(second.server).pid, two);
  EXPECT_EQ(read_like_webkit(first.server).pid, one);
  // A second read of one that ended is the empty read it is.
  EXPECT_FALSE(read_like_webkit(first.server).credentials);
}

}  // namespace
}  // namespace mavo
