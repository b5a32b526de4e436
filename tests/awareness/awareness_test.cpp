// awareness_set and the foreground records on the fake watcher: exclusions,
// one record per change, the list limits, enabling twice.
#include <gtest/gtest.h>

#include <mutex>

#include "awareness/awareness_state.h"
#include "awareness/foreground_app.h"
#include "platform/fake/fake_foreground.h"

namespace mavo::awareness {
namespace {

using platform::ForegroundWindow;

// Checks the record rules first, then the switching on and off. The ForegroundRecord tests hand a
// window and settings straight to make_record, or a list to check_exclusions, with no state
// involved. The AwarenessTest tests go through state.set(), which answers with the record of the
// window in front, and then move the fake watcher with bring_to_front, whose records arrive
// through the callback and are read back with sent(). The answer of set() does not pass through
// the callback, so the counts of sent() leave it out.
ForegroundWindow window(std::string exe, std::string title, std::uint32_t pid = 42, std::string window_class = "") {
  return ForegroundWindow{std::move(exe), std::move(title), pid, std::move(window_class)};
}

// The fixture and the state share one fake watcher, so a test can change the window in front and
// read the start and stop counts behind the state's back.
class AwarenessTest : public ::testing::Test {
 protected:
  // Returns a copy made under the lock, so a test can look through the records without holding the
  // mutex the callback needs.
  std::vector<ForegroundApp> sent() {
    std::lock_guard lock(mutex);
    return records;
  }
  std::shared_ptr<platform::fake::FakeForegroundWatch> watch = std::make_shared<platform::fake::FakeForegroundWatch>();
  std::mutex mutex;
  std::vector<ForegroundApp> records;
  // Declared last on purpose: the callback captures this and uses mutex and records, so both must
  // be built before the state and outlive it.
  AwarenessState state{watch, [this](const ForegroundApp& r) {
                         std::lock_guard lock(mutex);
                         records.push_back(r);
                       }};
};

TEST(ForegroundRecord, ExclusionsAndTitles) {
  // user is the exclusion list as the user typed it, and titles is the setting that allows titles
  // in records. An excluded window is expected to report an empty title whatever that setting is.
  struct Case {
    const char* what;
    std::string exe_path, title;
    std::vector<std::string> user;
    bool titles;
    bool excluded;
    std::string reported_title;
  };
  const std::string long_title = std::string(300, 'a');
  // The keyword starts after 250 characters, beyond the 200 that are reported. The search for
  // keywords therefore has to run on the full title; on the cut one this window would pass as
  // harmless.
  const std::string late_keyword = std::string(250, 'a') + " password";
  // Names match as a whole once trimmed, lower-cased and freed of ".exe", so "slack.exe" hits
  // slack but not slacker. Title keywords match anywhere, even inside a longer word. An empty path
  // is excluded only when the list itself holds an empty entry.
  const std::vector<Case> cases = {
      {"plain window", "/usr/bin/gedit", "Notes", {}, true, false, "Notes"},
      {"titles off", "/usr/bin/gedit", "Notes", {}, false, false, ""},
      {"default list, any case, without .exe", "/opt/KeePassXC", "Vault", {}, true, true, ""},
      {"Windows-style name with capitals", "C:\\Apps\\KeePass.exe", "Vault", {}, true, true, ""},
      {"user entry trimmed and lower-cased", "/usr/bin/slack", "General", {"  Slack.exe "}, true, true, ""},
      {"user entry matches whole names only", "/usr/bin/slacker", "x", {"slack.exe"}, true, false, "x"},
      {"keyword inside a word", "/usr/bin/firefox", "Hotpot recipes", {}, true, true, ""},
      {"keyword in capitals", "/usr/bin/firefox", "MY BANKING", {}, true, true, ""},
      {"keyword with titles off", "/usr/bin/firefox", "Login", {}, false, true, ""},
      {"keyword in non-ASCII capitals", "/usr/bin/firefox", "\xC3\x89TAPE LOGIN", {}, true, true, ""},
      {"title cut to 200 characters", "/usr/bin/gedit", long_title, {}, true, false, std::string(200, 'a')},
      {"keyword after the cut still excludes", "/usr/bin/gedit", late_keyword, {}, true, true, ""},
      {"unreadable process, no empty entry", "", "Terminal", {}, true, false, "Terminal"},
      {"unreadable process, empty entry", "", "Terminal", {""}, true, true, ""},
  };
  for (const auto& c : cases) {
    auto settings = make_settings(c.titles, c.user);
    auto r = make_record(window(c.exe_path, c.title), settings, 1234);
    EXPECT_EQ(r.excluded, c.excluded) << c.what;
    EXPECT_EQ(r.title, c.reported_title) << c.what;
    // The pid and the time are checked for the excluded rows too: exclusion blanks the title and
    // leaves these two alone.
    EXPECT_EQ(r.pid, 42u) << c.what;
    EXPECT_EQ(r.at, 1234u) << c.what;
  }
}

// Lower-casing is for comparing only; the reported file name keeps its capitals. Both the slash
// and the backslash end a directory, so "C:\Program Files\App\Code.exe" gives "Code.exe", with the
// extension left on.
TEST(ForegroundRecord, ExeIsTheFileNameWithItsCase) {
  auto settings = make_settings(true, {});
  EXPECT_EQ(make_record(window("/usr/lib/firefox/Firefox-Bin", "t"), settings, 0).exe, "Firefox-Bin");
  EXPECT_EQ(make_record(window("C:\\Program Files\\App\\Code.exe", "t"), settings, 0).exe, "Code.exe");
  // Ill-formed bytes from the window become U+FFFD, never bad JSON.
  auto r = make_record(window("/bin/x", "bad \xFF title"), settings, 0);
  // The single byte FF cannot occur in UTF-8 and is replaced by the three bytes EF BF BD, while
  // the text around it stays.
  EXPECT_EQ(r.title, "bad \xEF\xBF\xBD title");
  // Compares the whole object, so a key that is added, dropped or renamed fails here and not first
  // in the pages that read it.
  EXPECT_EQ(to_json(r), (json{{"exe", "x"},
                              {"title", "bad \xEF\xBF\xBD title"},
                              {"pid", 42},
                              {"excluded", false},
                              {"at", 0},
                              {"name", "x"},
                              {"nameFrom", "exe"}}));
  // The class replaces only the name. exe still says java, so a reader can tell what really runs
  // from what the user sees.
  auto by_class = make_record(window("/usr/bin/java", "t", 42, "jetbrains-pycharm"), settings, 0);
  EXPECT_EQ(to_json(by_class)["exe"], "java");
  EXPECT_EQ(to_json(by_class)["name"], "jetbrains-pycharm");
  EXPECT_EQ(to_json(by_class)["nameFrom"], "windowClass");
}

// The window class gives the name when the executable is an interpreter or a sandbox launcher, or
// when its path is empty, and only if there is a class to use. In the other cases the name is the
// file name, even if the class differs from it, as with gedit and "Gedit".
TEST(ForegroundRecord, InterpretersAndSandboxesAreNamedByTheWindowClass) {
  struct Case {
    const char* what;
    std::string exe_path, window_class;
    std::string name;
    NameFrom from;
  };
  // A version after the interpreter's name is accepted, so python3.11 counts as python, but a
  // plain prefix is not enough: pythonista is a program of its own.
  const std::vector<Case> cases = {
      {"python with its version", "/usr/bin/python3.11", "Terminator", "Terminator", NameFrom::window_class},
      {"java", "/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "jetbrains-idea", "jetbrains-idea", NameFrom::window_class},
      {"bubblewrap", "/usr/bin/bwrap", "Signal", "Signal", NameFrom::window_class},
      {"flatpak's launcher", "/usr/bin/flatpak", "firefox", "firefox", NameFrom::window_class},
      {"snap's launcher", "/usr/lib/snapd/snap-confine", "spotify", "spotify", NameFrom::window_class},
      {"Windows-style interpreter", "C:\\Python\\python.exe", "Calc", "Calc", NameFrom::window_class},
      {"unreadable owner", "", "TelegramDesktop", "TelegramDesktop", NameFrom::window_class},
      {"a program's own file wins", "/usr/bin/gedit", "Gedit", "gedit", NameFrom::exe},
      {"a name that only starts like an interpreter", "/usr/bin/pythonista", "Other", "pythonista", NameFrom::exe},
      {"interpreter without a class", "/usr/bin/python3", "", "python3", NameFrom::exe},
      {"nothing readable", "", "", "", NameFrom::exe},
  };
  const auto settings = make_settings(true, {});
  for (const auto& c : cases) {
    auto r = make_record(window(c.exe_path, "t", 42, c.window_class), settings, 0);
    EXPECT_EQ(r.name, c.name) << c.what;
    EXPECT_EQ(r.name_from, c.from) << c.what;
    // With an empty user list none of these is private, the two with an empty path included.
    EXPECT_FALSE(r.excluded) << c.what;
  }
}

// An entry may name either the program file or the name shown to the user. For the window below,
// "python3" hits the first and "terminator" the second.
TEST(ForegroundRecord, ExclusionsMatchTheExecutableAndTheName) {
  struct Case {
    std::vector<std::string> user;
    bool excluded;
  };
  const auto terminator = window("/usr/bin/python3", "~/src", 42, "Terminator");
  // "Terminator.exe" becomes "terminator" before it is compared, so the ending does no harm on an
  // entry that is really a window class.
  for (const auto& c : {Case{{"terminator"}, true}, Case{{"Terminator.exe"}, true}, Case{{"python3"}, true},
                        Case{{"signal-desktop"}, false}}) {
    auto r = make_record(terminator, make_settings(true, c.user), 0);
    EXPECT_EQ(r.excluded, c.excluded) << c.user[0];
    // The executable is still reported when the exclusion came from the name.
    EXPECT_EQ(r.exe, "python3") << c.user[0];
  }
  // Stored as typed, without ".exe".
  EXPECT_TRUE(make_record(window("/opt/Signal/signal-desktop", "Chats"), make_settings(true, {"signal-desktop"}), 0).excluded);
}

TEST(ForegroundRecord, ListLimits) {
  struct Case {
    std::size_t entries, bytes;
    bool ok;
  };
  // Both limits are inclusive: 500 entries pass and 501 fail, 260 bytes in one entry pass and 261
  // fail.
  for (auto c : {Case{500, 10, true}, Case{501, 10, false}, Case{1, 260, true}, Case{1, 261, false}}) {
    std::vector<std::string> list(c.entries, std::string(c.bytes, 'a'));
    EXPECT_EQ(check_exclusions(list).ok(), c.ok) << c.entries << " x " << c.bytes;
  }
  // 261 bytes in fewer characters (é is two bytes) is still too long.
  std::string wide;
  while (wide.size() < 261) wide += "\xC3\xA9";
  // The loop adds two bytes at a time and so stops at 262, which is 131 characters. The entry is
  // over the limit only if bytes are counted.
  auto r = check_exclusions({wide.substr(0, 262)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Exclusion list is too long");
}

// The list has to be checked before anything else is applied; a refused call must leave the
// watcher and the old settings as they were.
TEST_F(AwarenessTest, TooLongListChangesNothing) {
  watch->front = window("/usr/bin/gedit", "Notes");
  ASSERT_TRUE(state.set(true, true, {}).ok());
  // Asks for awareness off and titles off as well, so a partly applied call would show up in the
  // checks below.
  auto r = state.set(false, false, std::vector<std::string>(501, "x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Exclusion list is too long");
  EXPECT_TRUE(watch->running());
  watch->bring_to_front(window("/usr/bin/gedit", "Other"));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].title, "Other");  // titles still on
}

// Five changes in the watcher give three records, because a window equal in program and title to
// the last one told is dropped.
TEST_F(AwarenessTest, OneRecordPerChangeOfProgramOrTitle) {
  auto first = state.set(true, true, {});
  ASSERT_TRUE(first.ok());
  // An empty front is a success without a record, not an error.
  EXPECT_FALSE(first.value().has_value());  // nothing in front yet
  watch->bring_to_front(window("/usr/bin/gedit", "a.txt"));
  watch->bring_to_front(window("/usr/bin/gedit", "a.txt", 7));  // another window, same program and title
  watch->bring_to_front(window("/usr/bin/gedit", "b.txt"));
  watch->bring_to_front(std::nullopt);  // no window in front: nothing
  // The title is the same as before, so only the program makes this a change.
  watch->bring_to_front(window("/usr/bin/xterm", "b.txt"));
  auto r = sent();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].title, "a.txt");
  EXPECT_EQ(r[1].title, "b.txt");
  EXPECT_EQ(r[2].exe, "xterm");
}

// With titles off, both windows have the exe python3 and an empty title. Only the name tells them
// apart, so it has to be part of the comparison, or moving from Terminator to the excluded Meld
// would go unreported.
TEST_F(AwarenessTest, ProgramsOfOneInterpreterAreTwoRecordsWithTitlesOff) {
  watch->front = window("/usr/bin/python3", "", 11, "Terminator");
  auto now = state.set(true, false, {"meld"});
  ASSERT_TRUE(now.ok() && now.value().has_value());
  EXPECT_EQ(now.value()->exe, "python3");
  EXPECT_EQ(now.value()->name, "Terminator");
  EXPECT_EQ(now.value()->name_from, NameFrom::window_class);
  // Sent although set() has just answered with the same program: that answer does not count as the
  // last record told.
  watch->bring_to_front(window("/usr/bin/python3", "a.txt", 12, "Terminator"));
  watch->bring_to_front(window("/usr/bin/python3", "b.txt", 13, "Meld"));
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0].name, "Terminator");
  EXPECT_FALSE(sent()[0].excluded);
  EXPECT_EQ(sent()[1].name, "Meld");
  EXPECT_TRUE(sent()[1].excluded);
}

// The comparison uses the title as reported, not as read. Both titles become empty here, so the
// second window equals the first and switching files sends nothing.
TEST_F(AwarenessTest, WithTitlesOffWindowsOfOneProgramAreOneRecord) {
  ASSERT_TRUE(state.set(true, false, {}).ok());
  watch->bring_to_front(window("/usr/bin/gedit", "a.txt"));
  watch->bring_to_front(window("/usr/bin/gedit", "b.txt"));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].title, "");
}

// An excluded window is not hidden altogether: the receiver still learns the program, the pid and
// the time, and only the title is withheld.
TEST_F(AwarenessTest, PrivateWindowIsReportedWithoutTitle) {
  ASSERT_TRUE(state.set(true, true, {"gedit.exe"}).ok());
  watch->bring_to_front(window("/usr/bin/gedit", "secret.txt", 9));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(sent()[0].excluded);
  EXPECT_EQ(sent()[0].exe, "gedit");
  EXPECT_EQ(sent()[0].pid, 9u);
  EXPECT_EQ(sent()[0].title, "");
  // The time is filled in by the state, since the test gives none.
  EXPECT_GT(sent()[0].at, 0u);
}

TEST_F(AwarenessTest, EnablingTwiceStartsOneWatcherAndForgetsTheLastRecord) {
  watch->front = window("/usr/bin/gedit", "a.txt");
  auto first = state.set(true, true, {});
  ASSERT_TRUE(first.ok() && first.value().has_value());
  EXPECT_EQ(first.value()->title, "a.txt");
  watch->bring_to_front(window("/usr/bin/gedit", "a.txt"));
  // Enabling while already enabled replaces the settings and answers afresh, without a second
  // start of the watcher.
  auto second = state.set(true, false, {});
  ASSERT_TRUE(second.ok() && second.value().has_value());
  EXPECT_EQ(second.value()->title, "");  // the new settings apply at once
  EXPECT_EQ(watch->starts, 1);
  // The same window again is told, since the last record was forgotten.
  watch->bring_to_front(window("/usr/bin/gedit", "a.txt"));
  // One record from each bring_to_front; the two answers of set() are not among them.
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(AwarenessTest, DisablingStopsAndAnswersNull) {
  watch->front = window("/usr/bin/gedit", "a.txt");
  // Nothing is running yet, so the watcher must not be told to stop, which the count of 0 below
  // confirms.
  auto off = state.set(false, true, {});  // while off: only the settings
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off.value().has_value());
  EXPECT_EQ(watch->stops, 0);
  ASSERT_TRUE(state.set(true, true, {}).ok());
  ASSERT_TRUE(state.set(false, true, {}).ok());
  EXPECT_EQ(watch->stops, 1);
  EXPECT_FALSE(watch->running());
  // A change that comes after the stop must not reach the callback.
  watch->bring_to_front(window("/usr/bin/xterm", "x"));
  EXPECT_TRUE(sent().empty());
}

// The watcher's own message is passed on unchanged, as it is what explains the failure. Switching
// off after a failed start is still a success.
TEST_F(AwarenessTest, WatcherThatCannotStartSaysWhy) {
  watch->start_error = "Desktop awareness needs an X11 desktop session.";
  auto r = state.set(true, true, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Desktop awareness needs an X11 desktop session.");
  EXPECT_FALSE(watch->running());
  EXPECT_TRUE(state.set(false, true, {}).ok());
}

}  // namespace
}  // namespace mavo::awareness
