// The X11 foreground watcher on a private server: windows the test makes,
// named and owned through _NET_WM_NAME and _NET_WM_PID, made active through
// _NET_ACTIVE_WINDOW as a window manager would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "awareness/awareness_state.h"
#include "platform/foreground.h"
#include "tests/common/xvfb.h"

namespace mavo {
namespace {

// Tests the real watcher against windows whose properties the test sets itself. One private server
// serves the X11Watch tests, and each test opens its own connection for its windows. A window gets
// its properties first and is then made active, after which the test either calls read() directly
// or waits for a record from a running AwarenessState. exe_name follows the /proc link to get the
// name expected for a process.
std::string exe_name(pid_t pid) {
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename().string();
}

// The server is shared because starting it is the slow part; the windows belong to one test and go
// away with its connection.
class X11Watch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test_support::PrivateXvfb();
    if (!server->start(640, 480)) {
      // Deleting the object also ends and reaps a child that did start. The null pointer left
      // behind is what SetUp takes as the sign to skip.
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp leaves the function and keeps the test body from running, so no test has to
    // check the server again.
    if (!server) GTEST_SKIP() << "Xvfb is not installed";
    windows = std::make_unique<test_support::TestWindows>(server->display());
    ASSERT_TRUE(windows->ok());
  }

  // Waits for the n-th record; the watcher answers on its own thread.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // The condition is tested before the first wait, so a record that came early is not missed. n
    // counts from the start of the test, and after 60 seconds without it the result is false.
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return records.size() >= n; });
  }

  static test_support::PrivateXvfb* server;
  std::unique_ptr<test_support::TestWindows> windows;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<awareness::ForegroundApp> records;
};
test_support::PrivateXvfb* X11Watch::server = nullptr;

// The test process and its parent serve as two owners, since both are certain to be alive and
// their executables can be looked up.
TEST_F(X11Watch, ActiveWindowChangesGiveTheRightRecords) {
  auto watch = std::shared_ptr<platform::ForegroundWatch>(platform::make_foreground_watch());
  awareness::AwarenessState state(watch, [this](const awareness::ForegroundApp& r) {
    std::lock_guard lock(mutex);
    records.push_back(r);
    changed.notify_all();
  });
  Window notes = windows->make(0, 0, 200, 100, 0xffffff);
  windows->set_title(notes, "Draft \xE2\x80\x94 notes.txt");
  windows->set_pid(notes, getpid());
  Window bank = windows->make(0, 0, 200, 100, 0xffffff);
  windows->set_title(bank, "My Bank - Online");
  windows->set_pid(bank, getppid());
  // Made active before the state is enabled, so that this window is the answer of set() and not a
  // record in the callback.
  windows->activate(notes);

  auto now = state.set(true, true, {});
  ASSERT_TRUE(now.ok()) << now.error().message;
  ASSERT_TRUE(now.value().has_value());
  EXPECT_EQ(now.value()->exe, exe_name(getpid()));
  EXPECT_EQ(now.value()->pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(now.value()->title, "Draft \xE2\x80\x94 notes.txt");

  windows->activate(bank);
  // Each change is waited for before the next one is made. Without this the watcher might look
  // only after the second change and never see the bank window.
  ASSERT_TRUE(wait_for(1));
  windows->activate(notes);
  ASSERT_TRUE(wait_for(2));
  {
    // The watcher is still running and may call back from its thread, so the records are read
    // under the lock.
    std::lock_guard lock(mutex);
    EXPECT_EQ(records[0].exe, exe_name(getppid()));
    // Excluded by a keyword in its title, with an empty user list.
    EXPECT_TRUE(records[0].excluded);
    EXPECT_EQ(records[0].title, "");
    EXPECT_EQ(records[1].title, "Draft \xE2\x80\x94 notes.txt");
    EXPECT_FALSE(records[1].excluded);
  }
  ASSERT_TRUE(state.set(false, true, {}).ok());
  EXPECT_FALSE(watch->running());
}

// fullscreen() and read() work on a watcher that was never started: they look at the server at the
// time of the call.
TEST_F(X11Watch, FullscreenIsTheActiveWindowsState) {
  auto watch = platform::make_foreground_watch();
  Window plain = windows->make(0, 0, 100, 100, 0);
  Window full = windows->make(0, 0, 640, 480, 0);
  windows->set_fullscreen(full);
  windows->activate(plain);
  EXPECT_FALSE(watch->fullscreen());
  windows->activate(full);
  EXPECT_TRUE(watch->fullscreen());
  // None stands for no active window, which gives no record at all, unlike a window that has no
  // properties.
  windows->activate(None);
  EXPECT_FALSE(watch->fullscreen());
  EXPECT_FALSE(watch->read().has_value());
}

TEST_F(X11Watch, AWindowWithoutPropertiesStillGivesARecord) {
  auto watch = platform::make_foreground_watch();
  Window bare = windows->make(0, 0, 100, 100, 0);
  windows->activate(bare);
  auto w = watch->read();
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->pid, 0u);
  EXPECT_EQ(w->exe_path, "");
  EXPECT_EQ(w->title, "");
  EXPECT_EQ(w->window_class, "");
  // A window that is gone by the time it is read is harmless.
  XDestroyWindow(windows->dpy(), bare);
  XSync(windows->dpy(), False);
  // No window manager is there to clear _NET_ACTIVE_WINDOW, so it still names the destroyed
  // window. The XSync above makes sure the server has destroyed it before the watcher asks over
  // its own connection. Xlib's default handler ends the program on such an error, so the watcher
  // has to get past it and give an empty record.
  w = watch->read();
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->pid, 0u);
}

// WM_CLASS holds two strings, the instance and then the class. The class is wanted, and the
// instance stands in when the class is absent or empty.
TEST_F(X11Watch, TheWindowClassIsRead) {
  struct Case {
    const char* what;
    std::string bytes, window_class;
  };
  using namespace std::string_literals;
  // The s suffix is needed: built from a plain literal, each string would end at its first NUL and
  // lose the class.
  const std::vector<Case> cases = {
      {"the class, not the instance", "Navigator\0firefox\0"s, "firefox"},
      {"only an instance", "xterm\0"s, "xterm"},
      {"an empty class", "meld\0\0"s, "meld"},
      {"Latin-1 made UTF-8", "caf\xE9\0Caf\xE9\0"s, "Caf\xC3\xA9"},
      {"no terminating NUL", "tool\0Tool"s, "Tool"},
  };
  auto watch = platform::make_foreground_watch();
  for (const auto& c : cases) {
    Window w = windows->make(0, 0, 100, 100, 0);
    windows->set_class(w, c.bytes);
    windows->activate(w);
    auto read = watch->read();
    ASSERT_TRUE(read.has_value()) << c.what;
    EXPECT_EQ(read->window_class, c.window_class) << c.what;
  }
}

// A plain TEST without the fixture, so it runs where Xvfb is not installed too.
TEST(NoX11, AwarenessSaysItNeedsAnX11Session) {
  const char* saved = std::getenv("DISPLAY");
  // Copied at once, because the pointer from getenv may not be used after the environment changes.
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  // Making the watcher succeeds even without a display; the error appears only when it is started.
  auto watch = std::shared_ptr<platform::ForegroundWatch>(platform::make_foreground_watch());
  awareness::AwarenessState state(watch, [](const awareness::ForegroundApp&) {});
  auto r = state.set(true, true, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Desktop awareness needs an X11 desktop session.");
  EXPECT_FALSE(watch->fullscreen());
  EXPECT_FALSE(watch->read().has_value());
  // Put back for the tests that run later in the same process.
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

// A window that names itself only through WM_NAME (no _NET_WM_NAME), as older
// toolkits and xterm do: in Latin-1 (STRING), in the ISO 2022 encoding of X
// (COMPOUND_TEXT, which reaches beyond Latin-1), or in UTF-8.
TEST_F(X11Watch, ATitleSetOnlyAsWmNameIsReadInEveryEncoding) {
  // type is the name of the X atom that tells the reader how the bytes are encoded; title is the
  // UTF-8 expected from it.
  struct Case {
    const char* what;
    const char* type;
    std::string bytes, title;
  };
  using namespace std::string_literals;
  // The same byte E9 gives é in the first two rows, since compound text starts out as Latin-1
  // until an escape sequence selects another set.
  const std::vector<Case> cases = {
      {"Latin-1", "STRING", "caf\xE9 menu", "caf\xC3\xA9 menu"},
      {"compound text, Latin-1 only", "COMPOUND_TEXT", "caf\xE9 menu", "caf\xC3\xA9 menu"},
      // ESC - L: the right half of ISO 8859-5 (Cyrillic); "Привет" in it.
      {"compound text, Cyrillic", "COMPOUND_TEXT", "vim \x1b-L\xbf\xe0\xd8\xd2\xd5\xe2",
       "vim \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      // ESC $ ) A: GB 2312 in the right half; "中文" in it.
      {"compound text, Chinese", "COMPOUND_TEXT", "\x1b$)A\xd6\xd0\xce\xc4 notes", "\xE4\xB8\xAD\xE6\x96\x87 notes"},
      {"UTF-8", "UTF8_STRING", "\xE2\x9C\x93 done", "\xE2\x9C\x93 done"},
  };
  auto watch = platform::make_foreground_watch();
  for (const auto& c : cases) {
    Window w = windows->make(0, 0, 100, 100, 0);
    // Leaves _NET_WM_NAME unset, so the reader has to fall back to WM_NAME.
    windows->set_wm_name(w, c.type, c.bytes);
    windows->activate(w);
    auto read = watch->read();
    ASSERT_TRUE(read.has_value()) << c.what;
    EXPECT_EQ(read->title, c.title) << c.what;
  }
}

}  // namespace
}  // namespace mavo
