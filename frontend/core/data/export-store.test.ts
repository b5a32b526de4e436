// @vitest-environment node
// The store the host's export is held to (tests/data/export_file_test.cpp):
// export-store.sql is its database, export-store.golden.json the file the
// page's own export (one query a conversation) made of it. Regenerate both
// with UPDATE_GOLDEN=1 after a change of the schema or of the export.
import { readFileSync, writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { DbHandle } from "../host/host-api";
import { manualClock } from "./fixtures";
import { MavoRepository } from "./repository";
import { openFtsDb, type TestDb } from "./test-db";

const STORE = new URL("./export-store.sql", import.meta.url);
const GOLDEN = new URL("./export-store.golden.json", import.meta.url);
/** The export's clock, which the host test passes too: 2025-06-01 09:30:00.567 UTC. */
const NOW = Date.UTC(2025, 5, 1, 9, 30, 0, 567);
const H = 3_600_000;

// Rows no ordinary use writes are here too: the export reads what it finds.
const ROWS = [
  // Conversations: ties on updated_at (listed by id, newest first), one
  // without messages, one without a summary, titles of every kind.
  `INSERT INTO conversations (id, title, created_at, updated_at) VALUES
    (1, 'Garden plans', ${NOW - 90 * H}, ${NOW - 80 * H}),
    (2, '', ${NOW - 70 * H}, ${NOW - 10 * H}),
    (3, 'Quotes "double" and ''single'' and \\ back', ${NOW - 60 * H}, ${NOW - 10 * H}),
    (4, 'Nothing said yet', ${NOW - 5 * H}, ${NOW - 5 * H}),
    (5, 'Ünïcödé 🌻 and a line
break and a tab	here', ${NOW - 50 * H}, ${NOW - 40 * H}),
    (6, 'Odd numbers', 1.5, 1e21)`,
  `INSERT INTO messages (conversation_id, role, content, provider, model, created_at) VALUES
    (1, 'user', 'When should I water the tomatoes?', NULL, NULL, ${NOW - 90 * H}),
    (1, 'assistant', 'At dawn, before the heat.', 'ollama', 'llama3.2:3b', ${NOW - 89 * H}),
    (2, 'user', 'Control ' || char(1) || char(31) || ' and ' || char(127) || ' and ' || char(8232) || char(8233), NULL, NULL, ${NOW - 70 * H}),
    (3, 'assistant', '<script>alert("x")</script> & é', 'openai', 'gpt-4o-mini', ${NOW - 60 * H}),
    (1, 'user', 'Thanks!', NULL, '', ${NOW - 80 * H}),
    (3, 'user', '', NULL, NULL, ${NOW - 59 * H}),
    (5, 'system', 'Long: ' || hex(zeroblob(600)), NULL, NULL, ${NOW - 50 * H}),
    (6, 'user', 'odd', NULL, NULL, 9007199254740993)`,
  `INSERT INTO conversation_summaries (conversation_id, summary, decisions, open_questions, follow_ups, message_count, updated_at) VALUES
    (1, 'Watering advice', '["water at dawn"]', '[]', '["buy a hose", "ask \\"Ann\\""]', 3, ${NOW - 79 * H}),
    (3, 'Odd lists', '[1, 1.0, 0.1, -0, 1e21, true, null, {"a": 1}, [1, [2, 3]], "\\u00e9"]', 'oops', '{"a": 1}', 2, ${NOW - 9 * H}),
    (5, '', '[]', '["why?"]', '[]', 1, ${NOW - 40 * H})`,
  // Memories: expired (left out), expiring later, expiring now (left out),
  // unconfirmed, in a project, read, with an empty sensitivity.
  `INSERT INTO memory_items (category, title, content, source_type, source_reference, project_id, created_at, updated_at,
      last_accessed_at, expires_at, user_confirmed, sensitivity, access_count) VALUES
    ('preference', '', 'Prefers short answers', 'user_explicit', NULL, NULL, ${NOW - 100 * H}, ${NOW - 100 * H}, NULL, NULL, 1, 'normal', 0),
    ('personal', 'Sister', 'Sister lives in Lyon 🌻', 'mavo_suggested', 'conversation:1', NULL, ${NOW - 90 * H}, ${NOW - 20 * H}, ${NOW - H}, NULL, 0, 'sensitive', 7),
    ('task', 'Parking', 'Parked on level 2', 'mavo_learned', NULL, NULL, ${NOW - 30 * H}, ${NOW - 30 * H}, NULL, ${NOW - 1}, 1, 'normal', 0),
    ('task', 'Parcel', 'Parcel arrives Friday', 'mavo_learned', NULL, NULL, ${NOW - 30 * H}, ${NOW - 30 * H}, NULL, ${NOW + 48 * H}, 1, '', 0),
    ('project', 'Stack', 'Uses Rust and "SQLite"', 'user_explicit', 'project:1', 1, ${NOW - 25 * H}, ${NOW - 20 * H}, NULL, NULL, 1, 'normal', 2.5),
    ('conversation', '', 'Expires right now', 'mavo_learned', NULL, NULL, ${NOW - 2 * H}, ${NOW - 2 * H}, NULL, ${NOW}, 1, 'normal', 0)`,
  `INSERT INTO projects (id, name, goals, technologies, status, next_steps, blockers, created_at, updated_at) VALUES
    (1, 'Orion', 'Ship 1.0', 'Rust, SQLite', 'active', 'Write the docs', '', ${NOW - 200 * H}, ${NOW - 20 * H}),
    (2, 'Garden', 'Grow tomatoes', '', '', '', 'Slugs', ${NOW - 300 * H}, ${NOW - 20 * H}),
    (3, 'Ünïcödé', '', '', 'paused', '', '', ${NOW - 400 * H}, ${NOW - 400 * H})`,
  // Tasks: undated ones after the dated, done ones last, a due date that is no number.
  `INSERT INTO tasks (title, done, due_at, priority, project_id, created_at) VALUES
    ('Buy a hose', 0, ${NOW + 24 * H}, 'high', 2, ${NOW - 10 * H}),
    ('Read the manual', 0, NULL, NULL, NULL, ${NOW - 9 * H}),
    ('File taxes', 1, ${NOW - 24 * H}, 'low', NULL, ${NOW - 100 * H}),
    ('Call Ann', 0, ${NOW + 2 * H}, NULL, 1, ${NOW - 8 * H}),
    ('Someday', 0, 'soon', '', NULL, ${NOW - 7 * H}),
    ('Done, undated', 1, NULL, NULL, NULL, ${NOW - 6 * H})`,
  // Reminders: every status, an empty status read from the old flag, apps that trigger them.
  `INSERT INTO reminders (text, due_at, fired, created_at, status, recurrence, trigger_app, last_fired_at, project_id) VALUES
    ('Check the seedlings', ${NOW + 24 * H}, 0, ${NOW - 10 * H}, 'pending', 'daily', NULL, NULL, 2),
    ('Stand up', ${NOW - H}, 1, ${NOW - 20 * H}, 'fired', NULL, NULL, ${NOW - H}, NULL),
    ('Water again', ${NOW + 2 * H}, 0, ${NOW - 10 * H}, 'snoozed', NULL, NULL, NULL, NULL),
    ('Stretch', ${NOW - 30 * H}, 1, ${NOW - 40 * H}, 'done', 'weekly', NULL, ${NOW - 30 * H}, NULL),
    ('Old one', ${NOW - 50 * H}, 1, ${NOW - 60 * H}, 'dismissed', NULL, NULL, NULL, NULL),
    ('From before statuses', ${NOW - 70 * H}, 1, ${NOW - 80 * H}, '', NULL, NULL, NULL, NULL),
    ('Never fired, no status', ${NOW + 70 * H}, 0, ${NOW - 80 * H}, '', NULL, NULL, NULL, NULL),
    ('Log the hours', ${NOW - 5 * H}, 0, ${NOW - 6 * H}, 'pending', NULL, 'code', NULL, 1),
    ('Mind the posture', ${NOW - 6 * H}, 0, ${NOW - 6 * H}, 'pending', NULL, 'firefox', NULL, NULL)`,
  `INSERT INTO action_log (tool, args, status, detail, created_at) VALUES
    ('remember', '{"text":"Has a vegetable garden"}', 'executed', '', ${NOW - 90 * H}),
    ('open_url', '{"url":"https://example.org/?q=a&b=c"}', 'denied', 'The user said no.', ${NOW - 80 * H}),
    ('add_task', '{}', 'executed', 'Line one
line two', ${NOW - 70 * H})`,
  `INSERT INTO user_permissions (permission, granted, changed_at) VALUES
    ('screen_capture', 0, ${NOW - 10 * H}),
    ('desktop_awareness', 1, ${NOW - 20 * H}),
    ('Ünïcödé', 1, ${NOW - 30 * H})`,
  // Rows the export leaves out.
  `INSERT INTO memory_links (memory_id, linked_type, linked_id) VALUES (2, 'task', 1)`,
  `INSERT INTO context_snapshots (source, app, category, title, summary, created_at, expires_at) VALUES
    ('screen', 'code', 'work', 'main.rs', 'Editing', ${NOW - H}, ${NOW + H})`,
  `INSERT INTO search_history (query, provider, result_count, created_at) VALUES ('tomatoes', 'brave', 3, ${NOW - H})`,
];

// The schema and every row as SQL text that sqlite3_exec runs as it is; the
// full-text tables are left out (the export reads none of them).
async function dumpStore(db: DbHandle): Promise<string> {
  const objects = await db.select<{ type: string; name: string; sql: string }>(
    `SELECT type, name, sql FROM sqlite_master
     WHERE type IN ('table', 'index') AND sql IS NOT NULL AND name NOT LIKE 'sqlite_%' AND name NOT LIKE '%fts%'
     ORDER BY rowid`,
  );
  const lines = ["-- Made by export-store.test.ts (UPDATE_GOLDEN=1): the store the export tests read."];
  for (const { sql } of objects) lines.push(`${sql};`);
  for (const { type, name } of objects) {
    if (type !== "table") continue;
    const columns = await db.select<{ name: string }>(`SELECT name FROM pragma_table_info('${name}') ORDER BY cid`);
    const values = columns.map((c) => `quote("${c.name}")`).join(" || ', ' || ");
    const rows = await db.select<{ v: string }>(`SELECT ${values} AS v FROM "${name}" ORDER BY rowid`);
    for (const { v } of rows) lines.push(`INSERT INTO ${name} VALUES (${v});`);
  }
  return lines.join("\n") + "\n";
}

async function buildStore(): Promise<TestDb> {
  const db = openFtsDb();
  await new MavoRepository(db, () => NOW).migrate();
  for (const statement of ROWS) await db.execute(statement);
  return db;
}

const exportText = async (db: DbHandle) =>
  JSON.stringify(await new MavoRepository(db, manualClock(NOW).now).exportAll(), null, 2);

describe("the export's fixture store", () => {
  it("is the store the rows above make, and its export is the golden file", async () => {
    const db = await buildStore();
    const dump = await dumpStore(db);
    const text = await exportText(db);
    db.close();
    if (process.env.UPDATE_GOLDEN) {
      writeFileSync(STORE, dump);
      writeFileSync(GOLDEN, text);
    }
    expect(dump).toBe(readFileSync(STORE, "utf8"));
    expect(text).toBe(readFileSync(GOLDEN, "utf8"));
    const file = JSON.parse(text);
    expect(file.conversations.map((c: { id: number }) => c.id)).toEqual([6, 4, 3, 2, 5, 1]);
    expect(file.memories).toHaveLength(4);
    expect(file.reminders.map((r: { status: string }) => r.status)).toContain("fired");
  });

  it("reads back from its SQL text as the same export", async () => {
    const db = openFtsDb();
    db.raw.exec(readFileSync(STORE, "utf8"));
    expect(await exportText(db)).toBe(readFileSync(GOLDEN, "utf8"));
    db.close();
  });
});
