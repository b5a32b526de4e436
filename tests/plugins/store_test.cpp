/*
 * Checks the settings store from two sides: through the bridge, as a page calls it, and directly
 * on StoreState, write_failure and write_atomically. The StoreTest cases load the file first and
 * hand the returned rid to get, set, delete and save, which take that id and not a path. The
 * DamagedStore and StoreSave cases mostly prepare a temporary folder, run a store on it, then
 * compare the answers and the files left on disk. The AtomicWrite cases fork a child that a file
 * size limit kills in mid-write, so that the parent can look at what an interrupted save leaves
 * behind.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>

#include "plugins/store.h"
#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

// Returns the whole file as text. A file that cannot be opened gives an empty string, so a missing
// file and an empty one look alike to the caller.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class StoreTest : public PluginsTest {
 protected:
  // Loads the settings file for a window and returns the rid that its later calls must pass. The
  // status check does not stop the test: after a refused load the value is null, and converting it
  // throws, which fails the test at this point.
  std::uint64_t load(const std::string& window) {
    auto a = call(window, "plugin:store|load", {{"path", "settings.json"}});
    EXPECT_EQ(a.status, 200) << a.text;
    return a.value.get<std::uint64_t>();
  }
  // The fixture points XDG_DATA_HOME at the data folder below temp, so this path lies inside the
  // temporary folder and goes away with it.
  std::filesystem::path file() { return temp.path() / "data/app.mavo.companion/settings.json"; }
};

TEST_F(StoreTest, RoundTripWritesOneObjectWithTwoSpaceIndent) {
  auto rid = load("panel");
  // The answer is a pair of value and existence. The flag lets a page tell a key that was never
  // set from one that holds null.
  EXPECT_EQ(call("panel", "plugin:store|get", {{"rid", rid}, {"key", "settings"}}).value, json::parse("[null,false]"));
  // A braced list made only of pairs that start with a string becomes an object; the innermost
  // braces hold a single string and become an array of one.
  json settings = {{"tools", {{"approvedApps", {"/usr/bin/gedit"}}}}};
  EXPECT_EQ(call("panel", "plugin:store|set", {{"rid", rid}, {"key", "settings"}, {"value", settings}}).status, 200);
  EXPECT_EQ(call("panel", "plugin:store|save", {{"rid", rid}}).status, 200);

  // The text on disk must match dump(2) byte for byte, so even a final newline would fail here.
  EXPECT_EQ(read_file(file()), json({{"settings", settings}}).dump(2));
  EXPECT_EQ(call("panel", "plugin:store|get", {{"rid", rid}, {"key", "settings"}}).value, json::array({settings, true}));
  // The host reads what the pages wrote, from the same instance.
  EXPECT_EQ(app->states().get<StoreState>()->value_at("/settings/tools/approvedApps").value(), json({"/usr/bin/gedit"}));
  // A pointer whose last two steps do not exist is a success that holds null, not an error.
  EXPECT_TRUE(app->states().get<StoreState>()->value_at("/settings/nothing/here").value().is_null());
}

TEST_F(StoreTest, ChangeReachesEveryPageThatLoadedTheFileTheWriterToo) {
  auto companion = load("companion");
  load("panel");
  call("companion", "plugin:store|set", {{"rid", companion}, {"key", "settings"}, {"value", {{"a", 1}}}});
  json change = {{"path", "settings.json"}, {"key", "settings"}, {"value", {{"a", 1}}}, {"exists", true}};
  // The whole list is compared, so a second notice to the writer would fail just as a missing one
  // would.
  EXPECT_EQ(events("companion", "plugin:store://change"), std::vector<json>{change});
  EXPECT_EQ(events("panel", "plugin:store://change"), std::vector<json>{change});

  EXPECT_EQ(call("companion", "plugin:store|delete", {{"rid", companion}, {"key", "settings"}}).value, true);
  // A removal is told as a null value with exists false; the flag is what sets it apart from a key
  // set to null.
  json removed = {{"path", "settings.json"}, {"key", "settings"}, {"value", nullptr}, {"exists", false}};
  // events() itself clears nothing, so the earlier change may still be listed. The delete is the
  // latest event, hence back().
  EXPECT_EQ(events("panel", "plugin:store://change").back(), removed);
}

TEST_F(StoreTest, AFileNotLoadedByAPageTellsItNothing) {
  // The companion window exists in the fixture but makes no load here, so its empty list comes
  // from that and not from a missing window.
  auto panel = load("panel");
  call("panel", "plugin:store|set", {{"rid", panel}, {"key", "k"}, {"value", 1}});
  EXPECT_TRUE(events("companion", "plugin:store://change").empty());
}

TEST_F(StoreTest, OnlyTheSettingsFileOpensAndTheFolderIsOurs) {
  // The four rows go up a folder, give an absolute path, name another file, and start with the
  // right name but lead back to the folder. All get the same status and the same sentence.
  for (const char* path : {"../settings.json", "/tmp/settings.json", "other.json", "settings.json/.."}) {
    auto a = call("panel", "plugin:store|load", {{"path", path}});
    EXPECT_EQ(a.status, 403) << path;
    EXPECT_EQ(a.text, "Only the settings file settings.json can be opened.");
  }
  // Every load above was refused, so 99 is an id that nobody was given. An unknown id is a 400,
  // apart from the 403 for a path.
  EXPECT_EQ(call("panel", "plugin:store|get", {{"rid", 99}, {"key", "settings"}}).status, 400);
}

TEST_F(StoreTest, AnExistingFileIsRead) {
  // An ofstream does not make missing folders, so the parent must exist before the file can be
  // written.
  std::filesystem::create_directories(file().parent_path());
  // The unnamed stream is closed at the end of the statement, so the text is on disk before load
  // reads it.
  std::ofstream(file()) << R"({"settings": {"x": 2}})";
  auto rid = load("companion");
  EXPECT_EQ(call("companion", "plugin:store|get", {{"rid", rid}, {"key", "settings"}}).value,
            json::parse(R"([{"x":2},true])"));
}

// A damaged file is kept beside the new one, the store starts empty (the pages
// then use their defaults) and the user is told once where the old file is.
TEST(DamagedStore, IsSetAsideAndTheStoreStartsEmpty) {
  // The kept name carries the local time. The expected stamp is therefore built from the same
  // instant that the store's clock returns, as a date written out here would hold in one time zone
  // only.
  const std::time_t when = 1767322800;
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string kept_name = std::string("settings.json.damaged-") + stamp;
  // One way to damage the settings file. The function gets the full path of settings.json, not its
  // folder, and must leave something at that path; what names the row when a check fails.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
  } cases[] = {
      {"truncated", [](const auto& f) { std::ofstream(f) << R"({"settings": {"x": )"; }},
      {"not JSON", [](const auto& f) { std::ofstream(f) << "settings = yes"; }},
      {"empty", [](const auto& f) { std::ofstream{f}; }},
      {"a top-level list", [](const auto& f) { std::ofstream(f) << R"([{"settings": {}}])"; }},
      {"nested far too deep", [](const auto& f) { std::ofstream(f) << std::string(100000, '[') + std::string(100000, ']'); }},
      {"a folder", [](const auto& f) { std::filesystem::create_directories(f / "inside"); }},
      // Valid JSON, but not settings Mavo wrote: read as they are, the pages
      // would drop the user into the setup wizard without a word.
      {"settings of the wrong kinds",
       [](const auto& f) { std::ofstream(f) << R"({"settings": {"version": "two", "onboardingComplete": "yes"}})"; }},
      {"a flag of the wrong kind", [](const auto& f) { std::ofstream(f) << R"({"settings": {"onboardingComplete": 1}})"; }},
      {"a section of the wrong kind",
       [](const auto& f) { std::ofstream(f) << R"({"settings": {"onboardingComplete": true, "ai": ["ollama"]}})"; }},
      {"settings that are no object", [](const auto& f) { std::ofstream(f) << R"({"settings": "all defaults"})"; }},
      {"settings that are null", [](const auto& f) { std::ofstream(f) << R"({"settings": null})"; }},
      // Well formed, and far larger than any settings Mavo writes: not parsed at all.
      {"far too large",
       [](const auto& f) {
         // The JSON around the text takes 57 bytes, so the file ends up 57 bytes over
         // kMaxFileBytes.
         std::ofstream(f) << R"({"settings": {"personality": {"customInstructions": ")"
                          << std::string(StoreState::kMaxFileBytes, 'a') << R"("}}})";
       }},
  };
  for (const auto& c : cases) {
    // All rows use the same second and so expect the same kept name. A new folder for each row
    // keeps them from clashing.
    TempDir dir;
    const auto f = dir.path() / "settings.json";
    c.damage(f);
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(f, ec);
    // Must be taken before the load, which moves the damaged file away. A folder has no text to
    // compare, so that row is checked by its inner folder instead.
    const std::string before = folder ? "" : read_file(f);

    StoreState store(dir.path(), [when] { return when; });
    auto rid = store.load("companion");
    // Damage is no failure of load: it returns a usable id, and damaged_notice carries the news.
    ASSERT_TRUE(rid.ok()) << c.what << ": " << rid.error().message;
    EXPECT_EQ(store.get(*rid, "settings").value(), std::pair(json(), false)) << c.what;
    const auto kept = dir.path() / kept_name;
    EXPECT_EQ(store.damaged_notice(),
              "Mavo's settings file was damaged, so Mavo started with its default settings. The old file was kept as " +
                  kept.string() + ".")
        << c.what;
    // The inner folder shows that the old one was moved with its contents, not replaced by an
    // empty one.
    if (folder) EXPECT_TRUE(std::filesystem::is_directory(kept / "inside")) << c.what;
    else EXPECT_EQ(read_file(kept), before) << c.what;

    // The next save writes a fresh file and leaves the kept one alone.
    ASSERT_TRUE(store.set(*rid, "settings", {{"x", 1}}).ok());
    // A file cannot be renamed onto a folder, so in the folder row this save also shows that the
    // load had freed the name.
    ASSERT_TRUE(store.save(*rid).ok()) << c.what;
    EXPECT_EQ(read_file(f), json({{"settings", {{"x", 1}}}}).dump(2)) << c.what;
    EXPECT_TRUE(std::filesystem::exists(kept)) << c.what;
  }
}

// The kept name is only precise to the second. A fixed clock makes two damaged files claim the
// same name, and the text of both must survive.
TEST(DamagedStore, AnEarlierKeptFileIsNeverReplaced) {
  TempDir dir;
  const auto f = dir.path() / "settings.json";
  StoreState::Clock same_second = [] { return std::time_t{1767322800}; };
  std::ofstream(f) << "first damage";
  // The unnamed store is needed only for its load, which moves the first file aside and frees
  // settings.json for the second damaged text.
  ASSERT_TRUE(StoreState(dir.path(), same_second).load("panel").ok());
  std::ofstream(f) << "second damage";
  StoreState second(dir.path(), same_second);
  ASSERT_TRUE(second.load("panel").ok());
  // Contents are compared instead of names, and sorted because a directory is listed in no fixed
  // order. Two entries exactly: a lost file or an extra one would both show.
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) kept.push_back(read_file(e.path()));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first damage", "second damage"}));
  // The notice ends with the kept path and a full stop, so this finds the suffix -2 at the end of
  // the name. It proves that the second notice points to the second file.
  EXPECT_NE(second.damaged_notice()->find("-2."), std::string::npos) << *second.damaged_notice();
}

TEST(DamagedStore, ASoundOrMissingFileSaysNothing) {
  TempDir dir;
  StoreState missing(dir.path());
  EXPECT_TRUE(missing.load("panel").ok());
  EXPECT_FALSE(missing.damaged_notice().has_value());
  // Members left out, members the pages do not know and deeper values of
  // other kinds are the pages' to settle: the file is Mavo's.
  const std::string sound_files[] = {
      R"({"settings": {}})",
      R"({"other": 1})",
      R"({"settings": {"version": 1, "onboardingComplete": true, "ai": {"temperature": "warm"}, "later": "x"}})",
      R"({"settings": {"version": 2.5, "privacy": {}, "tools": {"approvedApps": 7}}})",
      R"({"settings": {"personality": {"customInstructions": ")" + std::string(StoreState::kMaxFileBytes - 100, 'a') +
          R"("}}})",
  };
  for (const auto& text : sound_files) {
    // The rows share one folder. Truncating replaces the text of the row before, and a new store
    // for each row reads it afresh.
    std::ofstream(dir.path() / "settings.json", std::ios::trunc) << text;
    StoreState sound(dir.path());
    auto rid = sound.load("panel");
    ASSERT_TRUE(rid.ok());
    EXPECT_FALSE(sound.damaged_notice().has_value()) << text.substr(0, 100);
    // For the row without a settings member the fallback is null, which is also what get gives for
    // a key that does not exist.
    EXPECT_EQ(sound.get(*rid, "settings").value().first, json::parse(text).value("settings", json())) << text.substr(0, 100);
  }
  // A last look at the folder after all rows: a file wrongly set aside would appear here under a
  // second name.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

// What is saved can be read at the next start: a save that would write more
// than a start reads is refused, and the saved file stays as it was.
TEST(DamagedStore, SettingsTooLargeToReadAgainAreNotSaved) {
  TempDir dir;
  StoreState store(dir.path());
  auto rid = store.load("panel");
  ASSERT_TRUE(rid.ok());
  ASSERT_TRUE(store.set(*rid, "settings", {{"onboardingComplete", true}}).ok());
  ASSERT_TRUE(store.save(*rid).ok());
  // The last good text, kept to show that the refused save below does not change the file at all.
  const std::string saved = read_file(dir.path() / "settings.json");
  // set accepts the large value, as the size is judged when saving. The string alone is
  // kMaxFileBytes long, so with its JSON it must be over the limit.
  ASSERT_TRUE(store.set(*rid, "settings", {{"notes", std::string(StoreState::kMaxFileBytes, 'a')}}).ok());
  auto refused = store.save(*rid);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Mavo's settings are too large to be saved.");
  EXPECT_EQ(refused.error().status, 413);
  EXPECT_EQ(read_file(dir.path() / "settings.json"), saved);
}

// A save that fails says why, with the folder, and what to do: the page shows
// the sentence as it is. Here a folder named settings.json stands where the
// file goes, so the rename onto it fails whoever runs the test.
TEST(StoreSave, AFailedSaveNamesTheCauseAndTheFolder) {
  TempDir dir;
  StoreState store(dir.path());
  auto rid = store.load("panel");
  ASSERT_TRUE(rid.ok());
  // Made after the load, because a load would set a folder of this name aside as damaged and the
  // save would then succeed.
  std::filesystem::create_directories(dir.path() / "settings.json" / "inside");
  ASSERT_TRUE(store.set(*rid, "settings", {{"onboardingComplete", true}}).ok());
  auto refused = store.save(*rid);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "The file settings.json could not be saved because a folder of that name is in its place in " +
                                         dir.path().string() + ". Move that folder away, then try again.");
}

// The causes a disk gives, each in the user's words with the folder.
TEST(StoreSave, EachCauseIsSaidWithTheFolder) {
  // The path is only text for the sentences. The error numbers are passed in, so no full disk or
  // read-only mount is needed.
  const std::filesystem::path file = "/home/sam/.local/share/app.mavo.companion/settings.json";
  const std::string head = "The file settings.json could not be saved because ";
  const std::string folder = "/home/sam/.local/share/app.mavo.companion";
  // EACCES and EPERM share one sentence. EIO shows the general form, which puts the folder first
  // and then the system's text for the error number.
  const std::vector<std::pair<int, std::string>> cases = {
      {EROFS, head + "the folder " + folder + " is on a read-only file system. Make it writable, then try again."},
      {ENOSPC, head + "the disk that holds " + folder + " is full. Free some space on it, then try again."},
      {EDQUOT, head + "your disk quota for " + folder + " is used up. Free some space, then try again."},
      {EACCES, head + "Mavo may not write in the folder " + folder +
                   " (permission denied). Give your user write permission on it, then try again."},
      {EPERM, head + "Mavo may not write in the folder " + folder +
                  " (permission denied). Give your user write permission on it, then try again."},
      {ENOENT, head + "the folder " + folder + " does not exist and could not be made. Check that its parent folders can be written to, then try again."},
      {EIO, "The file settings.json could not be saved in the folder " + folder +
                ": Input/output error. Check that the folder can be written to, then try again."},
  };
  for (const auto& [err, sentence] : cases) EXPECT_EQ(write_failure(file, err), sentence) << err;
}

// A writer killed in the middle of its write (here by the file size limit)
// leaves the previous file whole.
TEST(AtomicWrite, InterruptedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  auto path = dir.path() / "settings.json";
  ASSERT_TRUE(write_atomically(path, "{\n  \"old\": true\n}").ok());
  // 1 MiB, far beyond the 4096 bytes that the child may write, so the write cannot finish.
  std::string big(1 << 20, 'x');
  // The limit is set in a child because it binds the whole process, and an ordinary process cannot
  // raise a hard limit again. The child leaves by _exit, which runs no destructors, so it does not
  // delete the folder the parent still needs.
  pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Growing a file past the limit raises SIGXFSZ, which by default ends the process inside this
    // call. The exit below is reached only if the limit did not strike.
    write_atomically(path, "{\"new\": \"" + big + "\"}");
    ::_exit(0);
  }
  // The parent waits for the child to be gone before it reads the file. The signal is checked
  // first, as an unchanged file proves nothing if the write was never cut.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(read_file(path), "{\n  \"old\": true\n}");
}

// The writer killed mid-write leaves its temporary; the next start removes it
// and only it, then reads the file as before.
TEST(AtomicWrite, ANewStartRemovesTheTemporariesOfCutSaves) {
  TempDir dir;
  auto path = dir.path() / "settings.json";
  ASSERT_TRUE(write_atomically(path, R"({"settings": {"x": 1}})").ok());
  pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    write_atomically(path, std::string(1 << 20, 'x'));
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  // Sorted, so that whole listings can be compared. It reads the folder anew at each call, once
  // after the kill and once after the load.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto after_kill = names();
  // The two are settings.json and the temporary. A dot sorts before letters, so the temporary is
  // the first.
  ASSERT_EQ(after_kill.size(), 2u) << "the cut save left its temporary";
  ASSERT_TRUE(after_kill[0].starts_with(".settings.json."));

  // Look-alikes that are not a cut save of ours stay.
  std::ofstream(dir.path() / ".settings.json.Ab12Cd") << "another cut save";
  // The name above has six letters and digits after its last dot and counts as a cut save. Here
  // short has only five characters, Ab-2Cd contains a hyphen, and the database name belongs to
  // another file, so these three stay.
  std::ofstream(dir.path() / ".settings.json.short") << "";
  std::ofstream(dir.path() / ".settings.json.Ab-2Cd") << "";
  std::ofstream(dir.path() / ".mavo.db.Ab12Cd") << "";
  std::ofstream(dir.path() / "settings.json.damaged-20260102-030405") << "kept for the user";
  // Folder and Linked have six letters each, so their names would fit. What they are, a folder and
  // a symbolic link, is what keeps them.
  std::filesystem::create_directories(dir.path() / ".settings.json.Folder");
  std::filesystem::create_symlink(dir.path() / "settings.json", dir.path() / ".settings.json.Linked");

  StoreState store(dir.path());
  auto rid = store.load("panel");
  ASSERT_TRUE(rid.ok());
  EXPECT_EQ(store.get(*rid, "settings").value(), std::pair(json{{"x", 1}}, true));
  // Nine entries were there before the load. The two that are gone are the killed child's
  // temporary and the one ending in Ab12Cd.
  EXPECT_EQ(names(), (std::vector<std::string>{".mavo.db.Ab12Cd", ".settings.json.Ab-2Cd", ".settings.json.Folder",
                                               ".settings.json.Linked", ".settings.json.short", "settings.json",
                                               "settings.json.damaged-20260102-030405"}));
}

}  // namespace
}  // namespace mavo::test
