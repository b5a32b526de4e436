// data_export: the host writes the export to the file the panel's save
// dialog has just given, and to no other.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "data/commands.h"
#include "plugins/sql.h"
#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

class DataExportTest : public PluginsTest {
 protected:
  explicit DataExportTest(DataExportLimits limits = {}) {
    register_data_commands(*app, limits);
    // The pages' database, as the SQL plugin keeps it, with the fixture store in it.
    auto file = app->states().require<SqlState>()->file();
    std::filesystem::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string store = read_text(std::filesystem::path(MAVO_SOURCE_DIR) / "frontend/core/data/export-store.sql");
    EXPECT_EQ(sqlite3_exec(db, store.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  // Statements on the pages' database, as a page sends them.
  void page_runs(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(app->states().require<SqlState>()->file().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }

  std::string choose(const std::string& name) {
    auto path = (temp.path() / name).string();
    dialogs->answers = {path};
    json save = {{"defaultPath", "mavo-export-2025-06-01.json"}, {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}};
    EXPECT_EQ(call("panel", "plugin:dialog|save", save).value, path);
    return path;
  }

  Answer export_to(const std::string& window, const std::string& path) {
    return call(window, "data_export", {{"path", path}, {"onProgress", "__CHANNEL__:g1:9"}});
  }

  // Files left beside the chosen one while it was written.
  int temporaries() {
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
      found += entry.path().filename().string().starts_with(".mavo-export.json.");
    return found;
  }

  // What channel 9 of the panel's page was told.
  std::vector<json> progress() {
    desktop.pump();
    std::vector<json> out;
    const std::string marker = "__MAVO__.deliver(\"g1\",9,";
    for (const auto& s : win("panel").scripts)
      if (auto at = s.find(marker); at != std::string::npos)
        out.push_back(json::parse(s.substr(at + marker.size(), s.size() - at - marker.size() - 1)));
    return out;
  }
};

TEST_F(DataExportTest, WritesTheChosenFileTellingHowFarItGotAndItsSize) {
  const auto path = choose("mavo-export.json");
  auto a = export_to("panel", path);
  ASSERT_EQ(a.status, 200) << a.text;
  const std::string text = read_text(path);
  EXPECT_EQ(a.value, (json{{"bytes", text.size()}}));
  // Today's file of the fixture store: the golden file but for its time
  // (which leaves out the memory that expires before it).
  std::string golden = read_text(std::filesystem::path(MAVO_SOURCE_DIR) / "frontend/core/data/export-store.golden.json");
  const std::string stamp = "\"exportedAt\": \"2025-06-01T09:30:00.567Z\"";
  ASSERT_NE(golden.find(stamp), std::string::npos);
  golden.replace(golden.find(stamp), stamp.size(), "\"exportedAt\": " + json::parse(text)["exportedAt"].dump());
  json file = json::parse(text), expected = json::parse(golden);
  expected["memories"].erase(std::remove_if(expected["memories"].begin(), expected["memories"].end(),
                                            [](const json& m) { return m["title"] == "Parcel"; }),
                             expected["memories"].end());
  EXPECT_EQ(file, expected);
  auto told = progress();
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.front(), (json{{"done", 0}, {"total", 14}}));
  EXPECT_EQ(told.back(), (json{{"done", 14}, {"total", 14}}));
  EXPECT_EQ(temporaries(), 0);
}

TEST_F(DataExportTest, WritesOnlyThePathJustChosenByThatPageOnce) {
  const auto other = (temp.path() / "other.json").string();
  EXPECT_EQ(export_to("panel", other).status, 403);  // nothing chosen yet
  const auto path = choose("mavo-export.json");
  auto refused = export_to("panel", other);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.text, "Mavo may only write the file you have just chosen in the save dialog.");
  EXPECT_EQ(export_to("companion", path).status, 403);
  EXPECT_EQ(export_to("panel", path).status, 200);
  EXPECT_EQ(export_to("panel", path).status, 403);
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_TRUE(progress().size() >= 2u);
}

TEST_F(DataExportTest, AnExportAskedForWhileOneIsWrittenIsRefusedAndItsFileStaysChosen) {
  // Another connection's write lock holds the first export at its first read.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(app->states().require<SqlState>()->file().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto first = choose("first.json");
  std::string second;
  Answer refused;
  // Runs while the first call waits for its answer, once its export has started.
  std::function<void()> meanwhile = [&] {
    if (app->runtime().long_running().empty()) return desktop.post_to_main(meanwhile);
    second = choose("second.json");
    refused = export_to("panel", second);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  };
  desktop.post_to_main(meanwhile);
  EXPECT_EQ(export_to("panel", first).status, 200);
  sqlite3_close(db);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.text, "An export is already being written; wait for it to finish.");
  EXPECT_EQ(export_to("panel", second).status, 200);
  EXPECT_EQ(json::parse(read_text(second))["conversations"], json::parse(read_text(first))["conversations"]);
}

TEST_F(DataExportTest, AFailedExportLeavesTheFileThatStoodThereAsItWas) {
  const auto path = choose("mavo-export.json");
  std::ofstream(path) << "an older export";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(app->states().require<SqlState>()->file().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE user_permissions", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto a = export_to("panel", path);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.text, "The export could not read Mavo's database (no such table: user_permissions).");
  EXPECT_EQ(read_text(path), "an older export");
  EXPECT_EQ(temporaries(), 0);

  // A folder that is gone by the time it is written.
  const auto gone = choose("gone/mavo-export.json");
  auto b = export_to("panel", gone);
  EXPECT_EQ(b.text, "The file mavo-export.json could not be saved because the folder " + (temp.path() / "gone").string() +
                        " does not exist any more. Choose another folder, then try again.");
}

TEST_F(DataExportTest, ACancelledSaveAdmitsNothing) {
  json save = {{"defaultPath", "mavo-export.json"}, {"filters", json::array()}};
  EXPECT_TRUE(call("panel", "plugin:dialog|save", save).value.is_null());
  EXPECT_EQ(export_to("panel", "").status, 403);
}

// Quitting (the tray's Quit, SIGTERM) stops a running export: its text goes
// with it and the file that stood there stays as it was.
TEST_F(DataExportTest, AQuitStopsARunningExportLeavingNothingBesideTheFile) {
  // Enough text for many pieces, so the writer is stopped between them.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(app->states().require<SqlState>()->file().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                         " INSERT INTO messages (conversation_id, role, content, created_at)"
                         " SELECT 1, 'user', hex(randomblob(500)), i FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Held at its first read until the quit has begun.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto path = choose("mavo-export.json");
  std::ofstream(path) << "an older export";
  std::function<void()> meanwhile = [&] {
    if (app->runtime().long_running().empty()) return desktop.post_to_main(meanwhile);
    app->workers().stop_all();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  };
  desktop.post_to_main(meanwhile);
  auto a = export_to("panel", path);
  sqlite3_close(db);
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.text, "The export was stopped because Mavo is quitting. Export again after the next start.");
  EXPECT_EQ(read_text(path), "an older export");
  EXPECT_EQ(temporaries(), 0);
  // And none starts while Mavo quits.
  EXPECT_EQ(export_to("panel", choose("later.json")).status, 503);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "later.json"));
}

// As the pages' store stands at a start before they have migrated it: the
// reminders' table of the first version, without the columns of the second.
constexpr const char* kFirstVersion =
    "ALTER TABLE reminders DROP COLUMN trigger_app; UPDATE schema_version SET version = 1";
constexpr const char* kMigrated =
    "ALTER TABLE reminders ADD COLUMN trigger_app TEXT; UPDATE schema_version SET version = 4";

// An export asked for right after a start reads no table before the pages'
// migration has made it: it waits for the migration, then writes the file.
TEST_F(DataExportTest, AnExportAskedForBeforeThePagesMigratedWaitsForThem) {
  page_runs(kFirstVersion);
  const auto path = choose("mavo-export.json");
  std::thread page([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    page_runs(kMigrated);
  });
  auto a = export_to("panel", path);
  page.join();
  ASSERT_EQ(a.status, 200) << a.text;
  json file = json::parse(read_text(path));
  EXPECT_EQ(file["reminders"].size(), 9u);
  EXPECT_EQ(temporaries(), 0);
}

class DataExportBeforeMigrationTest : public DataExportTest {
 protected:
  DataExportBeforeMigrationTest() : DataExportTest({std::chrono::milliseconds(600)}) {}
};

// A store no page migrates within the wait is not read: the export says so,
// and the file that stood there stays as it was.
TEST_F(DataExportBeforeMigrationTest, AStoreNeverMigratedIsNotReadAndTheExportSaysSo) {
  page_runs(kFirstVersion);
  const auto path = choose("mavo-export.json");
  std::ofstream(path) << "before";
  auto a = export_to("panel", path);
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.text, "Mavo's database is still being set up. Try the export again in a moment.");
  EXPECT_EQ(read_text(path), "before");
  EXPECT_EQ(temporaries(), 0);
}

}  // namespace
}  // namespace mavo::test
