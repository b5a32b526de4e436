// A later launch and the copy that holds the instance lock, on the real lock
// and socket: the later one hands over however long the first takes to
// listen, and becomes the first should that one end before it did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace mavo {
namespace {

constexpr char kId[] = "app.mavo.test";

// Longer than a later launch used to try the running copy's socket (20 tries
// 50 ms apart) before it ended without being heard.
constexpr auto kSlowerThanTheOldTries = std::chrono::milliseconds(2500);

class LaterLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mavo-instance-XXXXXX";
    dir = ::mkdtemp(name);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The lock as the first copy takes it, before it listens.
  int hold_lock() {
    const int fd = ::open((dir / (std::string(kId) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }
  // The first copy's socket, listening from now on.
  int listen_now() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir / (std::string(kId) + ".sock")).string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd, 8), 0);
    return fd;
  }
  // A later launch, on a thread: its answer once it has one.
  std::thread launch(std::optional<Result<bool>>& answer) {
    return std::thread([this, &answer] {
      auto lock = platform::make_instance_lock(dir.string(), kId);
      answer.emplace(lock->acquire([] {}));
      if (answer->ok() && answer->value()) (void)lock.release();  // the first now: it keeps the lock and listens on
    });
  }
  std::filesystem::path dir;
};

TEST_F(LaterLaunch, ALaterLaunchKnocksOnceTheFirstListensHoweverLongThatTakes) {
  const int lock = hold_lock();
  std::optional<Result<bool>> answer;
  std::thread later = launch(answer);
  std::this_thread::sleep_for(kSlowerThanTheOldTries);
  const int socket = listen_now();
  later.join();
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_FALSE(answer->value()) << "the later launch took itself for the first";
  // Its knock waits for the first copy's listener.
  ::fcntl(socket, F_SETFL, O_NONBLOCK);
  const int knock = ::accept(socket, nullptr, nullptr);
  ASSERT_GE(knock, 0) << "the later launch ended without knocking";
  char text[8] = {};
  EXPECT_EQ(::read(knock, text, sizeof text), 5);
  EXPECT_STREQ(text, "open\n");
  for (int fd : {knock, socket, lock}) ::close(fd);
}

TEST_F(LaterLaunch, ALaterLaunchIsTheFirstOnceTheCopyBeforeItEndedWithoutListening) {
  const int lock = hold_lock();
  std::optional<Result<bool>> answer;
  std::thread later = launch(answer);
  std::this_thread::sleep_for(kSlowerThanTheOldTries);
  ::close(lock);  // that copy ended
  later.join();
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_TRUE(answer->value());
}

}  // namespace
}  // namespace mavo
