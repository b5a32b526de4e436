// Which Ollama is started and which approved apps may be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "system/launch.h"
#include "platform/fake/fake_launcher.h"
#include "platform/fake/fake_desktop.h"
#include "plugins/store.h"
#include "shell/app.h"

namespace mavo {
namespace {

using platform::FileKind;
using platform::fake::FakeLauncher;

TEST(OllamaStart, SearchesAbsolutePathEntriesThenTheUsualFolders) {
  EXPECT_EQ(ollama_folders("/home/u/bin:relative/bin::/usr/bin/:/home/u/bin"),
            (std::vector<std::string>{"/home/u/bin", "/usr/bin", "/usr/local/bin", "/opt/ollama/bin"}));
}

TEST(OllamaStart, StartsTheFirstRegularExecutableWithServe) {
  FakeLauncher l;
  l.files["/a/ollama"] = FileKind::Other;  // a folder of that name does not count
  l.files["/b/ollama"] = FileKind::Regular;  // not executable
  l.add_program("/c/ollama");
  l.add_program("/usr/local/bin/ollama");
  auto r = ollama_start(l, "/a:/b:/c");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value());
  ASSERT_EQ(l.started.size(), 1u);
  EXPECT_EQ(l.started[0].first, "/c/ollama");
  EXPECT_EQ(l.started[0].second, (std::vector<std::string>{"serve"}));
}

TEST(OllamaStart, NothingFoundIsFalseAndAFailedStartIsAnError) {
  FakeLauncher none;
  auto r = ollama_start(none, "/nowhere");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());

  FakeLauncher broken;
  broken.add_program("/usr/bin/ollama");
  broken.spawn_error = "Permission denied";
  auto e = ollama_start(broken, "");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "Couldn't start Ollama: Permission denied");
}

TEST(OllamaStart, LookingOnlyTellsWhetherOneIsThereAndStartsNothing) {
  FakeLauncher installed;
  installed.files["/a/ollama"] = FileKind::Regular;  // not executable
  installed.add_program("/usr/bin/ollama");
  auto found = ollama_start(installed, "/a", true);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found.value());
  EXPECT_TRUE(installed.started.empty());

  FakeLauncher none;
  none.files["/a/ollama"] = FileKind::Other;
  auto missing = ollama_start(none, "/a", true);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());
}

TEST(OllamaStart, RealDetachedStartOfAStandIn) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("mavo-ollama-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path out = dir / "args";
  {
    std::ofstream script(dir / "ollama");
    script << "#!/bin/sh\necho \"$@\" > '" << out.string() << "'\n";
  }
  fs::permissions(dir / "ollama", fs::perms::owner_all);
  auto launcher = platform::make_launcher();
  auto r = ollama_start(*launcher, dir.string());
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r.value());
  std::string args;
  for (int i = 0; i < 3000 && args.empty(); ++i) {  // up to a minute, for a loaded machine
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(out);
    std::getline(in, args);
  }
  EXPECT_EQ(args, "serve");
  fs::remove_all(dir);
}

SettingsReader settings_with(json apps) {
  return [apps] { return Result<json>(json{{"tools", {{"approvedApps", apps}}}}); };
}

TEST(ApprovedApps, RefusalsInTheirOrder) {
  FakeLauncher l;
  l.add_program("/usr/bin/editor");
  l.files["/home/u/run.sh"] = FileKind::Regular;  // on the list but not executable
  l.add_program("/usr/bin/other");                // exists, not on the list
  auto apps = settings_with(json::array({{{"name", "Editor"}, {"path", "/usr/bin/editor"}},
                                         {{"name", "Script"}, {"path", "/home/u/run.sh"}},
                                         {{"name", "Gone"}, {"path", "/opt/gone/app.desktop"}},
                                         {{"name", "Broken"}}}));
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
    if (*c.error) {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error().message, c.error) << c.path;
    } else {
      EXPECT_TRUE(r.ok()) << c.path << ": " << r.error().message;
    }
  }
  ASSERT_EQ(l.started.size(), 1u);
  EXPECT_EQ(l.started[0].first, "/usr/bin/editor");
  EXPECT_TRUE(l.started[0].second.empty());
}

// On a case-sensitive system a path in another case is another file: the
// approved entry's own path is what runs.
TEST(ApprovedApps, TheStoredPathRunsWhateverCaseTheRequestUses) {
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
    const auto ran = l.started.empty() ? l.opened : std::vector<std::string>{l.started.at(0).first};
    EXPECT_EQ(ran, std::vector<std::string>{c.ran}) << c.requested;
  }
}

TEST(ApprovedApps, DesktopEntriesOpenThroughTheDesktop) {
  FakeLauncher l;
  l.files["/usr/share/applications/gedit.desktop"] = FileKind::Regular;
  auto r = launch_approved_app(l, settings_with(json::array({{{"path", "/usr/share/applications/gedit.desktop"}}})),
                               "/usr/share/applications/gedit.desktop");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(l.opened, (std::vector<std::string>{"/usr/share/applications/gedit.desktop"}));
  EXPECT_TRUE(l.started.empty());
}

TEST(ApprovedApps, MalformedSettingsAndStoreErrors) {
  FakeLauncher l;
  l.add_program("/usr/bin/editor");
  for (json bad : {json(nullptr), json("x"), json::object(), json{{"tools", {{"approvedApps", "no"}}}}}) {
    auto r = launch_approved_app(l, [bad] { return Result<json>(bad); }, "/usr/bin/editor");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "That app isn't in your approved list.");
  }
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
  std::ofstream(dir / "settings.json") << R"({"settings": {"tools": )";
  const std::time_t when = 1767322800;  // every name the damaged file could move to is taken
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1; n <= 9; ++n)
    std::ofstream(dir / ("settings.json.damaged-" + std::string(stamp) + (n == 1 ? "" : "-" + std::to_string(n)))) << "x";

  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app(desktop, config);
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
