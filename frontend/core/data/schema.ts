import type { DbHandle } from "../host/host-api";
import { errorText } from "../log";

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

/** Each full-text table with the statements that create it and its triggers. */
const FTS_TABLES: readonly { name: string; statements: readonly string[]; outdated: readonly Outdated[] }[] = [
  {
    name: "memory_fts",
    outdated: [
      { kind: "TABLE", name: "memory_fts", lacks: PREFIXES },
      // Marking memories as used changes neither text: only a text change re-indexes.
      { kind: "TRIGGER", name: "memory_fts_au", lacks: "UPDATE OF title, content" },
    ],
    statements: [
      `CREATE VIRTUAL TABLE IF NOT EXISTS memory_fts USING fts5(title, content, content='memory_items', content_rowid='id', ${PREFIXES})`,
      `CREATE TRIGGER IF NOT EXISTS memory_fts_ai AFTER INSERT ON memory_items BEGIN
        INSERT INTO memory_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
      END`,
      `CREATE TRIGGER IF NOT EXISTS memory_fts_ad AFTER DELETE ON memory_items BEGIN
        INSERT INTO memory_fts(memory_fts, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);
      END`,
      `CREATE TRIGGER IF NOT EXISTS memory_fts_au AFTER UPDATE OF title, content ON memory_items BEGIN
        INSERT INTO memory_fts(memory_fts, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);
        INSERT INTO memory_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
      END`,
    ],
  },
  {
    name: "message_fts",
    outdated: [{ kind: "TABLE", name: "message_fts", lacks: PREFIXES }],
    statements: [
      `CREATE VIRTUAL TABLE IF NOT EXISTS message_fts USING fts5(content, content='messages', content_rowid='id', ${PREFIXES})`,
      `CREATE TRIGGER IF NOT EXISTS message_fts_ai AFTER INSERT ON messages BEGIN
        INSERT INTO message_fts(rowid, content) VALUES (new.id, new.content);
      END`,
      `CREATE TRIGGER IF NOT EXISTS message_fts_ad AFTER DELETE ON messages BEGIN
        INSERT INTO message_fts(message_fts, rowid, content) VALUES ('delete', old.id, old.content);
      END`,
    ],
  },
];

// What a re-run or an interleaved run of the steps meets on objects that exist.
const TOLERATED = ["duplicate column", "already exists", "no such table: memories", "unique constraint"];

function tolerated(error: unknown): boolean {
  const text = errorText(error).toLowerCase();
  return TOLERATED.some((part) => text.includes(part));
}

/**
 * Brings the database to the current version, switches foreign keys on and
 * sets up full-text search. Resolves to whether full-text search works.
 */
export async function migrateDatabase(db: DbHandle): Promise<boolean> {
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

async function setUpFullText(db: DbHandle): Promise<boolean> {
  try {
    // Each table is checked and rebuilt on its own: one may exist from an
    // earlier run in which the other failed, and rows written meanwhile must
    // still become searchable.
    for (const table of FTS_TABLES) await setUpTable(db, table);
    return true;
  } catch {
    return false;
  }
}

// Checking, creating and rebuilding are one transaction: the other window's
// run waits for it instead of seeing a table whose rebuild then fails, and a
// failed rebuild takes the new table with it, so a later run makes it again.
// A table of an earlier form is dropped and made again in the same way: its
// triggers name it, so none of them ever fires between the drop and the create.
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
    for (const statement of table.statements) await db.execute(statement);
    if (!existing) {
      await db.execute(`INSERT INTO ${table.name}(${table.name}) VALUES ('rebuild')`);
    }
    await db.execute("COMMIT");
  } catch (error) {
    await db.execute("ROLLBACK").catch(() => undefined);
    throw error;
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
