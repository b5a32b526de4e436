import type { DbHandle } from "../host/host-api";
import { errorText, logDiagnostic } from "../log";

/** Step N (from 1) is MIGRATIONS[N - 1]; the list's length is the schema version. */
export const MIGRATIONS: readonly (readonly string[])[] = [
  [
    `CREATE TABLE IF NOT EXISTS conversations (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      title TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL)`,
    `CREATE TABLE IF NOT EXISTS messages (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      conversation_id INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
      role TEXT NOT NULL,
      content TEXT NOT NULL,
      provider TEXT,
      model TEXT,
      created_at INTEGER NOT NULL)`,
    `CREATE INDEX IF NOT EXISTS idx_messages_conv ON messages(conversation_id, id)`,
    `CREATE TABLE IF NOT EXISTS memories (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      kind TEXT NOT NULL,
      content TEXT NOT NULL,
      source TEXT NOT NULL,
      conversation_id INTEGER,
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL)`,
    `CREATE TABLE IF NOT EXISTS tasks (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      title TEXT NOT NULL,
      done INTEGER NOT NULL DEFAULT 0,
      due_at INTEGER,
      created_at INTEGER NOT NULL)`,
    `CREATE TABLE IF NOT EXISTS reminders (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      text TEXT NOT NULL,
      due_at INTEGER NOT NULL,
      fired INTEGER NOT NULL DEFAULT 0,
      created_at INTEGER NOT NULL)`,
    `CREATE TABLE IF NOT EXISTS action_log (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      tool TEXT NOT NULL,
      args TEXT NOT NULL,
      status TEXT NOT NULL,
      detail TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL)`,
  ],
  [
    `CREATE TABLE IF NOT EXISTS memory_items (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      category TEXT NOT NULL,
      title TEXT NOT NULL DEFAULT '',
      content TEXT NOT NULL,
      source_type TEXT NOT NULL,
      source_reference TEXT,
      project_id INTEGER,
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL,
      last_accessed_at INTEGER,
      expires_at INTEGER,
      user_confirmed INTEGER NOT NULL DEFAULT 1,
      sensitivity TEXT NOT NULL DEFAULT 'normal',
      access_count INTEGER NOT NULL DEFAULT 0)`,
    `INSERT INTO memory_items (id, category, title, content, source_type, source_reference,
        created_at, updated_at, user_confirmed)
      SELECT id,
        CASE WHEN kind = 'preference' THEN 'preference' ELSE 'personal' END,
        '',
        content,
        CASE WHEN source = 'mavo' THEN 'mavo_suggested' ELSE 'user_explicit' END,
        CASE WHEN conversation_id IS NULL THEN NULL ELSE 'conversation:' || conversation_id END,
        created_at, updated_at, 1
      FROM memories`,
    `DROP TABLE memories`,
    `CREATE INDEX IF NOT EXISTS idx_memory_cat ON memory_items(category, updated_at)`,
    `CREATE TABLE IF NOT EXISTS projects (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      name TEXT NOT NULL UNIQUE COLLATE NOCASE,
      goals TEXT NOT NULL DEFAULT '',
      technologies TEXT NOT NULL DEFAULT '',
      status TEXT NOT NULL DEFAULT '',
      next_steps TEXT NOT NULL DEFAULT '',
      blockers TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL)`,
    `CREATE TABLE IF NOT EXISTS memory_links (
      memory_id INTEGER NOT NULL REFERENCES memory_items(id) ON DELETE CASCADE,
      linked_type TEXT NOT NULL,
      linked_id INTEGER NOT NULL,
      PRIMARY KEY (memory_id, linked_type, linked_id))`,
    `CREATE TABLE IF NOT EXISTS conversation_summaries (
      conversation_id INTEGER PRIMARY KEY REFERENCES conversations(id) ON DELETE CASCADE,
      summary TEXT NOT NULL,
      decisions TEXT NOT NULL DEFAULT '[]',
      open_questions TEXT NOT NULL DEFAULT '[]',
      follow_ups TEXT NOT NULL DEFAULT '[]',
      message_count INTEGER NOT NULL,
      updated_at INTEGER NOT NULL)`,
    `CREATE TABLE IF NOT EXISTS context_snapshots (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      source TEXT NOT NULL,
      app TEXT NOT NULL DEFAULT '',
      category TEXT NOT NULL DEFAULT '',
      title TEXT NOT NULL DEFAULT '',
      summary TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL,
      expires_at INTEGER NOT NULL)`,
    `CREATE TABLE IF NOT EXISTS user_permissions (
      permission TEXT PRIMARY KEY,
      granted INTEGER NOT NULL,
      changed_at INTEGER NOT NULL)`,
    `ALTER TABLE reminders ADD COLUMN status TEXT NOT NULL DEFAULT 'pending'`,
    `ALTER TABLE reminders ADD COLUMN recurrence TEXT`,
    `ALTER TABLE reminders ADD COLUMN trigger_app TEXT`,
    `ALTER TABLE reminders ADD COLUMN last_fired_at INTEGER`,
    `ALTER TABLE reminders ADD COLUMN project_id INTEGER`,
    `UPDATE reminders SET status = 'fired' WHERE fired = 1 AND status = 'pending'`,
    `ALTER TABLE tasks ADD COLUMN priority TEXT`,
    `ALTER TABLE tasks ADD COLUMN project_id INTEGER`,
  ],
  [
    `CREATE TABLE IF NOT EXISTS search_history (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      query TEXT NOT NULL,
      provider TEXT NOT NULL,
      result_count INTEGER NOT NULL,
      created_at INTEGER NOT NULL)`,
  ],
  [
    // History lists the newest conversations first; without it every listing
    // reads and sorts the whole table.
    `CREATE INDEX IF NOT EXISTS idx_conversations_updated ON conversations(updated_at, id)`,
  ],
];

export const SCHEMA_VERSION = MIGRATIONS.length;

/** An object of an earlier version, replaced when its stored text lacks the current form. */
interface Outdated {
  kind: "TABLE" | "TRIGGER";
  name: string;
  lacks: string;
}

// Questions are searched word by word as prefixes ("word"*). FTS5 answers a
// prefix from its own index only when one of exactly that length exists;
// otherwise it merges the lists of every term the prefix begins, which on a
// large store is most of the search's time.
const PREFIXES = "prefix='4 5 6 7 8 9 10 11 12'";

// An index made over a store that already has rows takes them in a step at a
// time, each step one statement: the other window's writes wait for a step,
// well within their busy wait, not for the whole store (120,000 messages took
// half a minute on a busy machine, and every write of the panel failed
// meanwhile as "database is locked"). The row of an index here says which of
// its rows it holds so far: those up to `done`, and every one after `up_to`
// (written since, through the triggers).
const FILL_TABLE = `CREATE TABLE IF NOT EXISTS fts_backfill (
  name TEXT PRIMARY KEY,
  done INTEGER NOT NULL,
  up_to INTEGER NOT NULL)`;
const FILL_STEP = 1000;

/** A row the index does not hold yet; its triggers leave it to the fill, which reads it as it then is. */
const notYetIndexed = (index: string, row: "new" | "old") =>
  `EXISTS (SELECT 1 FROM fts_backfill WHERE name = '${index}' AND ${row}.id > done AND ${row}.id <= up_to)`;

/** Each full-text table with the statements that create it and its triggers. */
const FTS_TABLES: readonly {
  name: string;
  content: "memory_items" | "messages";
  columns: string;
  statements: readonly string[];
  outdated: readonly Outdated[];
}[] = [
  {
    name: "memory_fts",
    content: "memory_items",
    columns: "title, content",
    outdated: [
      { kind: "TABLE", name: "memory_fts", lacks: PREFIXES },
      // Marking memories as used changes neither text: only a text change re-indexes.
      { kind: "TRIGGER", name: "memory_fts_au", lacks: "UPDATE OF title, content" },
      ...["memory_fts_ai", "memory_fts_ad", "memory_fts_au"].map((name) => ({ kind: "TRIGGER" as const, name, lacks: "fts_backfill" })),
    ],
    statements: [
      `CREATE VIRTUAL TABLE IF NOT EXISTS memory_fts USING fts5(title, content, content='memory_items', content_rowid='id', ${PREFIXES})`,
      `CREATE TRIGGER IF NOT EXISTS memory_fts_ai AFTER INSERT ON memory_items WHEN NOT ${notYetIndexed("memory_fts", "new")} BEGIN
        INSERT INTO memory_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
      END`,
      `CREATE TRIGGER IF NOT EXISTS memory_fts_ad AFTER DELETE ON memory_items WHEN NOT ${notYetIndexed("memory_fts", "old")} BEGIN
        INSERT INTO memory_fts(memory_fts, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);
      END`,
      `CREATE TRIGGER IF NOT EXISTS memory_fts_au AFTER UPDATE OF title, content ON memory_items WHEN NOT ${notYetIndexed("memory_fts", "old")} BEGIN
        INSERT INTO memory_fts(memory_fts, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);
        INSERT INTO memory_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
      END`,
    ],
  },
  {
    name: "message_fts",
    content: "messages",
    columns: "content",
    outdated: [
      { kind: "TABLE", name: "message_fts", lacks: PREFIXES },
      ...["message_fts_ai", "message_fts_ad"].map((name) => ({ kind: "TRIGGER" as const, name, lacks: "fts_backfill" })),
    ],
    statements: [
      `CREATE VIRTUAL TABLE IF NOT EXISTS message_fts USING fts5(content, content='messages', content_rowid='id', ${PREFIXES})`,
      `CREATE TRIGGER IF NOT EXISTS message_fts_ai AFTER INSERT ON messages WHEN NOT ${notYetIndexed("message_fts", "new")} BEGIN
        INSERT INTO message_fts(rowid, content) VALUES (new.id, new.content);
      END`,
      `CREATE TRIGGER IF NOT EXISTS message_fts_ad AFTER DELETE ON messages WHEN NOT ${notYetIndexed("message_fts", "old")} BEGIN
        INSERT INTO message_fts(message_fts, rowid, content) VALUES ('delete', old.id, old.content);
      END`,
    ],
  },
];

/** Each step of a fill indexes the rows it moves `done` past, in the same statement. */
const fillTrigger = (table: (typeof FTS_TABLES)[number]) =>
  `CREATE TRIGGER IF NOT EXISTS ${table.name}_fill AFTER UPDATE OF done ON fts_backfill WHEN new.name = '${table.name}' BEGIN
    INSERT INTO ${table.name}(rowid, ${table.columns})
      SELECT id, ${table.columns} FROM ${table.content} WHERE id > old.done AND id <= new.done ORDER BY id;
  END`;

// What a re-run or an interleaved run of the steps meets on objects that exist.
const TOLERATED = ["duplicate column", "already exists", "no such table: memories", "unique constraint"];

function tolerated(error: unknown): boolean {
  const text = errorText(error).toLowerCase();
  return TOLERATED.some((part) => text.includes(part));
}

/** A migrated database. */
export interface Migrated {
  /** Whether full-text search works now. */
  fts: boolean;
  /**
   * Settles once the full-text indexes hold every row (at once, unless one
   * was just made over stored rows): whether full-text search works then.
   */
  indexed: Promise<boolean>;
}

// A page's calls on one handle interleave, so two runs on it at once would
// put one's statements inside the other's transaction: a second run joins
// the one under way.
const running = new WeakMap<DbHandle, Promise<Migrated>>();

/**
 * Brings the database to the current version, switches foreign keys on and
 * sets up full-text search.
 */
export function migrateDatabase(db: DbHandle): Promise<Migrated> {
  const current = running.get(db);
  if (current) return current;
  const run = migrateSteps(db).finally(() => running.delete(db));
  running.set(db, run);
  return run;
}

async function migrateSteps(db: DbHandle): Promise<Migrated> {
  await db.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  const rows = await db.select<{ version: number }>("SELECT version FROM schema_version LIMIT 1");
  const hadRow = rows.length > 0;
  const stored = hadRow ? Number(rows[0].version) || 0 : 0;
  for (const step of MIGRATIONS.slice(Math.max(0, stored))) {
    for (const statement of step) {
      try {
        await db.execute(statement);
      } catch (error) {
        if (!tolerated(error)) throw error;
      }
    }
  }
  if (!hadRow) {
    await db.execute("INSERT INTO schema_version (version) VALUES (?)", [SCHEMA_VERSION]);
  } else if (stored < SCHEMA_VERSION) {
    await db.execute("UPDATE schema_version SET version = ?", [SCHEMA_VERSION]);
  }
  await db.execute("PRAGMA foreign_keys = ON");
  // Outside the step count, like the full-text tables: it serves the newest-first
  // listing of every memory, which the category index cannot.
  await db.execute("CREATE INDEX IF NOT EXISTS idx_memory_recent ON memory_items(updated_at, id)");
  return setUpFullText(db);
}

async function setUpFullText(db: DbHandle): Promise<Migrated> {
  try {
    await db.execute(FILL_TABLE);
    // Each table is checked and made on its own: one may exist from an
    // earlier run in which the other failed, and rows written meanwhile must
    // still become searchable.
    for (const table of FTS_TABLES) await setUpTable(db, table);
  } catch {
    return { fts: false, indexed: Promise.resolve(false) };
  }
  const pending = await db.select("SELECT name FROM fts_backfill LIMIT 1").catch(() => [{}]);
  if (pending.length === 0) return { fts: true, indexed: Promise.resolve(true) };
  // Searched by plain words until the indexes hold every row.
  return { fts: false, indexed: fill(db) };
}

// Checking and making a table, its triggers and its fill are one short
// transaction: the other window's run waits for it instead of seeing a table
// without its triggers, and a failure takes the new table with it, so a later
// run makes it again. A table of an earlier form is dropped and made again in
// the same way: its triggers name it, so none of them ever fires between the
// drop and the create.
async function setUpTable(db: DbHandle, table: (typeof FTS_TABLES)[number]): Promise<void> {
  await db.execute("BEGIN IMMEDIATE");
  try {
    let existing = (await db.select("SELECT name FROM sqlite_master WHERE name = ?", [table.name])).length > 0;
    for (const old of table.outdated) {
      const found = await db.select<{ sql: string }>("SELECT sql FROM sqlite_master WHERE name = ?", [old.name]);
      if (found.length === 0 || String(found[0].sql).includes(old.lacks)) continue;
      await db.execute(`DROP ${old.kind} ${old.name}`);
      if (old.name === table.name) existing = false;
    }
    if (!existing) {
      // A new index holds none of the rows there now: the fill takes them in.
      const rows = table.content;
      await db.execute(
        `INSERT OR REPLACE INTO fts_backfill (name, done, up_to)
           SELECT ?, (SELECT MIN(id) FROM ${rows}) - 1, (SELECT MAX(id) FROM ${rows}) WHERE EXISTS (SELECT 1 FROM ${rows})`,
        [table.name],
      );
    }
    for (const statement of [...table.statements, fillTrigger(table)]) await db.execute(statement);
    await db.execute("COMMIT");
  } catch (error) {
    await db.execute("ROLLBACK").catch(() => undefined);
    throw error;
  }
}

/** Indexes what the new indexes do not hold yet, a step at a time; whether every index is whole. */
async function fill(db: DbHandle): Promise<boolean> {
  try {
    for (;;) {
      const [next] = await db.select<{ name: string }>("SELECT name FROM fts_backfill LIMIT 1");
      if (!next) return true;
      const table = FTS_TABLES.find((t) => t.name === next.name);
      if (!table) {
        await db.execute("DELETE FROM fts_backfill WHERE name = ?", [next.name]);
        continue;
      }
      // One step: `done` moves past the next rows, and the trigger indexes them in the same statement.
      await db.execute(
        `UPDATE fts_backfill SET done = COALESCE(
           (SELECT id FROM ${table.content} WHERE id > fts_backfill.done AND id <= fts_backfill.up_to
              ORDER BY id LIMIT 1 OFFSET ${FILL_STEP - 1}),
           up_to)
         WHERE name = ? AND done < up_to`,
        [table.name],
      );
      await db.execute("DELETE FROM fts_backfill WHERE name = ? AND done >= up_to", [table.name]);
    }
  } catch (error) {
    // The next start goes on from where this one stopped.
    logDiagnostic("database", `full-text index not finished: ${errorText(error)}`);
    return false;
  }
}

const NOT_WORD = /[^\p{L}\p{N}]+/u;

/** The FTS5 match expression for a question ("" when it has no usable word). */
export function ftsQuery(text: string): string {
  return ftsWords(text)
    .map((word) => `"${word}"*`)
    .join(" OR ");
}

/** The words `ftsQuery` searches for: longer than 2, at most 12, no repeats. */
export function ftsWords(text: string): string[] {
  const pieces = text
    .toLowerCase()
    .split(NOT_WORD)
    .filter((piece) => piece.length > 2)
    .slice(0, 12);
  return [...new Set(pieces)];
}

/** The plain words of a match expression, for searching without full-text tables. */
export function plainWords(expression: string): string[] {
  if (expression === "") return [];
  return expression.split(" OR ").map((part) => part.replace(/["*]/g, ""));
}
