// The export the host writes, held to the file the page's own export (one
// query a conversation) made of the same store: frontend/core/data/export-store.*.
#include "data/export_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"

namespace mavo::data {
namespace {

// The export's clock in export-store.test.ts: 2025-06-01 09:30:00.567 UTC.
constexpr std::int64_t kNow = 1748770200567;

std::string read_text(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(MAVO_SOURCE_DIR) / "frontend/core/data" / name;
}

class ExportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mavo-export-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    db_path = folder / "mavo.db";
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    exec("PRAGMA journal_mode = WAL");
  }
  void TearDown() override {
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  void exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  }
  void load_store() { exec(read_text(fixture("export-store.sql"))); }

  // The whole text, and what the sink was told meanwhile.
  Result<void> run() {
    ExportSink sink;
    sink.write = [this](std::string_view piece) -> Result<void> {
      pieces.emplace_back(piece);
      text += piece;
      return {};
    };
    sink.progress = [this](const ExportProgress& p) { told.push_back(p); };
    return write_export(db_path, kNow, sink);
  }

  std::filesystem::path folder, db_path;
  sqlite3* db = nullptr;
  std::string text;
  std::vector<std::string> pieces;
  std::vector<ExportProgress> told;
};

TEST_F(ExportFile, IsTheFileThePageMadeOfTheSameStoreByteForByte) {
  load_store();
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(text, read_text(fixture("export-store.golden.json")));
  // Told at once, then at the end: every row of the long lists.
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.front().done, 0);
  EXPECT_EQ(told.back().done, told.back().total);
  EXPECT_EQ(told.back().total, 4 + 8 + 3);  // memories not expired, messages, actions
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Every row of every long list, however many: no limit leaves the oldest
// out. Each list past 100,000 rows, counted by a member only its rows have.
TEST_F(ExportFile, WritesEveryRowOfTheLongListsAndHandsTheTextOnInPieces) {
  constexpr std::int64_t kRows = 100'010;
  const std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) + ")";
  struct Case {
    const char* what;
    std::string insert;
    const char* member;    // once a row of that list
    const char* oldest;    // the row a limit would leave out first
    bool counted;          // rows the progress counts
  } cases[] = {
      {"memories", rows + " INSERT INTO memory_items (category, content, source_type, created_at, updated_at)"
                          " SELECT 'personal', 'mem-' || i, 'user_explicit', i, i FROM n",
       "\"sourceType\": ", "\"content\": \"mem-1\"", true},
      {"conversations", rows + " INSERT INTO conversations (title, created_at, updated_at) SELECT 'conv-' || i, i, i FROM n",
       "\"messageCount\": ", "\"title\": \"conv-1\"", false},
      {"messages of one conversation",
       "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (50, 'Long', 1, 2e21); " + rows +
           " INSERT INTO messages (conversation_id, role, content, created_at) SELECT 50, 'user', 'm' || i, i FROM n",
       "\"role\": ", "\"content\": \"m1\"", true},
      {"actions", rows + " INSERT INTO action_log (tool, args, status, detail, created_at) SELECT 'remember', '{}', 'executed', 'act-' || i, i FROM n",
       "\"tool\": ", "\"detail\": \"act-1\"", true},
  };
  load_store();
  ASSERT_TRUE(run().ok());
  const std::string fixture_text = text;
  const std::int64_t fixture_total = told.back().total;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("BEGIN; " + c.insert + "; COMMIT");
    text.clear();
    pieces.clear();
    told.clear();
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(occurrences(text, c.member), occurrences(fixture_text, c.member) + kRows);
    EXPECT_NE(text.find(c.oldest), std::string::npos) << "the oldest row is left out";
    // Pieces of about a megabyte, and word of how far it got between them.
    EXPECT_GT(pieces.size(), 5u);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_LE(pieces[i].size(), (1u << 20) + 4096) << i;
    if (c.counted) {
      EXPECT_GT(told.size(), 50u);
    }
    EXPECT_EQ(told.back().total, fixture_total + (c.counted ? kRows : 0));
    EXPECT_EQ(told.back().done, told.back().total);
    // Back to the fixture for the next list.
    exec("DELETE FROM memory_items WHERE content LIKE 'mem-%'; DELETE FROM conversations WHERE title LIKE 'conv-%';"
         " DELETE FROM messages WHERE conversation_id = 50; DELETE FROM conversations WHERE id = 50;"
         " DELETE FROM action_log WHERE detail LIKE 'act-%'");
  }
  // The messages, oldest first, as a page lists them.
  exec("INSERT INTO conversations (id, title, created_at, updated_at) VALUES (50, 'Long', 1, 2e21); " + rows +
       " INSERT INTO messages (conversation_id, role, content, created_at) SELECT 50, 'user', 'm' || i, i FROM n");
  text.clear();
  ASSERT_TRUE(run().ok());
  json file = json::parse(text);
  const json& messages = file["conversations"][0]["messages"];
  EXPECT_EQ(file["conversations"][0]["messageCount"], kRows);
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(messages.front()["content"], "m1");
  EXPECT_EQ(messages.back()["content"], "m" + std::to_string(kRows));
}

TEST_F(ExportFile, DoesNotWaitForAPagesWriteHeldOpen) {
  load_store();
  sqlite3* page = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &page), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(page, "BEGIN IMMEDIATE; DELETE FROM messages; INSERT INTO tasks (title, created_at) VALUES ('new', 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(run().ok());
  sqlite3_exec(page, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(page);
  EXPECT_EQ(text, read_text(fixture("export-store.golden.json")));
}

TEST_F(ExportFile, ReadsOneMomentOfTheStoreThoughThePagesWriteWhileItRuns) {
  load_store();
  sqlite3* page = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &page), SQLITE_OK);
  sqlite3_busy_timeout(page, 5000);
  // Once the export has begun (its head is written, every list still to
  // come), a page changes each list and commits.
  bool written = false;
  ExportSink sink;
  sink.write = [&](std::string_view piece) -> Result<void> {
    if (!written) {
      written = true;
      char* message = nullptr;
      int rc = sqlite3_exec(page,
                            "BEGIN IMMEDIATE;"
                            " DELETE FROM memory_items; DELETE FROM messages; DELETE FROM action_log;"
                            " INSERT INTO tasks (title, created_at) VALUES ('new', 1);"
                            " INSERT INTO conversations (title, created_at, updated_at) VALUES ('new', 1, 9e15);"
                            " UPDATE user_permissions SET granted = 1 - granted;"
                            " COMMIT",
                            nullptr, nullptr, &message);
      EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
      sqlite3_free(message);
    }
    text += piece;
    return {};
  };
  sink.progress = [](const ExportProgress&) {};
  ASSERT_TRUE(write_export(db_path, kNow, sink).ok());
  ASSERT_TRUE(written);
  EXPECT_EQ(text, read_text(fixture("export-store.golden.json")));
  // The write did land: the next export has it.
  text.clear();
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(json::parse(text)["memories"].size(), 0u);
  sqlite3_close(page);
}

TEST_F(ExportFile, AFailingWriteEndsTheExportWithItsSentence) {
  load_store();
  int writes = 0;
  ExportSink sink;
  sink.write = [&](std::string_view) -> Result<void> {
    ++writes;
    return fail("The file mavo-export.json could not be saved.");
  };
  sink.progress = [](const ExportProgress&) {};
  auto r = write_export(db_path, kNow, sink);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "The file mavo-export.json could not be saved.");
  EXPECT_EQ(writes, 1);
}

// The store the page's migration made is of the version the export is written for.
TEST_F(ExportFile, TheFixtureStoreIsOfTheVersionTheExportReads) {
  load_store();
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version FROM schema_version", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(stmt, 0), kSchemaVersion);
  sqlite3_finalize(stmt);
}

// A store the pages have not brought to the current version yet (a start
// still migrating it) is not read: nothing is written, and the export says
// so, whatever it would have met.
TEST_F(ExportFile, AStoreThePagesHaveNotMigratedYetIsNotRead) {
  struct Case {
    const char* what;
    const char* arrange;
    bool exported;
  } cases[] = {
      {"no version table: no page has opened it", "DROP TABLE schema_version", false},
      {"no version row", "DELETE FROM schema_version", false},
      {"the first version, without the reminders' later columns",
       "ALTER TABLE reminders DROP COLUMN trigger_app; UPDATE schema_version SET version = 1", false},
      {"one step behind", "UPDATE schema_version SET version = 3", false},
      {"current", "", true},
      {"of a later version", "UPDATE schema_version SET version = 9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sqlite3_close(db);
    std::filesystem::remove(db_path);
    std::filesystem::remove(db_path.string() + "-wal");
    std::filesystem::remove(db_path.string() + "-shm");
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    load_store();
    exec(c.arrange);
    text.clear();
    pieces.clear();
    auto r = run();
    EXPECT_EQ(r.ok(), c.exported) << (r.ok() ? "" : r.error().message);
    if (c.exported) continue;
    EXPECT_EQ(r.error().status, kNotMigratedStatus);
    EXPECT_EQ(r.error().message, "Mavo's database is still being set up. Try the export again in a moment.");
    EXPECT_TRUE(pieces.empty());
  }
}

TEST_F(ExportFile, AStoreWithoutItsTablesIsNotExported) {
  exec("CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (4)");
  exec("CREATE TABLE conversations (id INTEGER PRIMARY KEY)");
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("The export could not read Mavo's database (")) << r.error().message;
  auto missing = write_export(folder / "none.db", kNow, ExportSink{[](std::string_view) { return Result<void>(); }, [](const ExportProgress&) {}});
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(std::filesystem::exists(folder / "none.db"));
}

}  // namespace
}  // namespace mavo::data
