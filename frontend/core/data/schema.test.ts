// @vitest-environment node
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { DbHandle } from "../host/host-api";
import { dumpTables, ENGINES, loadVersion1 } from "./fixtures";
import { MavoRepository } from "./repository";
import { ftsQuery, MIGRATIONS, SCHEMA_VERSION } from "./schema";
import { openFtsDb } from "./test-db";

const names = async (db: DbHandle) =>
  (await db.select<{ name: string }>("SELECT name FROM sqlite_master ORDER BY name")).map((r) => r.name);

/** Records every statement the repository sends. */
function recording(db: DbHandle): { db: DbHandle; statements: string[] } {
  const statements: string[] = [];
  return {
    statements,
    db: {
      execute: (sql, params) => (statements.push(sql), db.execute(sql, params)),
      select: (sql, params) => (statements.push(sql), db.select(sql, params)),
    },
  };
}

describe.each(ENGINES)("migrate on $name", ({ fts, open }) => {
  it("brings a new database to version 4 with one version row and no legacy table", async () => {
    const db = await open();
    const repo = new MavoRepository(db);
    await repo.migrate();
    expect(SCHEMA_VERSION).toBe(4);
    expect(MIGRATIONS).toHaveLength(4);
    expect(await db.select("SELECT version FROM schema_version")).toEqual([{ version: 4 }]);
    const objects = await names(db);
    expect(objects).not.toContain("memories");
    expect(objects).toEqual(
      expect.arrayContaining(["memory_items", "search_history", "idx_memory_cat", "idx_conversations_updated"]),
    );
    expect(repo.fts).toBe(fts);
    if (fts) {
      expect(objects).toEqual(expect.arrayContaining(["memory_fts", "message_fts", "memory_fts_au", "message_fts_ad"]));
      expect(await db.select("SELECT rowid FROM memory_fts")).toEqual([]);
    }
  });

  it("migrates a version 1 database keeping ids, mapping kinds, sources and fired reminders", async () => {
    const db = await open();
    await loadVersion1(db);
    const repo = new MavoRepository(db, () => 1_800_000_000_000);
    await repo.migrate();
    const memories = await db.select(
      "SELECT id, category, title, content, source_type, source_reference, user_confirmed, created_at, updated_at FROM memory_items ORDER BY id",
    );
    expect(memories).toEqual([
      { id: 3, category: "preference", title: "", content: "Prefers short answers", source_type: "user_explicit", source_reference: null, user_confirmed: 1, created_at: 1704067200000, updated_at: 1704067200000 },
      { id: 5, category: "personal", title: "", content: "Has a vegetable garden", source_type: "mavo_suggested", source_reference: "conversation:7", user_confirmed: 1, created_at: 1704068000000, updated_at: 1704069000000 },
      { id: 8, category: "personal", title: "", content: "Sister lives in Lyon 🌻", source_type: "user_explicit", source_reference: "conversation:9", user_confirmed: 1, created_at: 1704070000000, updated_at: 1704070000000 },
    ]);
    const reminders = await repo.listReminders(true);
    expect(reminders.map((r) => [r.id, r.status, r.fired])).toEqual([
      [1, "fired", true],
      [2, "pending", false],
    ]);
    expect((await repo.listTasks()).map((t) => [t.id, t.priority, t.projectId])).toEqual([
      [1, null, null],
      [2, null, null],
    ]);
    expect(await names(db)).not.toContain("memories");
    expect(await db.select("SELECT version FROM schema_version")).toEqual([{ version: 4 }]);
    // Rows written before the full-text tables existed are searchable.
    expect((await repo.searchMemories("garden")).map((m) => m.id)).toEqual([5]);
    expect((await repo.searchMessages("tomatoes")).map((m) => m.id)).toEqual([1]);
  });

  it("changes nothing when run again, and rebuilds no index", async () => {
    const db = await open();
    await loadVersion1(db);
    await new MavoRepository(db).migrate();
    const before = await dumpTables(db);
    const rec = recording(db);
    const again = new MavoRepository(rec.db);
    await again.migrate();
    expect(again.fts).toBe(fts);
    expect(await dumpTables(db)).toEqual(before);
    expect(rec.statements.some((s) => /'rebuild'|UPDATE fts_backfill/.test(s))).toBe(false);
    expect(rec.statements.some((s) => /^\s*(ALTER|INSERT INTO memory_items|DROP)/.test(s))).toBe(false);
  });

  it("recovers when the version rows are lost: all steps re-run without error", async () => {
    const db = await open();
    await loadVersion1(db);
    await new MavoRepository(db).migrate();
    const before = await dumpTables(db);
    await db.execute("DELETE FROM schema_version");
    await new MavoRepository(db).migrate();
    expect(await db.select("SELECT version FROM schema_version")).toEqual([{ version: 4 }]);
    expect(await dumpTables(db)).toEqual(before);
  });

  it("moves a version 3 database to version 4 keeping every row, and lists history through the new index", async () => {
    const db = await open();
    await loadVersion1(db);
    const repo = new MavoRepository(db);
    await repo.migrate();
    // The file as the version before this step left it.
    await db.execute("DROP INDEX idx_conversations_updated");
    await db.execute("UPDATE schema_version SET version = 3");
    const before = await dumpTables(db);
    const rec = recording(db);
    await new MavoRepository(rec.db).migrate();
    expect(await db.select("SELECT version FROM schema_version")).toEqual([{ version: 4 }]);
    expect(await dumpTables(db)).toEqual({ ...before, schema_version: [{ version: 4 }] });
    expect(rec.statements.some((s) => /^\s*(ALTER|INSERT INTO memory_items|DROP)/.test(s))).toBe(false);

    rec.statements.length = 0;
    await new MavoRepository(rec.db).listConversations(100);
    const [listing] = rec.statements;
    const plan = (await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${listing}`, [100])).map((r) => r.detail);
    expect(plan.join("\n")).toContain("idx_conversations_updated");
    expect(plan.join("\n")).not.toContain("TEMP B-TREE");
  });

  it("fails on an error the steps do not tolerate and leaves the stored version alone", async () => {
    const db = await open();
    await loadVersion1(db);
    const failing: DbHandle = {
      select: (sql, params) => db.select(sql, params),
      execute: (sql, params) =>
        sql.includes("search_history") ? Promise.reject(new Error("disk I/O error")) : db.execute(sql, params),
    };
    await expect(new MavoRepository(failing).migrate()).rejects.toThrow("disk I/O error");
    expect(await db.select("SELECT version FROM schema_version")).toEqual([{ version: 1 }]);
    // The next run finishes the unfinished steps.
    await new MavoRepository(db).migrate();
    expect(await db.select("SELECT version FROM schema_version")).toEqual([{ version: 4 }]);
    expect(await db.select("SELECT COUNT(*) AS n FROM memory_items")).toEqual([{ n: 3 }]);
  });
});

describe("full-text set-up on FTS5", () => {
  it("indexes existing messages when their table appears in a later run than the memory table", async () => {
    const db = openFtsDb();
    const repo = new MavoRepository(db, () => 1000);
    await repo.migrate();
    // As after a run in which only the memory index could be made.
    db.raw.exec("DROP TRIGGER message_fts_ai; DROP TRIGGER message_fts_ad; DROP TABLE message_fts;");
    const conversation = await repo.createConversation();
    await repo.addMessage(conversation, "user", "The quarterly report is due Friday");
    await repo.addMemory("Likes jazz");
    await repo.migrate();
    await repo.indexed();
    expect(repo.fts).toBe(true);
    expect((await repo.searchMessages("quarterly")).map((m) => m.content)).toEqual([
      "The quarterly report is due Friday",
    ]);
    expect((await repo.searchMemories("jazz")).map((m) => m.content)).toEqual(["Likes jazz"]);
    // Deleting the indexed message keeps the index sound.
    await repo.deleteConversation(conversation);
    expect(await repo.searchMessages("quarterly")).toEqual([]);
    expect(() => db.raw.exec("INSERT INTO message_fts(message_fts) VALUES ('integrity-check')")).not.toThrow();
  });

  it("gives a file's earlier full-text tables their prefix index, once, with every row still found", async () => {
    const db = openFtsDb();
    const repo = new MavoRepository(db, () => 1000);
    await repo.migrate();
    const conversation = await repo.createConversation();
    await repo.addMessage(conversation, "user", "The quarterly report is due Friday");
    await repo.addMemory("Likes jazz records");
    // As a file written before the prefix index: the same tables without it.
    db.raw.exec(`DROP TABLE memory_fts; DROP TABLE message_fts;
      CREATE VIRTUAL TABLE memory_fts USING fts5(title, content, content='memory_items', content_rowid='id');
      CREATE VIRTUAL TABLE message_fts USING fts5(content, content='messages', content_rowid='id');
      INSERT INTO memory_fts(memory_fts) VALUES ('rebuild'); INSERT INTO message_fts(message_fts) VALUES ('rebuild');`);
    const tables = () =>
      db.raw.prepare("SELECT sql FROM sqlite_master WHERE name IN ('memory_fts', 'message_fts') ORDER BY name").all();
    const before = tables();
    await repo.migrate();
    await repo.indexed();
    expect(repo.fts).toBe(true);
    expect(tables()).not.toEqual(before);
    for (const { sql } of tables() as { sql: string }[]) expect(sql).toContain("prefix='4 5 6 7 8 9 10 11 12'");
    expect((await repo.searchMessages("quarter")).map((m) => m.content)).toEqual(["The quarterly report is due Friday"]);
    expect((await repo.searchMemories("record")).map((m) => m.content)).toEqual(["Likes jazz records"]);
    await repo.addMemory("Records birdsong at dawn");
    expect((await repo.searchMemories("records")).length).toBe(2);
    for (const table of ["memory_fts", "message_fts"]) {
      expect(() => db.raw.exec(`INSERT INTO ${table}(${table}) VALUES ('integrity-check')`)).not.toThrow();
    }
    const rec = recording(db);
    const again = new MavoRepository(rec.db);
    await again.migrate();
    await again.indexed();
    expect(rec.statements.some((s) => /'rebuild'|^\s*DROP|UPDATE fts_backfill/.test(s))).toBe(false);
  });

  it("finishes an index on a later run when its fill failed in the run that made it", async () => {
    const db = openFtsDb();
    await loadVersion1(db);
    let failures = 0;
    const flaky: DbHandle = {
      select: (sql, params) => db.select(sql, params),
      execute: (sql, params) =>
        sql.includes("UPDATE fts_backfill") && failures++ === 0 ? Promise.reject(new Error("database is locked")) : db.execute(sql, params),
    };
    const first = new MavoRepository(flaky);
    await first.migrate();
    await first.indexed();
    expect(first.fts).toBe(false);
    const later = new MavoRepository(db);
    await later.migrate();
    await later.indexed();
    expect(later.fts).toBe(true);
    expect((await later.searchMemories("garden")).map((m) => m.id)).toEqual([5]);
    expect((await later.searchMessages("tomatoes")).map((m) => m.id)).toEqual([1]);
  });

  it("survives two windows migrating one version 1 file at the same moment", async () => {
    const dir = mkdtempSync(join(tmpdir(), "mavo-db-"));
    try {
      const file = join(dir, "mavo.db");
      const first = openFtsDb(file);
      await loadVersion1(first);
      const second = openFtsDb(file);
      const a = new MavoRepository(first);
      const b = new MavoRepository(second);
      await Promise.all([a.migrate(), b.migrate()]);
      await Promise.all([a.indexed(), b.indexed()]);
      expect(a.fts && b.fts).toBe(true);
      for (const table of ["memory_fts", "message_fts"]) {
        expect(() => first.raw.exec(`INSERT INTO ${table}(${table}) VALUES ('integrity-check')`)).not.toThrow();
      }
      expect(await first.select("SELECT DISTINCT version FROM schema_version")).toEqual([{ version: 4 }]);
      expect((await first.select("SELECT id FROM memory_items ORDER BY id")).map((r) => (r as { id: number }).id)).toEqual([3, 5, 8]);
      expect((await b.searchMemories("garden")).map((m) => m.id)).toEqual([5]);
      first.close();
      second.close();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  // A start that finds the indexes missing over a large store: the other
  // window's writes, made with no busy wait at all between the set-up's
  // statements, all land, none waits for more than a step of rows, and the
  // index ends whole with those writes in it (rows added, rows deleted before
  // and after the fill reached them, texts changed on both sides of it).
  it("takes an index over stored rows a step at a time, the other window writing between the steps", async () => {
    const dir = mkdtempSync(join(tmpdir(), "mavo-db-"));
    try {
      const file = join(dir, "mavo.db");
      const page = openFtsDb(file);
      const other = openFtsDb(file);
      const ready = new MavoRepository(page, () => 1000);
      await ready.migrate();
      const rows = 3417;
      const n = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows})`;
      page.raw.exec(`
        INSERT INTO conversations (id, title, created_at, updated_at) VALUES (1, 'Long', 1, 1);
        ${n} INSERT INTO messages (conversation_id, role, content, created_at) SELECT 1, 'user', 'common word ' || i, i FROM n;
        ${n} INSERT INTO memory_items (category, content, source_type, created_at, updated_at) SELECT 'personal', 'shared fact ' || i, 'user_explicit', i, i FROM n;
        DROP TRIGGER message_fts_ai; DROP TRIGGER message_fts_ad; DROP TABLE message_fts;
        DROP TRIGGER memory_fts_ai; DROP TRIGGER memory_fts_ad; DROP TRIGGER memory_fts_au; DROP TABLE memory_fts;`);
      const indexedRows = () => {
        let total = 0;
        for (const table of ["memory_fts_docsize", "message_fts_docsize"]) {
          try {
            total += Number((page.raw.prepare(`SELECT COUNT(*) AS n FROM ${table}`).all()[0] as { n: number }).n);
          } catch {
            // not made yet
          }
        }
        return total;
      };
      // The other window, writing straight to the engine without waiting for a lock.
      let writes = 0;
      const refused: string[] = [];
      const otherWrites = () => {
        const k = writes++;
        const tries = [
          `INSERT INTO messages (conversation_id, role, content, created_at) VALUES (1, 'user', 'common fresh ${k}', 1)`,
          `DELETE FROM messages WHERE id = ${rows - k}`,
          `DELETE FROM messages WHERE id = ${k + 1}`,
          `UPDATE memory_items SET content = 'changed fact ${k}' WHERE id = ${rows - k}`,
          `UPDATE memory_items SET content = 'changed fact early ${k}' WHERE id = ${k + 1}`,
        ];
        for (const sql of tries) {
          try {
            other.raw.prepare(sql).run();
          } catch (error) {
            refused.push(`${sql}: ${String(error)}`);
          }
        }
      };
      // Rows indexed while the page held the write lock, each time it held it.
      const held: number[] = [];
      let heldFrom: number | null = null;
      const watched: DbHandle = {
        select: (sql, params) => page.select(sql, params),
        async execute(sql, params) {
          const before = indexedRows();
          heldFrom ??= before;
          const result = await page.execute(sql, params);
          if (!page.raw.inTransaction) {
            held.push(indexedRows() - heldFrom);
            heldFrom = null;
            otherWrites();
          }
          return result;
        },
      };
      const repo = new MavoRepository(watched, () => 1000);
      await repo.migrate();
      await repo.indexed();
      expect(repo.fts).toBe(true);
      expect(refused).toEqual([]);
      expect(Math.max(...held)).toBeLessThanOrEqual(1000);
      expect(writes).toBeGreaterThan(6);
      for (const table of ["memory_fts", "message_fts"]) {
        expect(() => page.raw.exec(`INSERT INTO ${table}(${table}) VALUES ('integrity-check')`)).not.toThrow();
      }
      const count = (sql: string) => Number((page.raw.prepare(sql).all()[0] as { n: number }).n);
      expect(count("SELECT COUNT(*) AS n FROM message_fts WHERE message_fts MATCH 'common'")).toBe(
        count("SELECT COUNT(*) AS n FROM messages WHERE content LIKE 'common %'"),
      );
      expect(count("SELECT COUNT(*) AS n FROM memory_fts WHERE memory_fts MATCH 'shared'")).toBe(
        count("SELECT COUNT(*) AS n FROM memory_items WHERE content LIKE 'shared %'"),
      );
      expect(count("SELECT COUNT(*) AS n FROM memory_fts WHERE memory_fts MATCH 'changed'")).toBe(2 * writes);
      expect((await repo.searchMessages("fresh", 1000)).length).toBe(writes);
      page.close();
      other.close();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  // The panel's own clearing of the search history opens a repository on the
  // page's handle while the shell's migrates it: the second run waits for the
  // first instead of running its statements inside the first's transaction.
  it("joins a migration under way on the same handle", async () => {
    const db = openFtsDb();
    await loadVersion1(db);
    const rec = recording(db);
    const a = new MavoRepository(rec.db);
    const b = new MavoRepository(rec.db);
    await Promise.all([a.migrate(), b.migrate().then(() => b.clearSearches(0))]);
    await Promise.all([a.indexed(), b.indexed()]);
    expect(a.fts && b.fts).toBe(true);
    expect(rec.statements.filter((s) => s === "BEGIN IMMEDIATE")).toHaveLength(2);
    expect((await b.searchMemories("garden")).map((m) => m.id)).toEqual([5]);
  });

  it("falls back to plain search when FTS5 is missing", async () => {
    const db = openFtsDb();
    const noFts: DbHandle = {
      select: (sql, params) => db.select(sql, params),
      execute: (sql, params) =>
        sql.includes("fts5") ? Promise.reject(new Error("no such module: fts5")) : db.execute(sql, params),
    };
    const repo = new MavoRepository(noFts);
    await repo.migrate();
    expect(repo.fts).toBe(false);
    await repo.addMemory("Enjoys hiking in the Alps");
    expect((await repo.searchMemories("hiking")).map((m) => m.content)).toEqual(["Enjoys hiking in the Alps"]);
  });
});

describe("ftsQuery", () => {
  it.each([
    ["what's my favourite colour?", '"what"* OR "favourite"* OR "colour"*'],
    ["is it on?", ""],
    ["", ""],
    ["Über Straße über", '"über"* OR "straße"*'],
    ["2024 report, report again", '"2024"* OR "report"* OR "again"*'],
    ['say "hi" OR NOT* (now)', '"say"* OR "not"* OR "now"*'],
  ])("%j gives %j", (text, expected) => {
    expect(ftsQuery(text)).toBe(expected);
  });

  it("keeps only the first 12 words of a long text", () => {
    const words = Array.from({ length: 20 }, (_, i) => `word${String.fromCharCode(97 + i)}`);
    expect(ftsQuery(words.join(" ")).split(" OR ")).toEqual(words.slice(0, 12).map((w) => `"${w}"*`));
  });
});
