// Which Ollama is started and which approved apps may be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/launch.h"
#include "platform/fake/fake_launcher.h"

namespace mavo {
namespace {

using platform::FileKind;
using platform::fake::FakeLauncher;

TEST(OllamaStart, SearchesAbsolutePathEntriesThenTheUsualFolders) {
  // Traced: "relative/bin" and the empty entry are dropped, "/usr/bin/" loses its slash, and the
  // second "/home/u/bin" is a duplicate. The fixed folders follow the PATH ones.
  EXPECT_EQ(ollama_folders("/home/u/bin:relative/bin::/usr/bin/:/home/u/bin"),
            (std::vector<std::string>{"/home/u/bin", "/usr/bin", "/usr/local/bin", "/opt/ollama/bin"}));
}

TEST(OllamaStart, StartsTheFirstRegularExecutableWithServe) {
  FakeLauncher l;
  l.files["/a/ollama"] = FileKind::Other;  // a folder of that name does not count
  l.files["/b/ollama"] = FileKind::Regular;  // not executable
  l.add_program("/c/ollama");
  l.add_program("/usr/local/bin/ollama");
  // /a and /b are passed over without an error, and /c wins over /usr/local/bin because PATH
  // folders come first.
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
  // Finding no program is a successful result holding false; an error is kept for a program that
  // was found but could not be started.
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());

  FakeLauncher broken;
  broken.add_program("/usr/bin/ollama");
  broken.spawn_error = "Permission denied";
  // The PATH is empty, so /usr/bin is searched here as one of the usual folders.
  auto e = ollama_start(broken, "");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "Couldn't start Ollama: Permission denied");
}

TEST(OllamaStart, RealDetachedStartOfAStandIn) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("mavo-ollama-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path out = dir / "args";
  {
    // The inner block closes the script before it is started: Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream script(dir / "ollama");
    script << "#!/bin/sh\necho \"$@\" > '" << out.string() << "'\n";
  }
  fs::permissions(dir / "ollama", fs::perms::owner_all);
  auto launcher = platform::make_launcher();
  // The folder is given as the PATH, which is searched first, so an Ollama installed on the
  // machine is not started instead.
  auto r = ollama_start(*launcher, dir.string());
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r.value());
  std::string args;
  // The start does not wait for the script, so its output is polled for, up to 200 times 20 ms
  // (about 4 s). The shell creates the file before echo writes to it, so an empty read means try
  // again.
  for (int i = 0; i < 200 && args.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(out);
    std::getline(in, args);
  }
  EXPECT_EQ(args, "serve");
  fs::remove_all(dir);
}

SettingsReader settings_with(json apps) {
  // The list is captured by value, since the reader is called after this function has returned.
  return [apps] { return Result<json>(json{{"tools", {{"approvedApps", apps}}}}); };
}

TEST(ApprovedApps, RefusalsInTheirOrder) {
  FakeLauncher l;
  l.add_program("/usr/bin/editor");
  l.files["/home/u/run.sh"] = FileKind::Regular;  // on the list but not executable
  l.add_program("/usr/bin/other");                // exists, not on the list
  // The last entry has no path: it must be skipped without spoiling the entries beside it.
  auto apps = settings_with(json::array({{{"name", "Editor"}, {"path", "/USR/bin/Editor"}},
                                         {{"name", "Script"}, {"path", "/home/u/run.sh"}},
                                         {{"name", "Gone"}, {"path", "/opt/gone/app.desktop"}},
                                         {{"name", "Broken"}}}));
  struct Case {
    const char* path;
    const char* error;  // empty: opened
  } cases[] = {
      {"/usr/bin/editor", ""},  // stored in another case
      {"/usr/bin/other", "That app isn't in your approved list."},
      {" /usr/bin/editor", "That app isn't in your approved list."},  // used exactly as it arrives
      {"/home/u/run.sh", "Only .exe or shortcut (.lnk) files can be approved."},
      {"/opt/gone/app.desktop", "The approved app was not found at its saved location."},
  };
  // The list is checked before the disk: /usr/bin/other is executable yet gets the list's refusal,
  // while the listed but absent .desktop path gets as far as "not found".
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
  // Matching ignores case, but what is started is the path as requested, not the stored
  // "/USR/bin/Editor".
  EXPECT_EQ(l.started[0].first, "/usr/bin/editor");
  EXPECT_TRUE(l.started[0].second.empty());
}

TEST(ApprovedApps, DesktopEntriesOpenThroughTheDesktop) {
  FakeLauncher l;
  // Regular but not executable: a desktop entry needs no execute permission, unlike run.sh above.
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
  // Null, a string, an object without "tools" and a list of the wrong type all count as an empty
  // list.
  for (json bad : {json(nullptr), json("x"), json::object(), json{{"tools", {{"approvedApps", "no"}}}}}) {
    auto r = launch_approved_app(l, [bad] { return Result<json>(bad); }, "/usr/bin/editor");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "That app isn't in your approved list.");
  }
  // A failed read keeps its own message, so it is not mistaken for an app that was never approved.
  auto r = launch_approved_app(l, [] { return Result<json>(fail("The settings file can't be read.")); }, "/usr/bin/editor");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "The settings file can't be read.");
  EXPECT_TRUE(l.started.empty());
}

}  // namespace
}  // namespace mavo
