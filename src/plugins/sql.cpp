/*
 * Runs SQL that pages send against one SQLite file and answers with JSON. A command checks its
 * arguments, looks up the handle for its window and database name, and pushes a job on that
 * handle's serial queue; the job opens or uses the connection and responds. A load must come
 * before execute or select, which do not create a handle. Inside the connection, both go through
 * one run-and-step path that prepares, binds, steps and sometimes keeps the statement. The handle
 * map and the job lists have their own mutexes, while a connection has none and relies on its
 * queue for one-at-a-time use.
 */
#include "plugins/sql.h"

#include <chrono>
#include <thread>

#include <cstdio>

#include "core/text.h"
#include "plugins/args.h"
#include "shell/app.h"

namespace mavo {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// SQLite's own text, which the pages match on ("duplicate column", "already
// exists"); a long word in it is a piece of the caller's statement and is cut.
Error sqlite_error(sqlite3* db) {
  std::string_view text = sqlite3_errmsg(db);
  std::string out;
  std::size_t start = 0;
  // Cuts at single spaces, so a run of spaces gives empty pieces and comes out unchanged.
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    out += shorten(text.substr(start, end - start), kQuotedNameBytes);
    if (end < text.size()) out += ' ';
    start = end + 1;
  }
  return fail(out);
}

// index counts from 1, as SQLite numbers its parameters.
Result<void> bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const json& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case json::value_t::null: rc = sqlite3_bind_null(stmt, index); break;
    case json::value_t::boolean: rc = sqlite3_bind_int(stmt, index, v.get<bool>() ? 1 : 0); break;
    case json::value_t::number_integer: rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>()); break;
    case json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      // SQLite integers are signed 64-bit. 9223372036854775807 still binds as an integer;
      // 9223372036854775808 binds as a double, which keeps the magnitude but may round the low
      // digits.
      rc = u > static_cast<std::uint64_t>(INT64_MAX) ? sqlite3_bind_double(stmt, index, static_cast<double>(u))
                                                     : sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
      break;
    }
    case json::value_t::number_float: rc = sqlite3_bind_double(stmt, index, v.get<double>()); break;
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {  // lists and objects are stored as their JSON text
      std::string text = dump_json(v);
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. This is needed here because
      // text is destroyed at the end of the block, before the statement is stepped.
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
  if (rc != SQLITE_OK) return sqlite_error(db);
  return {};
}

json column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, since fetching may convert the value and change
      // its length. Using the count keeps any NUL bytes inside the text.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      // A blob becomes a list of numbers from 0 to 255, so the bytes 01 FF read back as [1,255].
      // An empty blob gives an empty list, as the loop never touches the pointer.
      json bytes = json::array();
      for (int k = 0, n = sqlite3_column_bytes(stmt, i); k < n; ++k) bytes.push_back(p[k]);
      return bytes;
    }
    default: return nullptr;
  }
}

constexpr std::size_t kKeptStatements = 64;

bool only_space(const char* p, const char* end) {
  for (; p < end; ++p)
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r') return false;
  return true;
}

// Leaves a kept statement ready for its next call, whatever this one did.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  // Resetting ends the statement's run, so it holds no read lock while it sits idle; clearing the
  // bindings drops the copied values.
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

}  // namespace

Result<std::unique_ptr<SqlConnection>> SqlConnection::open(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so callers must never use it from
  // two threads at once. A folder that could not be created shows up here as a failed open.
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto conn = std::make_unique<SqlConnection>(db);  // owns db even when the open failed
  if (rc != SQLITE_OK) return sqlite_error(db);
  // The busy wait first: switching to WAL needs a moment's lock of its own.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON"}) {
    if (auto ok = conn->run(pragma, json::array(), nullptr); !ok) return ok.error();
  }
  return conn;
}

SqlConnection::~SqlConnection() {
  // Members are destroyed only after this body ends, so without the explicit clear the close would
  // come first.
  m_kept.clear();  // statements are finalized before the connection closes
  sqlite3_close_v2(m_db);
}

sqlite3_stmt* SqlConnection::kept(const std::string& query) {
  auto it = m_kept.find(query);
  return it == m_kept.end() ? nullptr : it->second.get();
}

// Called only after kept() found nothing for the query, so the map and the order list hold the
// same texts, once each. Eviction goes by age, not by use: the 65th text pushes out the first one
// kept, however often that one ran.
void SqlConnection::keep(const std::string& query, StmtPtr stmt) {
  if (m_kept.size() >= kKeptStatements) {
    m_kept.erase(m_kept_order.front());
    m_kept_order.pop_front();
  }
  m_kept_order.push_back(query);
  m_kept.emplace(query, std::move(stmt));
}

// Statements run in turn and the first failure stops the call. Earlier ones stay applied unless
// the text opened a transaction itself. With several result sets, all rows land in the same list.
Result<void> SqlConnection::run(const std::string& query, const json& values, json* rows) {
  if (auto* stmt = kept(query)) {
    ResetOnExit reset{stmt};
    return step(stmt, values, rows);
  }
  // A call may carry several statements (migration steps); each one binds the
  // call's values by its own parameter numbers.
  const char* tail = query.c_str();
  const char* end = tail + query.size();
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &raw, &next) != SQLITE_OK)
      return sqlite_error(m_db);
    StmtPtr stmt(raw);
    // True when the first prepare consumed everything but trailing white space. "SELECT 1; "
    // qualifies; "SELECT 1; -- note" does not, so it runs but is not kept.
    bool single = tail == query.c_str() && only_space(next, end);
    tail = next;
    if (!stmt) continue;  // white space or a comment
    if (single) {
      // Kept only once it ran: a statement that fails to bind or step is rare
      // and is simply prepared again next time.
      Result<void> done;
      {
        // The inner scope makes the reset happen before keep takes the statement over.
        ResetOnExit reset{stmt.get()};
        done = step(stmt.get(), values, rows);
      }
      if (done) keep(query, std::move(stmt));
      return done;
    }
    if (auto done = step(stmt.get(), values, rows); !done) return done;
  }
  return {};
}

Result<void> SqlConnection::step(sqlite3_stmt* stmt, const json& values, json* rows) {
  // This is the highest parameter number, so a statement using only ?3 needs three values. Surplus
  // values are ignored, which lets the statements of one call use different numbers of them.
  int wanted = sqlite3_bind_parameter_count(stmt);
  int given = values.is_array() ? static_cast<int>(values.size()) : 0;
  if (wanted > given)
    return fail("The statement needs " + std::to_string(wanted) + " values but the call gave " +
                    std::to_string(given) + ".",
                400);
  for (int i = 0; i < wanted; ++i)
    if (auto ok = bind_value(m_db, stmt, i + 1, values[static_cast<std::size_t>(i)]); !ok) return ok;
  // SQLite answers "database is locked" at once, without its busy wait, when
  // waiting could deadlock (two connections racing to switch a new file to
  // WAL). Outside a transaction nothing is held, so the statement is simply
  // tried again within the same five seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  bool produced = false;
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    // The mask reduces extended codes to their base: 517 & 0xff is 5, SQLITE_BUSY. Once a row has
    // been produced there is no retry, since starting over would append the same rows twice.
    if ((rc & 0xff) == SQLITE_BUSY && !produced && sqlite3_get_autocommit(m_db) &&
        std::chrono::steady_clock::now() < give_up) {
      // A reset keeps the bindings, so the retry needs no new binding.
      sqlite3_reset(stmt);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (rc != SQLITE_ROW) return sqlite_error(m_db);
    produced = true;
    // Stepping goes on to the end even when no rows are wanted, so the statement completes its
    // work.
    if (!rows) continue;
    // Counted per row: a kept statement is prepared again by its first step
    // after a schema change, and "SELECT *" may then have more columns.
    int columns = sqlite3_column_count(stmt);
    json row = json::object();
    // Columns sharing a name collapse into one member holding the last value; give them aliases to
    // keep both.
    for (int c = 0; c < columns; ++c) row[sqlite3_column_name(stmt, c)] = column_value(stmt, c);
    rows->push_back(std::move(row));
  }
  return {};
}

Result<ExecResult> SqlConnection::execute(const std::string& query, const json& values) {
  // The running total is compared before and after, so changes by every statement of the call and
  // by triggers count: 10 before and 13 after gives 3. The insert id is the connection's latest,
  // even if this call inserted nothing.
  sqlite3_int64 before = sqlite3_total_changes64(m_db);
  if (auto ok = run(query, values, nullptr); !ok) return ok.error();
  return ExecResult{sqlite3_total_changes64(m_db) - before, sqlite3_last_insert_rowid(m_db)};
}

Result<json> SqlConnection::select(const std::string& query, const json& values) {
  json rows = json::array();
  if (auto ok = run(query, values, &rows); !ok) return ok.error();
  return rows;
}

void SerialQueue::push(std::function<void()> job) {
  std::lock_guard lock(m_mutex);
  m_jobs.push_back(std::move(job));
  // A running drain will pick the job up. It clears m_running under this same mutex, and only when
  // the list is empty, so no job is left waiting.
  if (m_running) return;
  m_running = true;
  // Spawn is called with the mutex held, so it must not run the function on this thread before
  // returning: drain takes the same mutex.
  m_spawn([self = shared_from_this()] { self->drain(); });
}

void SerialQueue::drain() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(m_mutex);
      if (m_jobs.empty()) {
        m_running = false;
        return;
      }
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // Runs outside the lock, so jobs can be pushed meanwhile.
    job();
  }
}

std::shared_ptr<SqlState::Handle> SqlState::handle(const std::string& window, const std::string& db,
                                                   const SerialQueue::Spawn& spawn, bool create) {
  // Lookup and insertion share one lock, so two simultaneous loads get the same handle.
  std::lock_guard lock(m_mutex);
  auto key = std::pair(window, db);
  auto it = m_handles.find(key);
  if (it != m_handles.end()) return it->second;
  if (!create) return nullptr;
  auto h = std::make_shared<Handle>();
  h->queue = std::make_shared<SerialQueue>(spawn);
  m_handles[key] = h;
  return h;
}

bool SqlState::close(const std::string& window, const std::string& db) {
  std::lock_guard lock(m_mutex);
  // Drops only the map's reference. Queued jobs hold the handle too, so they still finish, and the
  // connection closes when the last reference goes.
  return m_handles.erase(std::pair(window, db)) > 0;
}

void SqlState::forget_window(const std::string& window) {
  std::vector<std::shared_ptr<Handle>> gone;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_handles.begin(); it != m_handles.end();) {
      if (it->first.first != window) {
        ++it;
        continue;
      }
      gone.push_back(it->second);
      it = m_handles.erase(it);
    }
  }
  // Pushed after the map's lock is released, behind the work already queued.
  for (auto& h : gone) h->queue->push([h] { h->connection.reset(); });
}

void register_sql_plugin(App& app) {
  auto state = app.states().require<SqlState>();
  SerialQueue::Spawn spawn = [&app](std::function<void()> fn) { app.runtime().spawn_blocking(std::move(fn)); };
  auto& p = app.plugins();

  auto db_arg = [](const json& args) -> Result<std::string> {
    auto db = text_arg(args, "db");
    if (!db) return db.error();
    if (*db != SqlState::kDatabase) return fail("Only the database sqlite:mavo.db can be opened.", 403);
    return db;
  };

  p.add_async("sql", "load", [state, spawn, db_arg](json args, CommandContext ctx, Respond respond) {
    auto db = db_arg(args);
    if (!db) return respond(db.error());
    auto h = state->handle(ctx.window, *db, spawn, true);
    h->queue->push([state, h, name = *db, respond] {
      // A repeated load reuses the connection. After a failed open it stays null, so the next load
      // tries again.
      if (!h->connection) {
        auto conn = SqlConnection::open(state->file());
        if (!conn) return respond(conn.error());
        h->connection = std::move(conn.value());
      }
      respond(Reply{name});
    });
  });

  // execute and select share everything but the statement's result.
  auto statement = [state, spawn, db_arg](bool rows) {
    return [state, spawn, db_arg, rows](json args, CommandContext ctx, Respond respond) {
      auto db = db_arg(args);
      if (!db) return respond(db.error());
      auto query = text_arg(args, "query");
      if (!query) return respond(query.error());
      json values = args.value("values", json::array());
      if (!values.is_array() && !values.is_null()) return respond(fail("The call needs a list for values.", 400));
      auto h = state->handle(ctx.window, *db, spawn, false);
      if (!h) return respond(fail("The database sqlite:mavo.db is not open.", 400));
      h->queue->push([h, rows, query = *query, values = std::move(values), respond] {
        // Null when the load's open failed, or when forget_window's job ran first.
        if (!h->connection) return respond(fail("The database sqlite:mavo.db is not open.", 400));
        if (rows) {
          auto got = h->connection->select(query, values);
          return respond(got ? CallResult(Reply{std::move(got.value())}) : CallResult(got.error()));
        }
        auto done = h->connection->execute(query, values);
        if (!done) return respond(done.error());
        // The reply is a pair, such as [3,17] for three changed rows and insert id 17.
        respond(Reply{json::array({done->rows_affected, done->last_insert_id})});
      });
    };
  };
  p.add_async("sql", "execute", statement(false));
  p.add_async("sql", "select", statement(true));
  p.add("sql", "close", [state, db_arg](const json& args, CommandContext& ctx) -> CallResult {
    auto db = db_arg(args);
    if (!db) return db.error();
    return Reply{state->close(ctx.window, *db)};
  });
}

}  // namespace mavo
