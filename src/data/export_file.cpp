/*
 * Reads the SQLite database over a private read-only connection and streams it to a sink as
 * indented JSON, with values converted as a page's script would convert them. write_export opens
 * the connection and hands it to Export, whose run() begins a transaction, checks the schema
 * version, loads the conversation list and the summaries, counts the long lists, and then writes
 * section after section. For a row, Query steps, Cell converts a column, and Out appends the
 * result to one text buffer that goes to the sink in pieces. The sections share that buffer and
 * the transaction, so the order of the calls is the order of the file.
 */
#include "data/export_file.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "data/js_text.h"

namespace mavo::data {
namespace {

// An undated task sorts after every dated one, as the repository lists them.
constexpr std::int64_t kUndated = 9'000'000'000'000'000;
// A threshold, not a ceiling: the size is tested between rows, so a single row of 3 MB goes out in
// one piece of at least that size.
constexpr std::size_t kPieceBytes = 1 << 20;
// How long a read waits for a lock held by another connection before SQLite gives up and the
// export fails with its busy error.
constexpr int kBusyTimeoutMs = 5000;

const char* const kNotMigrated = "Mavo's database is still being set up. Try the export again in a moment.";

// SQLite keeps the latest error of a connection, so this has to run before another call on db
// replaces the text.
Error read_error(sqlite3* db) {
  return fail(std::string("The export could not read Mavo's database (") + sqlite3_errmsg(db) + ").");
}

// One statement; its columns by name, as the page's rows are keyed.
class Query {
 public:
  Query(sqlite3* db, const char* sql) {
    // A failed prepare, as for a table that does not exist, leaves ok() false. Callers test that
    // before they bind or step.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
  }
  // Finalizing a null statement does nothing, so a failed prepare needs no special case here.
  ~Query() { sqlite3_finalize(m_stmt); }
  // A copy would finalize the same statement a second time.
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool ok() const { return m_stmt != nullptr; }
  // Makes the statement ready for another run. It has to come before bind(), because SQLite
  // refuses to bind to a statement that has been stepped and not reset. A reset alone keeps the
  // old bindings, hence the second call.
  void reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
  void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
  // A number as a page passes it: whole numbers bind as integers.
  void bind(int index, double value) {
    // 7.0 binds as the integer 7 and 7.5 as a double. The bound of 9.2e18 lies just under 2^63,
    // about 9.223e18, so the cast cannot overflow; larger values and infinities stay doubles.
    if (std::isnan(value)) sqlite3_bind_null(m_stmt, index);
    else if (value == std::trunc(value) && std::abs(value) < 9.2e18) sqlite3_bind_int64(m_stmt, index, static_cast<std::int64_t>(value));
    else sqlite3_bind_double(m_stmt, index, value);
  }
  // True for a row; false at the end or on a failure (see failed()).
  bool step() {
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    // Anything but a row or the regular end counts as a failure. A loop over step() ends the same
    // way in both cases, so it has to be followed by a test of failed(), or a read cut short would
    // pass for a complete list.
    m_failed = rc != SQLITE_DONE;
    return false;
  }
  bool failed() const { return m_failed; }
  sqlite3_stmt* stmt() const { return m_stmt; }
  // -1 for a column the row lacks: read as an absent value. Of two columns
  // of one name the last, as a page's row object keeps it. Names are the
  // writers' literals, looked up once each.
  int column(const char* name) {
    // Compares addresses, not characters, which is cheap for every cell of every row. The same
    // name at another address would merely be looked up again and get its own entry. A name that
    // was not found is remembered too, as -1.
    for (const auto& [known, index] : m_columns)
      if (known == name) return index;
    int found = -1;
    for (int i = 0, n = sqlite3_column_count(m_stmt); i < n; ++i)
      if (std::strcmp(sqlite3_column_name(m_stmt, i), name) == 0) found = i;
    m_columns.emplace_back(name, found);
    return found;
  }

 private:
  sqlite3_stmt* m_stmt = nullptr;
  std::vector<std::pair<const char*, int>> m_columns;
  bool m_failed = false;
};

// A column of the current row as the page saw it through the SQL plugin:
// numbers, text, null (so too a number that is not finite, which its JSON
// text writes as null), or a blob as a list of byte values.
class Cell {
 public:
  // Text is read where the engine holds it, valid until the query steps on,
  // unless kept: then it is copied.
  enum class Keep { No, Yes };
  Cell(Query& q, const char* name, Keep keep = Keep::No) {
    int i = q.column(name);
    // The cell stays null, so a missing column and a NULL value are written alike.
    if (i < 0) return;
    sqlite3_stmt* s = q.stmt();
    switch (sqlite3_column_type(s, i)) {
      case SQLITE_INTEGER: m_kind = Kind::Integer, m_int = sqlite3_column_int64(s, i); break;
      case SQLITE_FLOAT:
        m_double = sqlite3_column_double(s, i);
        if (std::isfinite(m_double)) m_kind = Kind::Float;
        break;
      case SQLITE_TEXT: {
        m_kind = Kind::Text;
        // The text is fetched before its length: the first call may convert the value to UTF-8,
        // and the second then gives the size of that form. Using the length instead of a
        // terminator keeps text with a zero byte inside whole.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        m_text = std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
        if (keep == Keep::Yes) m_text = *(m_kept = std::make_unique<std::string>(m_text));
        break;
      }
      case SQLITE_BLOB: {
        // String([1, 2, 3]) is "1,2,3".
        m_kind = Kind::Text;
        m_kept = std::make_unique<std::string>();
        const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, i));
        for (int k = 0, n = sqlite3_column_bytes(s, i); k < n; ++k) *m_kept += (k ? "," : "") + std::to_string(p[k]);
        m_text = *m_kept;
        break;
      }
      default: break;
    }
  }

  bool is_null() const { return m_kind == Kind::Null; }
  // Number(value ?? 0).
  double num() const {
    switch (m_kind) {
      case Kind::Null: return 0;
      case Kind::Integer: return static_cast<double>(m_int);
      case Kind::Float: return m_double;
      // Text that is no number gives NaN, which the JSON writer puts out as null, while blank text
      // gives 0.
      case Kind::Text: return js_text_number(m_text);
    }
    return 0;
  }
  // String(value), or "" for none.
  std::string text() const {
    switch (m_kind) {
      case Kind::Null: return "";
      case Kind::Integer:
      case Kind::Float: return js_number_text(num());
      case Kind::Text: return std::string(m_text);
    }
    return "";
  }
  bool is_text() const { return m_kind == Kind::Text; }
  std::string_view text_view() const { return m_text; }
  bool integer() const { return m_kind == Kind::Integer; }
  std::int64_t as_int() const { return m_int; }

 private:
  enum class Kind { Null, Integer, Float, Text };
  Kind m_kind = Kind::Null;
  std::int64_t m_int = 0;
  double m_double = 0;
  std::string_view m_text;
  std::unique_ptr<std::string> m_kept;  // where a kept text lives; moves keep it in place
};

// The export's text, handed on a megabyte at a time.
class Out {
 public:
  explicit Out(const ExportSink& sink) : m_sink(sink), json(m_text) {}

  // Meant to be called between rows. The text may be cut in the middle of open lists and objects,
  // because the nesting is remembered by the JSON writer and not read back from the buffer.
  Result<void> flush_if_full() { return m_text.size() >= kPieceBytes ? flush() : Result<void>(); }
  Result<void> flush() {
    auto written = m_sink.write(m_text);
    m_text.clear();
    return written;
  }
  // A number the page read from a column: integers as they are, others as the language writes them.
  void number(const Cell& cell) {
    // Integers skip the detour through double; json.integer() itself rounds those a script could
    // not hold exactly.
    if (cell.integer()) json.integer(cell.as_int());
    else json.number(cell.num());
  }
  void number_or_null(const Cell& cell) { cell.is_null() ? json.null() : number(cell); }
  void text(const Cell& cell) { cell.is_text() ? json.string(cell.text_view()) : json.string(cell.text()); }
  void text_or_null(const Cell& cell) { cell.is_null() ? json.null() : text(cell); }
  // num(value) !== 0, which NaN passes.
  void flag(const Cell& cell) { json.boolean(cell.num() != 0); }

 private:
  const ExportSink& m_sink;
  std::string m_text;

 public:
  // Declared after m_text because members are built in order of declaration and this one is given
  // m_text to write into.
  PrettyJson json;
};

// The member helpers write a key and then its value, the order PrettyJson relies on. Here a null
// or missing column becomes 0; the variants ending in or_null keep it as null.
void member_number(Out& out, Query& q, const char* key, const char* column) {
  out.json.key(key);
  out.number(Cell(q, column));
}
void member_number_or_null(Out& out, Query& q, const char* key, const char* column) {
  out.json.key(key);
  out.number_or_null(Cell(q, column));
}
// A null becomes an empty string here, and a number becomes its text, so the value in the file is
// a string whatever the column holds.
void member_text(Out& out, Query& q, const char* key, const char* column) {
  out.json.key(key);
  out.text(Cell(q, column));
}
void member_text_or_null(Out& out, Query& q, const char* key, const char* column) {
  out.json.key(key);
  out.text_or_null(Cell(q, column));
}
void member_flag(Out& out, Query& q, const char* key, const char* column) {
  out.json.key(key);
  out.flag(Cell(q, column));
}

// A stored JSON list, its members as strings; anything but a list reads as an empty one.
std::vector<std::string> string_list(const Cell& stored) {
  std::vector<std::string> items;
  // With exceptions turned off, text that does not parse gives a discarded value, which is not an
  // array, so a null or damaged column ends as an empty list. The stored list ["a", 2, null] gives
  // the strings a, 2 and null.
  json value = json::parse(stored.text(), nullptr, false);
  if (value.is_array())
    for (const auto& item : value) items.push_back(js_string_of(item));
  return items;
}

// The row writers expect q to stand on a row and leave the stepping to their caller. The order of
// the calls is the order of the keys in the file, so moving a line changes the export's text.
void write_memory(Out& out, Query& q) {
  out.json.open_object();
  member_number(out, q, "id", "id");
  member_text(out, q, "category", "category");
  member_text(out, q, "title", "title");
  member_text(out, q, "content", "content");
  member_text(out, q, "sourceType", "source_type");
  member_text_or_null(out, q, "sourceReference", "source_reference");
  member_number_or_null(out, q, "projectId", "project_id");
  member_number(out, q, "createdAt", "created_at");
  member_number(out, q, "updatedAt", "updated_at");
  member_number_or_null(out, q, "lastAccessedAt", "last_accessed_at");
  member_number_or_null(out, q, "expiresAt", "expires_at");
  member_flag(out, q, "userConfirmed", "user_confirmed");
  out.json.key("sensitivity");
  std::string sensitivity = Cell(q, "sensitivity").text();
  // Covers a null, a missing column and an empty text alike.
  out.json.string(sensitivity.empty() ? "normal" : sensitivity);
  member_number(out, q, "accessCount", "access_count");
  out.json.close();
}

void write_project(Out& out, Query& q) {
  out.json.open_object();
  member_number(out, q, "id", "id");
  for (auto [key, column] : {std::pair{"name", "name"}, {"goals", "goals"}, {"technologies", "technologies"},
                             {"status", "status"}, {"nextSteps", "next_steps"}, {"blockers", "blockers"}})
    member_text(out, q, key, column);
  member_number(out, q, "createdAt", "created_at");
  member_number(out, q, "updatedAt", "updated_at");
  out.json.close();
}

void write_message(Out& out, Query& q) {
  out.json.open_object();
  member_number(out, q, "id", "id");
  member_number(out, q, "conversationId", "conversation_id");
  member_text(out, q, "role", "role");
  member_text(out, q, "content", "content");
  member_text_or_null(out, q, "provider", "provider");
  member_text_or_null(out, q, "model", "model");
  member_number(out, q, "createdAt", "created_at");
  out.json.close();
}

void write_task(Out& out, Query& q) {
  out.json.open_object();
  member_number(out, q, "id", "id");
  member_text(out, q, "title", "title");
  member_flag(out, q, "done", "done");
  member_number_or_null(out, q, "dueAt", "due_at");
  member_text_or_null(out, q, "priority", "priority");
  member_number_or_null(out, q, "projectId", "project_id");
  member_number(out, q, "createdAt", "created_at");
  out.json.close();
}

void write_reminder(Out& out, Query& q) {
  // A row without a status reads as fired when its flag says so.
  std::string status = Cell(q, "status").text();
  if (status.empty()) status = Cell(q, "fired").num() == 1 ? "fired" : "pending";
  out.json.open_object();
  member_number(out, q, "id", "id");
  member_text(out, q, "text", "text");
  member_number(out, q, "dueAt", "due_at");
  out.json.key("status");
  out.json.string(status);
  member_text_or_null(out, q, "recurrence", "recurrence");
  member_text_or_null(out, q, "triggerApp", "trigger_app");
  member_number_or_null(out, q, "lastFiredAt", "last_fired_at");
  member_number_or_null(out, q, "projectId", "project_id");
  member_number(out, q, "createdAt", "created_at");
  out.json.key("fired");
  // Derived from the status and not from the column, so the two members agree: a row with status
  // pending and a fired column of 1 is written as fired false, and one with any status besides
  // pending and snoozed as true.
  out.json.boolean(status != "pending" && status != "snoozed");
  out.json.close();
}

void write_action(Out& out, Query& q) {
  out.json.open_object();
  member_number(out, q, "id", "id");
  // The args column goes out as one JSON string with the stored text inside it; it is not parsed
  // into nested JSON.
  for (auto [key, column] : {std::pair{"tool", "tool"}, {"args", "args"}, {"status", "status"}, {"detail", "detail"}})
    member_text(out, q, key, column);
  member_number(out, q, "createdAt", "created_at");
  out.json.close();
}

void write_permission(Out& out, Query& q) {
  out.json.open_object();
  member_text(out, q, "permission", "permission");
  member_flag(out, q, "granted", "granted");
  member_number(out, q, "changedAt", "changed_at");
  out.json.close();
}

// Values of one summary row, held after the query has moved on and finished, since they are
// written later, inside their conversation.
struct Summary {
  Cell conversation_id, summary, message_count, updated_at;
  std::vector<std::string> decisions, open_questions, follow_ups;
};

Summary read_summary(Query& q) {
  constexpr auto keep = Cell::Keep::Yes;
  // These cells outlive the row and so need their own copy of the text. The cells for the three
  // lists can be temporary, because string_list() has built its own strings before they go.
  return {Cell(q, "conversation_id", keep),   Cell(q, "summary", keep),
          Cell(q, "message_count", keep),     Cell(q, "updated_at", keep),
          string_list(Cell(q, "decisions")), string_list(Cell(q, "open_questions")),
          string_list(Cell(q, "follow_ups"))};
}

// Writes a bare object; the caller has to have written the key it belongs to.
void write_summary(Out& out, const Summary& s) {
  out.json.open_object();
  out.json.key("conversationId");
  out.number(s.conversation_id);
  out.json.key("summary");
  out.text(s.summary);
  for (auto [key, list] : {std::pair{"decisions", &s.decisions}, {"openQuestions", &s.open_questions}, {"followUps", &s.follow_ups}}) {
    out.json.key(key);
    out.json.open_array();
    for (const auto& item : *list) out.json.string(item);
    out.json.close();
  }
  out.json.key("messageCount");
  out.number(s.message_count);
  out.json.key("updatedAt");
  out.number(s.updated_at);
  out.json.close();
}

// One conversation without its messages. Its cells must be kept ones, because the list is complete
// before the first of them is written.
struct Listed {
  Cell id, title, created_at, updated_at, message_count;
};

std::string iso_time(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t millis = ms % 1000;
  // Division rounds toward zero, so a time before 1970 can leave a negative remainder. For -1 ms
  // the parts are 0 s and -1 ms, which become -1 s and 999 ms, or 1969-12-31T23:59:59.999Z.
  if (millis < 0) millis += 1000, seconds -= 1;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Date.prototype.toISOString: years past 9999 or before 0 in six digits with a sign.
  const long year = tm.tm_year + 1900L;
  // The year 987 becomes 0987 and the year 12000 becomes +012000.
  char year_text[16];
  if (year >= 0 && year <= 9999) std::snprintf(year_text, sizeof year_text, "%04ld", year);
  else std::snprintf(year_text, sizeof year_text, "%c%06ld", year < 0 ? '-' : '+', year < 0 ? -year : year);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s-%02d-%02dT%02d:%02d:%02d.%03dZ", year_text, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  return buf;
}

// The export's reads, in one read transaction on a connection of its own.
class Export {
 public:
  // Holds the connection and the sink without owning them; both have to outlive this object.
  Export(sqlite3* db, std::int64_t now_ms, const ExportSink& sink) : m_db(db), m_now(now_ms), m_sink(sink), m_out(sink) {}

  // An early return leaves the transaction open; it ends when write_export closes the connection.
  // Pieces already handed on are then an incomplete document, so the caller can rely on the output
  // only after success.
  Result<void> run() {
    // A plain BEGIN reads nothing yet. The first SELECT, in migrated(), fixes the state of the
    // database that the later queries see.
    if (auto begun = exec("BEGIN"); !begun) return begun;
    // Read in the same moment as the rows: a store the pages are still
    // migrating is not read at all.
    if (auto current = migrated(); !current) return current;
    // These lists and the counts are read before the first flush, so that a failure in one of them
    // reaches the caller with nothing written.
    auto listed = list_conversations();
    if (!listed) return listed.error();
    auto summaries = read_summaries();
    if (!summaries) return summaries.error();
    // The condition has to match the one in write_memories(), or done would not meet total at the
    // end. A memory that expires exactly at m_now is already left out.
    auto memories = count("SELECT COUNT(*) FROM memory_items WHERE expires_at IS NULL OR expires_at > ?", true);
    auto actions = count("SELECT COUNT(*) FROM action_log", false);
    if (!memories) return memories.error();
    if (!actions) return actions.error();
    m_progress.total = *memories + *actions;
    // With 10 memories, 5 actions and two conversations of 3 and 4 messages the total is 22.
    // Projects, tasks, reminders and permissions are not counted, here or while writing.
    for (const auto& c : *listed) m_progress.total += static_cast<std::int64_t>(c.message_count.num());

    auto& json = m_out.json;
    json.open_object();
    json.key("format");
    json.string("mavo-export");
    json.key("version");
    json.integer(2);
    json.key("exportedAt");
    json.string(iso_time(m_now));
    // Sends the head of the document at once, however short, so that the first progress report
    // follows a successful write.
    if (auto ok = flush(); !ok) return ok;
    m_sink.progress(m_progress);
    if (auto ok = write_memories(); !ok) return ok;
    if (auto ok = rows("projects", "SELECT * FROM projects ORDER BY updated_at DESC, id DESC", write_project, false); !ok) return ok;
    if (auto ok = write_conversations(*listed, *summaries); !ok) return ok;
    // Open tasks come first, then done ones, each group by due date. The SQL string is a temporary
    // that lives until rows() has returned, which is long enough because the query is prepared and
    // finished inside it.
    if (auto ok = rows("tasks", ("SELECT * FROM tasks ORDER BY done ASC, COALESCE(due_at, " + std::to_string(kUndated) + ") ASC, id ASC").c_str(), write_task, false); !ok) return ok;
    if (auto ok = rows("reminders", "SELECT * FROM reminders ORDER BY CASE WHEN trigger_app IS NULL THEN 0 ELSE 1 END, due_at ASC, id ASC", write_reminder, false); !ok) return ok;
    if (auto ok = rows("actions", "SELECT * FROM action_log ORDER BY id DESC", write_action, true); !ok) return ok;
    if (auto ok = rows("permissions", "SELECT * FROM user_permissions ORDER BY permission", write_permission, false); !ok) return ok;
    json.close();
    if (auto ok = flush(); !ok) return ok;
    // Reports the final count, which counted() may have held back: after 2300 rows its last report
    // was at 2000.
    m_sink.progress(m_progress);
    return exec("COMMIT");
  }

 private:
  Result<void> exec(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return read_error(m_db);
    return {};
  }

  Result<void> flush() { return m_out.flush(); }

  // After a row of a long list: hands on a full piece and tells how far it got.
  Result<void> counted() {
    ++m_progress.done;
    if (auto ok = m_out.flush_if_full(); !ok) return ok;
    // Reports at steps of 1000 rows over all long lists together, since done and m_told carry on
    // from one list to the next.
    if (m_progress.done - m_told >= 1000) {
      m_told = m_progress.done;
      m_sink.progress(m_progress);
    }
    return {};
  }

  Result<void> migrated() {
    Query q(m_db, "SELECT version FROM schema_version LIMIT 1");
    // A missing table makes ok() false and an empty one makes step() false; both mean not
    // migrated, as does a version below the expected one. A higher version passes.
    if (!q.ok() || !q.step() || sqlite3_column_int64(q.stmt(), 0) < kSchemaVersion) {
      // Tells a real read failure, such as a lock held too long, from a store that is merely not
      // ready.
      if (q.failed()) return read_error(m_db);
      return fail(kNotMigrated, kNotMigratedStatus);
    }
    return {};
  }

  // unexpired says that the SQL has a parameter for the current time; it does not add the
  // condition itself.
  Result<std::int64_t> count(const char* sql, bool unexpired) {
    Query q(m_db, sql);
    if (!q.ok()) return read_error(m_db);
    if (unexpired) q.bind(1, m_now);
    // COUNT yields a row even for an empty table, so the lack of one is a failure.
    if (!q.step()) return read_error(m_db);
    return static_cast<std::int64_t>(sqlite3_column_int64(q.stmt(), 0));
  }

  Result<std::vector<Listed>> list_conversations() {
    Query q(m_db,
            "SELECT c.id, c.title, c.created_at, c.updated_at,"
            " (SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id) AS message_count"
            " FROM conversations c ORDER BY c.updated_at DESC, c.id DESC");
    if (!q.ok()) return read_error(m_db);
    std::vector<Listed> listed;
    constexpr auto keep = Cell::Keep::Yes;
    while (q.step())
      listed.push_back({Cell(q, "id", keep), Cell(q, "title", keep), Cell(q, "created_at", keep), Cell(q, "updated_at", keep),
                        Cell(q, "message_count", keep)});
    if (q.failed()) return read_error(m_db);
    return listed;
  }

  // By conversation, as the page looked them up: by the number its id reads as.
  Result<std::map<double, Summary>> read_summaries() {
    Query q(m_db, "SELECT * FROM conversation_summaries");
    if (!q.ok()) return read_error(m_db);
    std::map<double, Summary> found;
    while (q.step()) {
      Summary s = read_summary(q);
      // Should two rows name the same conversation, the later one read wins. The key is a number
      // computed before the summary is moved into the map.
      found.insert_or_assign(s.conversation_id.num(), std::move(s));
    }
    if (q.failed()) return read_error(m_db);
    return found;
  }

  // Writes one whole top-level list. Pass true for long_list just when its rows are part of the
  // total in run(), as for the actions; otherwise done and total drift apart.
  template <class Write>
  Result<void> rows(const char* key, const char* sql, Write write, bool long_list) {
    Query q(m_db, sql);
    if (!q.ok()) return read_error(m_db);
    m_out.json.key(key);
    m_out.json.open_array();
    while (q.step()) {
      write(m_out, q);
      if (auto ok = long_list ? counted() : m_out.flush_if_full(); !ok) return ok;
    }
    if (q.failed()) return read_error(m_db);
    m_out.json.close();
    return {};
  }

  Result<void> write_memories() {
    Query q(m_db, "SELECT * FROM memory_items WHERE (expires_at IS NULL OR expires_at > ?) ORDER BY updated_at DESC, id DESC");
    if (!q.ok()) return read_error(m_db);
    q.bind(1, m_now);
    m_out.json.key("memories");
    m_out.json.open_array();
    while (q.step()) {
      write_memory(m_out, q);
      if (auto ok = counted(); !ok) return ok;
    }
    if (q.failed()) return read_error(m_db);
    m_out.json.close();
    return {};
  }

  // Each conversation with its summary and all its messages, oldest first.
  Result<void> write_conversations(const std::vector<Listed>& listed, const std::map<double, Summary>& summaries) {
    // Prepared once and run again for each conversation, which spares parsing the SQL for each of
    // them.
    Query messages(m_db, "SELECT * FROM messages WHERE conversation_id = ? ORDER BY id");
    if (!messages.ok()) return read_error(m_db);
    auto& json = m_out.json;
    json.key("conversations");
    json.open_array();
    for (const auto& c : listed) {
      json.open_object();
      json.key("id");
      m_out.number(c.id);
      json.key("title");
      m_out.text(c.title);
      json.key("createdAt");
      m_out.number(c.created_at);
      json.key("updatedAt");
      m_out.number(c.updated_at);
      json.key("messageCount");
      m_out.number(c.message_count);
      json.key("summary");
      // Both sides are compared as numbers, so an id stored as the text 7 still finds the summary
      // filed under the integer 7.
      auto summary = summaries.find(c.id.num());
      if (summary == summaries.end()) json.null();
      else write_summary(m_out, summary->second);
      messages.reset();
      // A whole id binds as an integer, so the comparison in SQL is with 7 and not 7.0.
      messages.bind(1, c.id.num());
      json.key("messages");
      json.open_array();
      while (messages.step()) {
        write_message(m_out, messages);
        if (auto ok = counted(); !ok) return ok;
      }
      if (messages.failed()) return read_error(m_db);
      // Closes the message list; the next call closes the conversation.
      json.close();
      json.close();
      // Conversations without messages are handed on too, not held to the end.
      if (auto ok = m_out.flush_if_full(); !ok) return ok;
    }
    json.close();
    return {};
  }

  sqlite3* m_db;
  std::int64_t m_now;
  const ExportSink& m_sink;
  Out m_out;
  ExportProgress m_progress;
  std::int64_t m_told = 0;
};

}  // namespace

Result<void> write_export(const std::filesystem::path& file, std::int64_t now_ms, const ExportSink& sink) {
  sqlite3* db = nullptr;
  // Read-only, so a missing file is an error and is not created. Without SQLite's own mutex the
  // connection must stay with one thread at a time, as it does within this call.
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // Takes the handle before rc is tested, because SQLite usually returns one even when opening
  // fails, and it must be closed then too. The error text is read while the handle is still open.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(db, sqlite3_close_v2);
  if (rc != SQLITE_OK) return read_error(db);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Pages read in place rather than copied out a system call each.
  sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
  return Export(db, now_ms, sink).run();
}

}  // namespace mavo::data
