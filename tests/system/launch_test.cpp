// Which Ollama is started and which approved apps may be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "system/launch.h"
#include "tests/support/eventually.h"
#include "platform/fake/fake_launcher.h"
#include "platform/fake/fake_desktop.h"
#include "plugins/store.h"
#include "shell/app.h"

namespace mavo {
namespace {

using platform::FileKind;
using platform::fake::FakeLauncher;

TEST(OllamaStart, SearchesAbsolutePathEntriesThenTheUsualFolders) {
  // The relative entry, the empty one and the repeated folder are dropped, and "/usr/bin/" loses
  // its slash. The usual folders follow in a fixed order, so the user's own PATH wins.
  EXPECT_EQ(ollama_folders("/home/u/bin:relative/bin::/usr/bin/:/home/u/bin"),
            (std::vector<std::string>{"/home/u/bin", "/usr/bin", "/usr/local/bin", "/opt/ollama/bin"}));
}

TEST(OllamaStart, StartsTheFirstRegularExecutableWithServe) {
  FakeLauncher l;
  l.files["/a/ollama"] = FileKind::Other;  // a folder of that name does not count
  l.files["/b/ollama"] = FileKind::Regular;  // not executable
  l.add_program("/c/ollama");
  l.add_program("/usr/local/bin/ollama");
  OllamaStarts starts;
  // /a and /b are passed over and the search goes on instead of failing; /c comes before the usual
  // /usr/local/bin, so its program is the one started.
  auto r = ollama_start(l, starts, "/a:/b:/c");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value());
  ASSERT_EQ(l.started.size(), 1u);
  EXPECT_EQ(l.started[0].first, "/c/ollama");
  EXPECT_EQ(l.started[0].second, (std::vector<std::string>{"serve"}));
}

TEST(OllamaStart, NothingFoundIsFalseAndAFailedStartIsAnError) {
  OllamaStarts starts;
  FakeLauncher none;
  // Finding no program is a successful answer of false; an error is kept for a program that was
  // found but could not be started.
  auto r = ollama_start(none, starts, "/nowhere");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());

  FakeLauncher broken;
  broken.add_program("/usr/bin/ollama");
  broken.spawn_error = "Permission denied";
  auto e = ollama_start(broken, starts, "");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "Couldn't start Ollama: Permission denied");
}

TEST(OllamaStart, LookingOnlyTellsWhetherOneIsThereAndStartsNothing) {
  FakeLauncher installed;
  installed.files["/a/ollama"] = FileKind::Regular;  // not executable
  installed.add_program("/usr/bin/ollama");
  OllamaStarts starts;
  // The last argument asks for a look only. The file in /a can't be executed and doesn't count, so
  // the true comes from the program in /usr/bin.
  auto found = ollama_start(installed, starts, "/a", true);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found.value());
  EXPECT_TRUE(installed.started.empty());

  FakeLauncher none;
  none.files["/a/ollama"] = FileKind::Other;
  auto missing = ollama_start(none, starts, "/a", true);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());
}

// A server that ends while its start is watched fails the start with how it
// ended and the last line it wrote, as plain text.
TEST(OllamaStart, AServerThatEndsAtOnceSaysWhy) {
  using End = platform::WatchedStart::End;
  const std::string long_line(400, 'x');
  // An End holds the exit status, the signal and the last line, with one of the first two unset.
  // The line is made plain: colour sequences and the bell go, a tab becomes a space, and the
  // invalid byte ff becomes U+FFFD. 400 characters are cut to 200 and an ellipsis. A full stop
  // closes the sentence, but not after a line that ends in "!".
  struct Case {
    End end;
    std::string sentence;
  } cases[] = {
      {{1, std::nullopt, "Error: listen tcp 127.0.0.1:11434: bind: address already in use"},
       "Ollama stopped as soon as it started (exit status 1): Error: listen tcp 127.0.0.1:11434: bind: address already "
       "in use."},
      {{1, std::nullopt, ""}, "Ollama stopped as soon as it started (exit status 1)."},
      {{std::nullopt, 9, ""}, "Ollama stopped as soon as it started (ended by signal 9)."},
      {{0, std::nullopt, "\x1b[31mError:\x1b[0m bad\tvalue\x07 \xff!"},
       "Ollama stopped as soon as it started (exit status 0): Error: bad value \xEF\xBF\xBD!"},
      {{2, std::nullopt, long_line},
       "Ollama stopped as soon as it started (exit status 2): " + std::string(200, 'x') + "\u2026."},
  };
  for (const auto& c : cases) {
    FakeLauncher l;
    l.add_program("/usr/bin/ollama");
    l.ends = c.end;
    // Fresh for each case, so no earlier start is remembered and every case really starts its
    // program.
    OllamaStarts starts;
    auto r = ollama_start(l, starts, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.sentence);
  }
}

TEST(OllamaStart, NoSecondServerWhileTheOneStartedStillRuns) {
  FakeLauncher l;
  l.add_program("/usr/bin/ollama");
  OllamaStarts starts;
  ASSERT_TRUE(ollama_start(l, starts, "").value());
  // Still true, since a server is running, but nothing new is started: the OllamaStarts passed to
  // both calls remembers the first.
  ASSERT_TRUE(ollama_start(l, starts, "").value());
  EXPECT_EQ(l.started.size(), 1u);
  *l.running.at(0) = false;  // it has ended since
  // The remembered start no longer counts once its running flag is false, so this call starts a
  // second one.
  ASSERT_TRUE(ollama_start(l, starts, "").value());
  EXPECT_EQ(l.started.size(), 2u);
}

// Puts a shell script named ollama in a folder of its own and starts it with the platform's
// launcher, so real processes, pipes and exit statuses are tested. The process id in the folder's
// name keeps parallel runs apart.
class RealOllama : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("mavo-ollama-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // Releases a script still waiting for "go", then waits until it has removed "running".
    // Deleting the folder earlier would pull it from under a script that is still writing there.
    std::ofstream(dir / "go") << "";
    test::eventually([&] { return !std::filesystem::exists(dir / "running"); });
    std::filesystem::remove_all(dir);
  }
  void script(const std::string& body) {
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is made executable and started.
    std::ofstream(dir / "ollama") << "#!/bin/sh\n" << body;
    std::filesystem::permissions(dir / "ollama", std::filesystem::perms::owner_all);
  }
  // A file that does not exist yet reads as empty text, which lets the tests poll for its
  // contents.
  std::string read(const std::string& name) const {
    std::ifstream in(dir / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir;
  std::unique_ptr<platform::Launcher> launcher = platform::make_launcher();
};

// Watched for as long as a loaded machine may need: the answer comes as soon
// as the program has ended.
TEST_F(RealOllama, OneThatEndsAtOnceIsToldWithItsLastLine) {
  const std::string d = dir.string();
  // Only standard error is listened to, and its last line wins over "starting" before it. A last
  // line without a line break counts too, and output on standard output adds nothing to the
  // sentence. The script that kills itself has a signal to report in place of an exit status.
  struct Case {
    std::string body;
    std::string sentence;
  } cases[] = {
      {"echo 'starting' >&2\necho 'Error: listen tcp 127.0.0.1:11434: bind: address already in use' >&2\nexit 1\n",
       "Ollama stopped as soon as it started (exit status 1): Error: listen tcp 127.0.0.1:11434: bind: address already "
       "in use."},
      {"printf 'half a line' >&2\nkill -9 $$\n", "Ollama stopped as soon as it started (ended by signal 9): half a line."},
      {"echo 'to standard output only'\nexit 3\n", "Ollama stopped as soon as it started (exit status 3)."},
  };
  for (const auto& c : cases) {
    // Replaces the script of the case before, which has ended by now since its failure was
    // reported.
    script(c.body);
    OllamaStarts starts;
    starts.watch = std::chrono::seconds(120);
    auto r = ollama_start(*launcher, starts, d);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().message, c.sentence);
  }
}

// One that keeps running goes on detached: what it writes after the watch
// goes nowhere and does not end it, and no second one is started meanwhile.
TEST_F(RealOllama, OneThatKeepsRunningGoesOnDetached) {
  const std::string d = dir.string();
  // Each run adds its arguments to "starts", marks itself with "running" and then waits for "go",
  // or for the folder to vanish so that no stray process stays behind. It writes "survived" only
  // after two more lines to standard error, so that file proves those writes did not kill it.
  // Removing "go" makes the next run wait again.
  script("echo \"$@\" >> '" + d + "/starts'\n: > '" + d + "/running'\necho 'Listening on 127.0.0.1:11434' >&2\n"
         "while [ ! -e '" + d + "/go' ] && [ -d '" + d + "' ]; do sleep 0.05; done\n"
         "echo 'a later log line' >&2\necho 'and another' >&2\n"
         "echo survived > '" + d + "/survived'\nrm -f '" + d + "/running' '" + d + "/go'\n");
  OllamaStarts starts;
  // Short, since the script does not end by itself: the watch has to run out before the start
  // counts as a success.
  starts.watch = std::chrono::milliseconds(200);
  auto r = ollama_start(*launcher, starts, d);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r.value());
  // The script writes "starts" before "running", so from here on the first run's line is certain
  // to be there.
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(dir / "running"); }));
  ASSERT_TRUE(ollama_start(*launcher, starts, d).value());  // the first still runs
  // One line only: the second call answered true without running the script again.
  EXPECT_EQ(read("starts"), "serve\n");

  std::ofstream(dir / "go") << "";
  // Polled for its contents, not just its existence, because the shell creates the file before it
  // writes to it.
  ASSERT_TRUE(test::eventually([&] { return read("survived") == "survived\n"; }));
  // "survived" is written before the script exits, so the flag may lag behind it. A start asked
  // for too early would find the first one still running and do nothing.
  ASSERT_TRUE(test::eventually([&] { return !starts.running || !*starts.running; }));
  ASSERT_TRUE(ollama_start(*launcher, starts, d).value());  // it ended: this starts another
  // The new run adds its line in its own time, so this is polled as well. It is left waiting for
  // "go", which TearDown gives it.
  ASSERT_TRUE(test::eventually([&] { return read("starts") == "serve\nserve\n"; }));
}

// Wraps the list the way the settings hold it, under tools.approvedApps. The list is captured by
// value, so the reader does not depend on the caller's copy.
SettingsReader settings_with(json apps) {
  return [apps] { return Result<json>(json{{"tools", {{"approvedApps", apps}}}}); };
}

TEST(ApprovedApps, RefusalsInTheirOrder) {
  FakeLauncher l;
  l.add_program("/usr/bin/editor");
  l.files["/home/u/run.sh"] = FileKind::Regular;  // on the list but not executable
  l.add_program("/usr/bin/other");                // exists, not on the list
  // The last entry has no path. It must be passed over without spoiling the list for the others.
  auto apps = settings_with(json::array({{{"name", "Editor"}, {"path", "/usr/bin/editor"}},
                                         {{"name", "Script"}, {"path", "/home/u/run.sh"}},
                                         {{"name", "Gone"}, {"path", "/opt/gone/app.desktop"}},
                                         {{"name", "Broken"}}}));
  // Being on the list is checked before the file itself: /usr/bin/other could be started but is
  // refused as not approved. An approved path is then refused if nothing is there, or if it is
  // neither a program nor a desktop entry.
  struct Case {
    const char* path;
    const char* error;  // empty: opened
  } cases[] = {
      {"/usr/bin/editor", ""},
      {"/usr/bin/other", "That app isn't in your approved list."},
      {" /usr/bin/editor", "That app isn't in your approved list."},  // used exactly as it arrives
      {"/home/u/run.sh", "Only .exe or shortcut (.lnk) files can be approved."},
      {"/opt/gone/app.desktop", "The approved app was not found at its saved location."},
  };
  for (const auto& c : cases) {
    auto r = launch_approved_app(l, apps, c.path);
    // Looks at the first character: an empty text marks the case that must succeed.
    if (*c.error) {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error().message, c.error) << c.path;
    } else {
      EXPECT_TRUE(r.ok()) << c.path << ": " << r.error().message;
    }
  }
  // Counted over all five cases, so a refusal that had started something anyway would show here.
  // The approved program gets no arguments.
  ASSERT_EQ(l.started.size(), 1u);
  EXPECT_EQ(l.started[0].first, "/usr/bin/editor");
  EXPECT_TRUE(l.started[0].second.empty());
}

// On a case-sensitive system a path in another case is another file: the
// approved entry's own path is what runs.
TEST(ApprovedApps, TheStoredPathRunsWhateverCaseTheRequestUses) {
  // Case is ignored when a request is matched with the list, but what runs is the stored spelling.
  // Both files exist in each case, so running the requested one would succeed and give the wrong
  // path.
  struct Case {
    const char* stored;
    const char* requested;
    const char* ran;
  } cases[] = {
      {"/home/u/bin/tool", "/home/u/BIN/tool", "/home/u/bin/tool"},
      {"/home/u/BIN/Tool", "/home/u/bin/tool", "/home/u/BIN/Tool"},
      {"/usr/share/applications/Gedit.desktop", "/usr/share/applications/gedit.desktop",
       "/usr/share/applications/Gedit.desktop"},
  };
  for (const auto& c : cases) {
    FakeLauncher l;
    l.add_program(c.stored);
    l.add_program(c.requested);  // a different file of the same name in another case
    auto r = launch_approved_app(l, settings_with(json::array({{{"name", "Tool"}, {"path", c.stored}}})), c.requested);
    ASSERT_TRUE(r.ok()) << c.requested << ": " << r.error().message;
    // Programs are recorded in `started` and desktop entries in `opened`; whichever was used must
    // hold exactly one path.
    const auto ran = l.started.empty() ? l.opened : std::vector<std::string>{l.started.at(0).first};
    EXPECT_EQ(ran, std::vector<std::string>{c.ran}) << c.requested;
  }
}

TEST(ApprovedApps, DesktopEntriesOpenThroughTheDesktop) {
  FakeLauncher l;
  // A plain file without execute permission is enough for a desktop entry, which is handed to the
  // desktop and not run as a program.
  l.files["/usr/share/applications/gedit.desktop"] = FileKind::Regular;
  auto r = launch_approved_app(l, settings_with(json::array({{{"path", "/usr/share/applications/gedit.desktop"}}})),
                               "/usr/share/applications/gedit.desktop");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(l.opened, (std::vector<std::string>{"/usr/share/applications/gedit.desktop"}));
  EXPECT_TRUE(l.started.empty());
}

TEST(ApprovedApps, AChosenAppGoesByItsDesktopEntrysName) {
  FakeLauncher l;
  l.entry_names["/usr/share/applications/org.gnome.Calculator.desktop"] = "Calculator";
  // The ending .desktop is recognised in any case and cut from the fallback name. A program goes
  // by the last part of its path.
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/share/applications/org.gnome.Calculator.desktop", "Calculator"},
      {"/home/u/.local/share/applications/broken.DESKTOP", "broken"},  // no readable entry: its file name
      {"/usr/bin/gnome-calculator", "gnome-calculator"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(app_display_name(l, path), name) << path;
}

TEST(ApprovedApps, TheRealLauncherReadsAnEntrysName) {
  const auto dir = std::filesystem::temp_directory_path() / ("mavo-entry-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto entry = dir / "calc.desktop";
  // The temporary stream is closed here, so the launcher reads a complete entry.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Calculator\nExec=/bin/true\n";
  auto launcher = platform::make_launcher();
  EXPECT_EQ(app_display_name(*launcher, entry.string()), "Calculator");
  std::filesystem::remove_all(dir);
}

TEST(ApprovedApps, MalformedSettingsAndStoreErrors) {
  FakeLauncher l;
  l.add_program("/usr/bin/editor");
  // Settings of the wrong shape at any level, from null to a text where the list belongs, count as
  // a list with nothing approved. They give the ordinary refusal and no error of their own.
  for (json bad : {json(nullptr), json("x"), json::object(), json{{"tools", {{"approvedApps", "no"}}}}}) {
    auto r = launch_approved_app(l, [bad] { return Result<json>(bad); }, "/usr/bin/editor");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "That app isn't in your approved list.");
  }
  // An error from the reader is passed on word for word; turning it into the refusal above would
  // tell the user that the app was never approved.
  auto r = launch_approved_app(l, [] { return Result<json>(fail("The settings file can't be read.")); }, "/usr/bin/editor");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "The settings file can't be read.");
  EXPECT_TRUE(l.started.empty());
}

// The app's own store as the host reads it: a damaged file that cannot be set
// aside is the store's error, never an empty approved list.
TEST(ApprovedApps, TheStoresOwnErrorWhenItsFileCannotBeRead) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("mavo-launch-store-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Cut off after "tools", so the file exists but does not parse.
  std::ofstream(dir / "settings.json") << R"({"settings": {"tools": )";
  const std::time_t when = 1767322800;  // every name the damaged file could move to is taken
  std::tm local{};
  // The damaged copy's name carries local time, so the stamp is worked out in the machine's own
  // time zone instead of being written down.
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // The first name has no number and the others run from -2 to -9, which leaves the store none to
  // move the file to.
  for (int n = 1; n <= 9; ++n)
    std::ofstream(dir / ("settings.json.damaged-" + std::string(stamp) + (n == 1 ? "" : "-" + std::to_string(n)))) << "x";

  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app(desktop, config);
  // The store gets the same fixed clock, or its stamp would differ from the names taken above and
  // the file could be set aside. It has to be managed before the reader below asks the app for it.
  app.states().manage(std::make_shared<StoreState>(dir, [when] { return when; }));
  FakeLauncher l;
  l.add_program("/usr/bin/editor");
  auto r = launch_approved_app(l, store_settings_reader(app), "/usr/bin/editor");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "The settings file settings.json is damaged and could not be read.");
  EXPECT_TRUE(l.started.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mavo
