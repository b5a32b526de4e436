// WebKit's start of a process and its read of the new process's id, made
// here as its launcher makes them: a process that ended before it sent its
// credentials is answered with its own id instead of an empty read (over
// which WebKit would end the program); every other read is the C library's.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/eventually.h"

extern char** environ;

namespace mavo {
namespace {

struct Read {
  ssize_t n = -1;
  int error = 0;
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
  out.error = out.n < 0 ? errno : 0;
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
  // A program of that name that ends at once, whatever its arguments.
  std::string program(const char* name) {
    const auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  std::filesystem::path folder;
};

// What the program writes to its error stream while fn runs.
template <class Fn>
std::string error_stream_during(Fn fn) {
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(capture), STDERR_FILENO);
  fn();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::rewind(capture);
  std::string text;
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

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

// The start as this WebKit makes it: GLib's subprocess launcher asked to
// inherit descriptors (GLib then starts the program through posix_spawn, where
// the start is noted), the process's connection and the socket for its id
// handed on under their own numbers, and passed as the program's arguments
// after an identifier. Should GLib or WebKit change any of that, this fails.
TEST_F(WebProcessLaunch, AStartThroughGLibAsWebKitMakesItIsNoted) {
  Pair pid_socket, connection;
  const std::string path = program("WebKitWebProcess");
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_INHERIT_FDS);
  g_subprocess_launcher_take_fd(launcher, connection.client, connection.client);
  g_subprocess_launcher_take_fd(launcher, pid_socket.client, pid_socket.client);
  const std::string id = "7", connection_fd = std::to_string(connection.client),
                    pid_fd = std::to_string(pid_socket.client);
  connection.client = pid_socket.client = -1;  // the launcher's now
  const char* argv[] = {path.c_str(), id.c_str(), connection_fd.c_str(), pid_fd.c_str(), nullptr};
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_object_unref(launcher);  // closes our ends of what it handed on
  ASSERT_NE(child, nullptr) << (error ? error->message : "");
  const pid_t started = static_cast<pid_t>(std::atoi(g_subprocess_get_identifier(child)));
  ASSERT_TRUE(g_subprocess_wait(child, nullptr, nullptr));
  g_object_unref(child);
  const Read read = read_like_webkit(pid_socket.server);
  EXPECT_EQ(read.n, 1);
  ASSERT_TRUE(read.credentials) << "the start was not noted";
  EXPECT_EQ(read.pid, started);
}

void on_nudge(int) {}

// A read that a signal interrupts is made again (WebKit retries on EINTR):
// the retry still finds the start it is for.
TEST_F(WebProcessLaunch, AReadInterruptedByASignalAndMadeAgainIsAnsweredAll) {
  struct sigaction nudge{};
  nudge.sa_handler = &on_nudge;  // no SA_RESTART: the read ends with EINTR
  sigemptyset(&nudge.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &nudge, nullptr), 0);
  Pair pair;
  const pid_t started = start_as_webkit(folder, "WebKitWebProcess", pair.client);
  reap(started);  // our end of the pair stays open: the read waits
  std::atomic<pid_t> reader{0};
  std::atomic<int> interrupted{0};
  Read read;
  std::thread thread([&] {
    reader = ::gettid();
    for (;;) {
      read = read_like_webkit(pair.server);
      if (read.n >= 0 || read.error != EINTR) return;
      ++interrupted;
    }
  });
  // In recvmsg (the kernel's call number 47) as the reading thread's state says.
  const auto waiting = [&] {
    std::ifstream call("/proc/self/task/" + std::to_string(reader.load()) + "/syscall");
    int number = -1;
    return reader.load() != 0 && (call >> number) && number == SYS_recvmsg;
  };
  ASSERT_TRUE(test::eventually(waiting));
  ::pthread_kill(thread.native_handle(), SIGUSR1);
  ASSERT_TRUE(test::eventually([&] { return interrupted.load() == 1 && waiting(); }));
  pair.close_client();  // as the process had ended before saying its id
  thread.join();
  EXPECT_EQ(interrupted.load(), 1);
  EXPECT_EQ(read.n, 1);
  ASSERT_TRUE(read.credentials);
  EXPECT_EQ(read.pid, started);
}

// A read of an id whose start was not noted means the stand-in is not in
// play: said once, for the log, and the read is the library's. Once a
// process: so in a fresh copy of this program, whatever ran here before.
TEST_F(WebProcessLaunch, AReadWithNoNotedStartIsSaidOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string said = "the process's start was not noted here";
        bool reads_right = true;
        const std::string noted = error_stream_during([&] {
          Pair pair;
          const pid_t started = start_as_webkit(folder, "WebKitWebProcess", pair.client);
          pair.close_client();
          reap(started);
          reads_right &= read_like_webkit(pair.server).credentials;
        });
        const std::string not_noted = error_stream_during([&] {
          for (const char* name : {"helper", "other-helper"}) {
            Pair pair;
            const pid_t started = start_as_webkit(folder, name, pair.client);
            pair.close_client();
            reap(started);
            const Read read = read_like_webkit(pair.server);
            reads_right &= read.n == 0 && !read.credentials;
          }
        });
        std::filesystem::remove_all(folder);
        // 1: nothing said for the noted start, once for the two others.
        std::_Exit(reads_right ? static_cast<int>(count(noted, said) * 10 + count(not_noted, said)) : 99);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace mavo
