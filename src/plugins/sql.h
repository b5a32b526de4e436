#pragma once
// The pages' SQLite database: the file mavo.db in the app config folder, one
// connection per page handle, statements of one handle run one at a time off
// the main thread.
#include <sqlite3.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace mavo {

class App;

struct ExecResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

// One connection: WAL, a 5 s busy wait and foreign keys on. Not thread-safe;
// the plugin runs one call at a time on it.
class SqlConnection {
 public:
  static Result<std::unique_ptr<SqlConnection>> open(const std::filesystem::path& file);
  explicit SqlConnection(sqlite3* db) : m_db(db) {}  // takes ownership
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // Runs every statement of query with the positional values; errors carry
  // SQLite's own text.
  Result<ExecResult> execute(const std::string& query, const json& values);
  Result<json> select(const std::string& query, const json& values);
  // Prepared statements kept for reuse (single-statement calls only).
  std::size_t kept_statements() const { return m_kept.size(); }

 private:
  struct StmtFree {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFree>;

  Result<void> run(const std::string& query, const json& values, json* rows);
  Result<void> step(sqlite3_stmt* stmt, const json& values, json* rows);
  sqlite3_stmt* kept(const std::string& query);
  void keep(const std::string& query, StmtPtr stmt);

  sqlite3* m_db;
  // The pages send the same few statement texts on every turn; preparing
  // them again (parsing, planning) is most of a small query's cost.
  std::map<std::string, StmtPtr> m_kept;
  std::deque<std::string> m_kept_order;  // oldest first, for eviction
};

// Runs jobs one after another in the order queued, on the blocking pool.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  using Spawn = std::function<void(std::function<void()>)>;
  explicit SerialQueue(Spawn spawn) : m_spawn(std::move(spawn)) {}
  void push(std::function<void()> job);

 private:
  void drain();
  Spawn m_spawn;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_jobs;
  bool m_running = false;
};

// Managed state: the open handles, by calling window and database name.
class SqlState {
 public:
  static constexpr const char* kDatabase = "sqlite:mavo.db";
  explicit SqlState(std::filesystem::path folder) : m_folder(std::move(folder)) {}

  struct Handle {
    std::unique_ptr<SqlConnection> connection;  // null until the first load's job opened it
    std::shared_ptr<SerialQueue> queue;  // shared: a running drain keeps it alive
  };
  // The page's handle, made on first use; the connection opens inside its queue.
  std::shared_ptr<Handle> handle(const std::string& window, const std::string& db, const SerialQueue::Spawn& spawn,
                                 bool create);
  bool close(const std::string& window, const std::string& db);
  // The page of that window is gone (its web process ended): its handles go,
  // each connection closed once the work queued on it is done, which rolls
  // back a transaction the page left open. Left open, it would hold the
  // database's write lock, every other page's writes would fail as "locked",
  // and the reloaded page's writes would land inside it. Any thread.
  void forget_window(const std::string& window);
  std::filesystem::path file() const { return m_folder / "mavo.db"; }

 private:
  std::filesystem::path m_folder;
  std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Handle>> m_handles;
};

// Registers plugin:sql|* over the SqlState start-up built (on the app config folder).
void register_sql_plugin(App& app);

}  // namespace mavo
