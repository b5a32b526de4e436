/*
 * Runs real SQLite files through the database plugin, first by the calls a page makes and then on
 * SqlConnection directly where threads or kept statements matter. A page has to load the database
 * before it can use it, and the handle belongs to that page alone, so SetUp() opens one for the
 * companion and tests that write from the panel load it there too. execute answers with the number
 * of changed rows and the last inserted id, select with a list of objects keyed by column name.
 * Errors arrive as plain text in the answer.
 */
#include <thread>

#include "plugins/sql.h"
#include "shell/windows.h"
#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

class SqlTest : public PluginsTest {
 protected:
  // A failed assertion here makes Google Test skip the test's body, so no test runs its statements
  // against a database that did not open.
  void SetUp() override { ASSERT_EQ(load("companion").status, 200); }
  Answer load(const std::string& window) { return call(window, "plugin:sql|load", {{"db", "sqlite:mavo.db"}}); }
  Answer exec(const std::string& q, const json& values = json::array(), const std::string& window = "companion") {
    return call(window, "plugin:sql|execute", {{"db", "sqlite:mavo.db"}, {"query", q}, {"values", values}});
  }
  Answer select(const std::string& q, const json& values = json::array(), const std::string& window = "companion") {
    return call(window, "plugin:sql|select", {{"db", "sqlite:mavo.db"}, {"query", q}, {"values", values}});
  }
};

TEST_F(SqlTest, LoadsOnlyMavoDbInTheConfigFolder) {
  EXPECT_EQ(load("panel").value, "sqlite:mavo.db");
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "config/app.mavo.companion/mavo.db"));
  // A name must match in full: another file, a path that leads elsewhere, and the right file
  // without its prefix are all refused alike.
  for (const char* name : {"sqlite:other.db", "sqlite:../mavo.db", "sqlite:/tmp/mavo.db", "mavo.db"}) {
    auto a = call("panel", "plugin:sql|load", {{"db", name}});
    EXPECT_EQ(a.status, 403) << name;
    EXPECT_EQ(a.text, "Only the database sqlite:mavo.db can be opened.");
  }
}

TEST_F(SqlTest, ValuesKeepTheirTypesAndBooleansBecomeZeroOrOne) {
  ASSERT_EQ(exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, b INTEGER, z TEXT)").status, 200);
  // 1700000000000 does not fit in 32 bits, so it shows that whole numbers keep their 64-bit range
  // on the way in and out. The second insert uses numbered placeholders, which must bind the same
  // way as plain question marks.
  auto done = exec("INSERT INTO t (n, r, s, b, z) VALUES (?, ?, ?, ?, ?)", {1700000000000LL, 0.5, "héllo", true, nullptr});
  EXPECT_EQ(done.value, json::array({1, 1}));
  exec("INSERT INTO t (n, r, s, b, z) VALUES ($1, $2, $3, $4, $5)", {-3, 2.25, "", false, "x"});

  auto rows = select("SELECT n, r, s, b, z, typeof(b) AS tb FROM t ORDER BY id");
  ASSERT_EQ(rows.status, 200) << rows.text;
  EXPECT_EQ(rows.value, json::parse(R"([
    {"n": 1700000000000, "r": 0.5, "s": "héllo", "b": 1, "z": null, "tb": "integer"},
    {"n": -3, "r": 2.25, "s": "", "b": 0, "z": "x", "tb": "integer"}])"));
  // Two rows changed, and the last inserted id is still 2, because an UPDATE does not alter it.
  EXPECT_EQ(exec("UPDATE t SET s = 'y'").value, json::array({2, 2}));
  // No matching row gives an empty list, not null or an error.
  EXPECT_EQ(select("SELECT * FROM t WHERE id = ?", {99}).value, json::array());
}

TEST_F(SqlTest, SqliteErrorTextPassesThroughUnchanged) {
  exec("CREATE TABLE t (a TEXT UNIQUE)");
  exec("INSERT INTO t VALUES ('x')");
  // These are SQLite's own sentences with nothing put before or after them, so a caller can
  // compare the text exactly. The table memories was never created.
  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"ALTER TABLE t ADD COLUMN a TEXT", "duplicate column name: a"},
      {"CREATE TABLE t (b)", "table t already exists"},
      {"DROP TABLE memories", "no such table: memories"},
      {"INSERT INTO t VALUES ('x')", "UNIQUE constraint failed: t.a"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
  };
  for (const auto& c : cases) {
    auto a = exec(c.sql);
    EXPECT_GE(a.status, 400) << c.sql;
    EXPECT_EQ(a.text, c.message) << c.sql;
  }
}

TEST_F(SqlTest, ConnectionIsWalWithBusyWaitAndForeignKeys) {
  EXPECT_EQ(select("PRAGMA journal_mode").value, json::parse(R"([{"journal_mode": "wal"}])"));
  // The column is named timeout, not busy_timeout, because that is what SQLite calls it. The value
  // is in milliseconds.
  EXPECT_EQ(select("PRAGMA busy_timeout").value, json::parse(R"([{"timeout": 5000}])"));
  EXPECT_EQ(select("PRAGMA foreign_keys").value, json::parse(R"([{"foreign_keys": 1}])"));
  // Foreign keys are a setting of each connection in SQLite, so a real violation is tried as well:
  // p is empty, and 7 therefore refers to no row. Both tables are made by one call with two
  // statements.
  exec("CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE c (p INTEGER REFERENCES p(id))");
  EXPECT_EQ(exec("INSERT INTO c VALUES (7)").text, "FOREIGN KEY constraint failed");
}

TEST_F(SqlTest, FullTextSearchAndJsonAreAvailable) {
  ASSERT_EQ(exec("CREATE VIRTUAL TABLE f USING fts5(body)").status, 200);
  exec("INSERT INTO f (body) VALUES (?), (?)", {"the quick brown fox", "lazy dogs"});
  // The quotes and the star make this a prefix search: "qui" finds "quick".
  auto rows = select("SELECT body FROM f WHERE f MATCH ? ORDER BY bm25(f)", {"\"qui\"*"});
  EXPECT_EQ(rows.value, json::parse(R"([{"body": "the quick brown fox"}])"));
  EXPECT_EQ(select("SELECT json_extract(?, '$.a') AS a", {"{\"a\": 3}"}).value, json::parse(R"([{"a": 3}])"));
}

// Two handles (one a page) run a migration's statements on one file at the same
// moment, each allowed to find the other's work done.
TEST(SqlConnections, TwoHandlesMigrateOneDatabaseAtOnce) {
  TempDir dir;
  // The folder does not exist yet, so opening the connection has to create it, even with two
  // threads arriving together.
  auto file = dir.path() / "nested/mavo.db";
  // Errors are collected instead of asserted, so one failure does not hide later ones. Each thread
  // fills its own list, and the lists are read after join(), so they need no lock.
  auto migrate = [&](std::vector<std::string>& errors) {
    auto conn = SqlConnection::open(file);
    if (!conn) return errors.push_back(conn.error().message);
    for (int i = 0; i < 40; ++i) {
      auto t = "t" + std::to_string(i);
      for (const auto& s : {"CREATE TABLE IF NOT EXISTS " + t + " (id INTEGER PRIMARY KEY, v TEXT)",
                            "INSERT INTO " + t + " (v) VALUES (?)", "UPDATE " + t + " SET v = v || 'y'"}) {
        // The one value goes along with each statement although just the INSERT has a placeholder,
        // so surplus values must be accepted. Too few are refused, as a later test shows.
        auto done = conn.value()->execute(s, json::array({"x"}));
        if (!done) errors.push_back(done.error().message);
      }
    }
  };
  std::vector<std::string> first, second;
  std::thread other([&] { migrate(second); });
  migrate(first);
  other.join();
  EXPECT_TRUE(first.empty()) << first.front();
  EXPECT_TRUE(second.empty()) << second.front();
  auto check = SqlConnection::open(file);
  ASSERT_TRUE(check.ok());
  // Each handle inserted one row into t39, the last table, so 2 means that both got to the end and
  // neither lost its write.
  EXPECT_EQ(check.value()->select("SELECT count(*) AS n FROM t39", json::array()).value(), json::parse(R"([{"n": 2}])"));
}

// Statements are kept per connection and reused: each call still binds its own
// values, sees schema changes, and a failed call leaves the statement usable.
TEST(SqlConnections, KeptStatementsAnswerLikeFreshOnes) {
  TempDir dir;
  auto conn = SqlConnection::open(dir.path() / "mavo.db");
  ASSERT_TRUE(conn.ok());
  auto& c = *conn.value();
  ASSERT_TRUE(c.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE)", json::array()).ok());
  const std::string insert = "INSERT INTO t (v) VALUES (?)";
  const std::string pick = "SELECT * FROM t WHERE v >= ? ORDER BY id";
  // 0 means not yet noted. The count is taken after the first insert and must not grow when the
  // same text runs again with other values.
  std::size_t after_first = 0;
  for (const char* v : {"a", "b", "c"}) {
    ASSERT_TRUE(c.execute(insert, json::array({v})).ok());
    if (after_first == 0) after_first = c.kept_statements();
  }
  EXPECT_EQ(c.kept_statements(), after_first);  // one statement, prepared once
  EXPECT_EQ(c.execute(insert, json::array({"a"})).error().message, "UNIQUE constraint failed: t.v");
  // The refused duplicate used up no id: the next row gets 4, right after 3. It also proves that
  // the statement was reset after its failure and took the new value.
  EXPECT_EQ(c.execute(insert, json::array({"d"})).value().last_insert_id, 4);
  EXPECT_EQ(c.select(pick, json::array({"c"})).value(), json::parse(R"([{"id": 3, "v": "c"}, {"id": 4, "v": "d"}])"));
  ASSERT_TRUE(c.execute("ALTER TABLE t ADD COLUMN w INTEGER DEFAULT 7", json::array()).ok());
  // This text was prepared before the column w existed. The kept statement must notice the change
  // and read its columns again, or w would be missing from the row.
  EXPECT_EQ(c.select(pick, json::array({"d"})).value(), json::parse(R"([{"id": 4, "v": "d", "w": 7}])"));
  // A call of several statements runs them all, as before.
  ASSERT_TRUE(c.execute("INSERT INTO t (v) VALUES ('e'); INSERT INTO t (v) VALUES ('f')", json::array()).ok());
  // a, b, c and d from the single inserts plus e and f from the call above; 5 would mean that the
  // second statement was dropped.
  EXPECT_EQ(c.select("SELECT count(*) AS n FROM t", json::array()).value(), json::parse(R"([{"n": 6}])"));
  // A hundred different texts, more than may be kept, so old statements have to make room while
  // each query still works.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(c.select("SELECT " + std::to_string(i) + " AS n", json::array()).ok());
  EXPECT_LE(c.kept_statements(), 64u);
}

TEST_F(SqlTest, CallsNeedAnOpenHandleOfTheirOwnPage) {
  // The companion's handle from SetUp() is open at this point, but it does not serve the panel,
  // which never loaded the database.
  EXPECT_EQ(exec("SELECT 1", json::array(), "panel").text, "The database sqlite:mavo.db is not open.");
  EXPECT_EQ(call("companion", "plugin:sql|close", {{"db", "sqlite:mavo.db"}}).value, true);
  EXPECT_EQ(exec("SELECT 1").text, "The database sqlite:mavo.db is not open.");
}

TEST_F(SqlTest, APageWhoseWebProcessEndedInsideATransactionLeavesNoLockAndNothingHalfWritten) {
  // Put in place before the crash, so that the window handlers are there to react when the
  // companion's web process ends.
  install_window_handlers(*app);
  ASSERT_EQ(exec("CREATE TABLE t (v TEXT)").status, 200);
  ASSERT_EQ(load("panel").status, 200);
  // The companion's page ends between BEGIN and COMMIT.
  ASSERT_EQ(exec("BEGIN IMMEDIATE").status, 200);
  // BEGIN IMMEDIATE has taken the write lock already, and this row waits uncommitted. If the
  // connection outlived the page, the panel's insert below would wait out the busy timeout and
  // then fail.
  ASSERT_EQ(exec("INSERT INTO t VALUES ('half')").status, 200);
  desktop.crash("companion");
  // The other page writes as before, and the reloaded page starts afresh.
  auto other = exec("INSERT INTO t VALUES ('panel')", json::array(), "panel");
  EXPECT_EQ(other.status, 200) << other.text;
  ASSERT_EQ(load("companion").status, 200);
  // Succeeds on a new connection. On the old one SQLite would refuse a transaction inside a
  // transaction.
  EXPECT_EQ(exec("BEGIN IMMEDIATE").status, 200);
  EXPECT_EQ(exec("COMMIT").status, 200);
  // The row "half" is gone, so the open transaction was rolled back and not committed when the
  // page ended.
  EXPECT_EQ(select("SELECT v FROM t").value, json::parse(R"([{"v": "panel"}])"));
}

TEST_F(SqlTest, TooFewValuesAreRefused) {
  // SQLite itself would treat the unbound second placeholder as NULL and answer without complaint,
  // so the count has to be compared before the statement runs.
  auto a = select("SELECT ? AS a, ? AS b", {1});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.text, "The statement needs 2 values but the call gave 1.");
}

}  // namespace
}  // namespace mavo::test
