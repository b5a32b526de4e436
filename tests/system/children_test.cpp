// What the programs she starts inherit: the model server, an approved app
// (a program or a desktop entry) and the handler of a link each get the
// standard streams only and the environment she was started with, less what
// was set for her own run. A stand-in notes its descriptors and environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_environment.h"
#include "platform/launcher.h"
#include "platform/opener.h"
#include "tests/support/eventually.h"

extern char** environ;

namespace mavo {
namespace {

namespace fs = std::filesystem;

constexpr char kOpenVar[] = "MAVO_TEST_OPEN_URI";

// Fixed as start-up fixes it, before anything of the run sets a variable:
// the launcher has set a variable for her run and named it; one more is set
// after the start.
[[maybe_unused]] const bool kFixed = [] {
  ::setenv("MAVO_TEST_AT_START", "kept", 1);
  ::setenv("MAVO_TEST_PAINTING", "1", 1);
  ::setenv(platform::kOwnVariables, "MAVO_TEST_PAINTING", 1);
  (void)platform::child_environment();
  ::setenv("MAVO_TEST_SET_SINCE", "hers", 1);
  // The run a test starts to open a link through GIO, whose handler is read
  // from the folders its environment names: opens it and ends.
  if (const char* uri = std::getenv(kOpenVar)) {
    auto opened = platform::make_opener()->open_uri(uri);
    std::_Exit(opened.ok() ? 0 : 1);
  }
  return true;
}();

struct Inherited {
  std::set<int> descriptors;  // beyond the standard streams
  std::map<std::string, std::string> env;
};

class Children : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("mavo-children-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // As WebKit opens its memory monitor's files: without close-on-exec.
    leaked = ::open((dir / "leaked").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(leaked, 3);
    stand_in = dir / "stand-in";
    const std::string at = "\"" + dir.string() + "\"";
    std::ofstream(stand_in) << "#!/bin/sh\n"
                            // Listed before any redirection of its own adds a descriptor.
                            << "exec > " << at << "/fds-$1\nls -l /proc/$$/fd\n"
                            << "env -0 > " << at << "/env-$1\n"
                            << ": > " << at << "/done-$1\n";
    fs::permissions(stand_in, fs::perms::owner_all);
  }
  void TearDown() override {
    ::close(leaked);
    fs::remove_all(dir);
  }

  // What the stand-in started with argument `name` noted, once it has.
  Inherited noted(const std::string& name) {
    Inherited got;
    EXPECT_TRUE(test::eventually([&] { return fs::exists(dir / ("done-" + name)); })) << name << " never ran";
    // "lr-x------ 1 u u 64 Dec 18 03:38 3 -> /path", one a descriptor.
    std::ifstream fds(dir / ("fds-" + name));
    for (std::string line; std::getline(fds, line);) {
      const auto arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      const auto space = line.rfind(' ', arrow - 1);
      const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
      // The shell keeps its script open: that one is its own.
      if (fd > 2 && line.substr(arrow + 4) != stand_in.string()) got.descriptors.insert(fd);
    }
    std::ifstream env(dir / ("env-" + name));
    for (std::string entry; std::getline(env, entry, '\0');)
      got.env[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    return got;
  }

  void expect_only_what_is_theirs(const std::string& name) {
    SCOPED_TRACE(name);
    const Inherited got = noted(name);
    EXPECT_TRUE(got.descriptors.empty()) << got.descriptors.size() << " descriptors beyond 0-2, the first "
                                         << (got.descriptors.empty() ? 0 : *got.descriptors.begin());
    EXPECT_EQ(got.env.count("MAVO_TEST_AT_START") ? got.env.at("MAVO_TEST_AT_START") : "", "kept");
    for (const char* hers : {"MAVO_TEST_SET_SINCE", "MAVO_TEST_PAINTING", platform::kOwnVariables})
      EXPECT_EQ(got.env.count(hers), 0u) << hers;
  }

  fs::path dir, stand_in;
  int leaked = -1;
  std::unique_ptr<platform::Launcher> launcher = platform::make_launcher();
};

TEST_F(Children, AProgramStartedDetachedOrWatchedGetsOnlyWhatIsItsOwn) {
  ASSERT_TRUE(launcher->spawn_detached(stand_in.string(), {"detached"}).ok());
  expect_only_what_is_theirs("detached");
  auto watched = launcher->spawn_watched(stand_in.string(), {"watched"}, std::chrono::seconds(60));
  ASSERT_TRUE(watched.ok()) << watched.error().message;
  expect_only_what_is_theirs("watched");
}

TEST_F(Children, ADesktopEntryOpenedGetsOnlyWhatIsItsOwn) {
  const fs::path entry = dir / "app.desktop";
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" << stand_in.string() << " entry\n";
  auto opened = launcher->open_desktop_entry(entry.string());
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  expect_only_what_is_theirs("entry");
}

// A run of this program opens a link, with the stand-in as the user's browser.
TEST_F(Children, TheHandlerOfALinkGetsOnlyWhatIsItsOwn) {
  fs::create_directories(dir / "data/applications");
  fs::create_directories(dir / "config");
  std::ofstream(dir / "data/applications/stand-in-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" << stand_in.string()
      << " link %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(dir / "config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kOpenVar, "https://example.org/", 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    // The new run's start sees these as they were at this one's.
    ::setenv(platform::kOwnVariables, "MAVO_TEST_PAINTING", 1);
    ::unsetenv("MAVO_TEST_SET_SINCE");
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    ::execv(self, argv);
    std::_Exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the link was not opened: status " << status;
  const Inherited got = noted("link");
  EXPECT_TRUE(got.descriptors.empty()) << got.descriptors.size() << " descriptors beyond 0-2";
  EXPECT_EQ(got.env.count("MAVO_TEST_AT_START") ? got.env.at("MAVO_TEST_AT_START") : "", "kept");
  for (const char* hers : {"MAVO_TEST_SET_SINCE", "MAVO_TEST_PAINTING", platform::kOwnVariables})
    EXPECT_EQ(got.env.count(hers), 0u) << hers;
}

// What a child gets of an environment, as start-up records it.
TEST(ChildEnvironment, LeavesOutWhatWasSetForHerRunAndHerOwnStartNotice) {
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> kept;
  } cases[] = {
      {{"PATH=/usr/bin", "MAVO_GL_RENDERER=llvmpipe", "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1",
        "MAVO_OWN_VARIABLES=MAVO_GL_RENDERER WEBKIT_SKIA_ENABLE_CPU_RENDERING", "HOME=/home/u"},
       {"PATH=/usr/bin", "HOME=/home/u"}},
      // Set by the user, not by her launcher: theirs to pass on.
      {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING=0", "MAVO_GL_RENDERER=bench"},
       {"WEBKIT_SKIA_ENABLE_CPU_RENDERING=0", "MAVO_GL_RENDERER=bench"}},
      {{"MAVO_OWN_VARIABLES=  MAVO_GL_RENDERER  ", "MAVO_GL_RENDERER=x", "MAVO_GL_RENDERER_X=y"}, {"MAVO_GL_RENDERER_X=y"}},
      {{"MAVO_OWN_VARIABLES=", "A=1"}, {"A=1"}},
      {{"DESKTOP_STARTUP_ID=mavo-123_TIME0", "XDG_ACTIVATION_TOKEN=t", "DISPLAY=:1", "EMPTY="}, {"DISPLAY=:1", "EMPTY="}},
      {{"NOT_AN_ENTRY", "B=x=y"}, {"B=x=y"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<char*> env;
    for (const auto& e : c.env) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    EXPECT_EQ(platform::environment_for_children(env.data()), c.kept) << (c.env.empty() ? "" : c.env[0]);
  }
}

}  // namespace
}  // namespace mavo
