#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "plugins/store.h"
#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class StoreTest : public PluginsTest {
 protected:
  std::uint64_t load(const std::string& window) {
    auto a = call(window, "plugin:store|load", {{"path", "settings.json"}});
    EXPECT_EQ(a.status, 200) << a.text;
    return a.value.get<std::uint64_t>();
  }
  std::filesystem::path file() { return temp.path() / "data/app.mavo.companion/settings.json"; }
};

TEST_F(StoreTest, RoundTripWritesOneObjectWithTwoSpaceIndent) {
  auto rid = load("panel");
  EXPECT_EQ(call("panel", "plugin:store|get", {{"rid", rid}, {"key", "settings"}}).value, json::parse("[null,false]"));
  json settings = {{"tools", {{"approvedApps", {"/usr/bin/gedit"}}}}};
  EXPECT_EQ(call("panel", "plugin:store|set", {{"rid", rid}, {"key", "settings"}, {"value", settings}}).status, 200);
  EXPECT_EQ(call("panel", "plugin:store|save", {{"rid", rid}}).status, 200);

  EXPECT_EQ(read_file(file()), json({{"settings", settings}}).dump(2));
  EXPECT_EQ(call("panel", "plugin:store|get", {{"rid", rid}, {"key", "settings"}}).value, json::array({settings, true}));
  // The host reads what the pages wrote, from the same instance.
  EXPECT_EQ(app->states().get<StoreState>()->value_at("/settings/tools/approvedApps"), json({"/usr/bin/gedit"}));
  EXPECT_TRUE(app->states().get<StoreState>()->value_at("/settings/nothing/here").is_null());
}

TEST_F(StoreTest, ChangeReachesEveryPageThatLoadedTheFileTheWriterToo) {
  auto companion = load("companion");
  load("panel");
  call("companion", "plugin:store|set", {{"rid", companion}, {"key", "settings"}, {"value", {{"a", 1}}}});
  json change = {{"path", "settings.json"}, {"key", "settings"}, {"value", {{"a", 1}}}, {"exists", true}};
  EXPECT_EQ(events("companion", "plugin:store://change"), std::vector<json>{change});
  EXPECT_EQ(events("panel", "plugin:store://change"), std::vector<json>{change});

  EXPECT_EQ(call("companion", "plugin:store|delete", {{"rid", companion}, {"key", "settings"}}).value, true);
  json removed = {{"path", "settings.json"}, {"key", "settings"}, {"value", nullptr}, {"exists", false}};
  EXPECT_EQ(events("panel", "plugin:store://change").back(), removed);
}

TEST_F(StoreTest, AFileNotLoadedByAPageTellsItNothing) {
  auto panel = load("panel");
  call("panel", "plugin:store|set", {{"rid", panel}, {"key", "k"}, {"value", 1}});
  EXPECT_TRUE(events("companion", "plugin:store://change").empty());
}

TEST_F(StoreTest, OnlyTheSettingsFileOpensAndTheFolderIsOurs) {
  for (const char* path : {"../settings.json", "/tmp/settings.json", "other.json", "settings.json/.."}) {
    auto a = call("panel", "plugin:store|load", {{"path", path}});
    EXPECT_EQ(a.status, 403) << path;
    EXPECT_EQ(a.text, "Only the settings file settings.json can be opened.");
  }
  EXPECT_EQ(call("panel", "plugin:store|get", {{"rid", 99}, {"key", "settings"}}).status, 400);
}

TEST_F(StoreTest, AnExistingFileIsRead) {
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"settings": {"x": 2}})";
  auto rid = load("companion");
  EXPECT_EQ(call("companion", "plugin:store|get", {{"rid", rid}, {"key", "settings"}}).value,
            json::parse(R"([{"x":2},true])"));
}

TEST_F(StoreTest, DamagedFileFailsTheLoadAndStaysOnDisk) {
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"settings": {"x": )";
  auto a = call("companion", "plugin:store|load", {{"path", "settings.json"}});
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.text, "The settings file settings.json is damaged and could not be read.");
  EXPECT_EQ(read_file(file()), R"({"settings": {"x": )");
}

// A writer killed in the middle of its write (here by the file size limit)
// leaves the previous file whole.
TEST(AtomicWrite, InterruptedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  auto path = dir.path() / "settings.json";
  ASSERT_TRUE(write_atomically(path, "{\n  \"old\": true\n}").ok());
  std::string big(1 << 20, 'x');
  pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    write_atomically(path, "{\"new\": \"" + big + "\"}");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(read_file(path), "{\n  \"old\": true\n}");
}

}  // namespace
}  // namespace mavo::test
