// @vitest-environment node
// The recall path keeps listings between writes, indexes only text changes,
// ranks inside the full-text tables and searches prefixes through their own
// index; what it chooses must stay what the plain form (read everything, every
// time, joining every match, over full-text tables without prefix indexes)
// chooses, on the recall bench's own store.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { followMemoryChanges } from "./data-changed";
import { retrieveMemories } from "./memory-rules";
import { toMemory, toMessage, type MemoryItem, type Row } from "./records";
import { MavoRepository } from "./repository";
import { ftsQuery } from "./schema";
import { fillSeededStore } from "./seeded-store";
import { openFtsDb, type TestDb } from "./test-db";

const NOW = Date.UTC(2025, 5, 11, 12);
const DAY = 86_400_000;
const UNEXPIRED = "(expires_at IS NULL OR expires_at > ?)";

// Full-text tables of the earlier form, kept beside the current ones for the plain form.
function plainIndexes(db: TestDb): void {
  db.raw.exec(`
    CREATE VIRTUAL TABLE plain_memory_fts USING fts5(title, content, content='memory_items', content_rowid='id');
    CREATE VIRTUAL TABLE plain_message_fts USING fts5(content, content='messages', content_rowid='id');
    CREATE TRIGGER plain_memory_ai AFTER INSERT ON memory_items BEGIN
      INSERT INTO plain_memory_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
    END;
    CREATE TRIGGER plain_message_ai AFTER INSERT ON messages BEGIN
      INSERT INTO plain_message_fts(rowid, content) VALUES (new.id, new.content);
    END;`);
}

// The plain form: every call reads the table, as recall did before listings were kept.
function plain(db: TestDb) {
  const list = (limit: number) =>
    db.raw
      .prepare(`SELECT * FROM memory_items WHERE ${UNEXPIRED} ORDER BY updated_at DESC, id DESC LIMIT ?`)
      .all(NOW, limit)
      .map((row) => toMemory(row as Row));
  const search = (text: string, limit: number, category = "") => {
    const expression = ftsQuery(text);
    if (expression === "") return [];
    return db.raw
      .prepare(
        `SELECT m.*, bm25(plain_memory_fts) AS rank FROM plain_memory_fts JOIN memory_items m ON m.id = plain_memory_fts.rowid
         WHERE plain_memory_fts MATCH ? AND (m.expires_at IS NULL OR m.expires_at > ?) AND (? = '' OR m.category = ?)
         ORDER BY bm25(plain_memory_fts) LIMIT ?`,
      )
      .all(expression, NOW, category, category, limit)
      .map((row) => toMemory(row as Row));
  };
  return {
    list,
    search,
    searchMessages: (text: string, limit: number) => {
      const expression = ftsQuery(text);
      if (expression === "") return [];
      return db.raw
        .prepare(
          `SELECT m.* FROM plain_message_fts JOIN messages m ON m.id = plain_message_fts.rowid
           WHERE plain_message_fts MATCH ? ORDER BY bm25(plain_message_fts) LIMIT ?`,
        )
        .all(expression, limit)
        .map((row) => toMessage(row as Row).id);
    },
    retrieve(question: string, max: number, projectId: number | null = null): MemoryItem[] {
      const listed = list(500);
      // Marking as used is left to the repository under test; it changes no choice.
      const used = (items: MemoryItem[]) => items;
      if (listed.length <= max) return used(listed);
      if (/\b(?:about me|who am i|what's my name|what is my name|do you know me|do you know my|do you remember me|do you remember my|my name|my profile|my details|tell me about myself)\b/i.test(question)) {
        return used(listed.filter((m) => ["personal", "preference", "project"].includes(m.category)).slice(0, max));
      }
      const naming = listed.find((item) => /\b(?:name is|call me|call the user)\b/i.test(item.content));
      const preferences = listed.filter((item) => item.category === "preference").slice(0, Math.ceil(max / 3));
      const score = (item: MemoryItem) =>
        -(item.rank ?? 0) + 1 / (1 + (NOW - item.updatedAt) / DAY / 30) + (projectId !== null && item.projectId === projectId ? 2 : 0);
      const matches = search(question, max * 3)
        .filter((item) => item.category !== "preference")
        .map((item) => ({ item, score: score(item) }))
        .sort((a, b) => b.score - a.score)
        .map((s) => s.item);
      const seen = new Set<number>();
      const chosen = [...(naming ? [naming] : []), ...preferences, ...matches].filter(
        (item) => !seen.has(item.id) && (seen.add(item.id), true),
      );
      return used(chosen.slice(0, max));
    },
  };
}

const ids = (items: { id: number }[]) => items.map((item) => item.id);

describe("recall on the bench's store", () => {
  const dir = mkdtempSync(join(tmpdir(), "mavo-recall-"));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it("chooses the same memories and messages as the plain form, turn after turn", async () => {
    const db = openFtsDb(join(dir, "seeded.db"));
    const repo = new MavoRepository(db, () => NOW);
    await repo.migrate();
    repo.keepMemoryListings();
    plainIndexes(db);
    const store = fillSeededStore(db.raw, 3000, 3000, NOW);
    // Expired rows among the best matches: the ranked search must look past them.
    db.raw.prepare("UPDATE memory_items SET expires_at = ? WHERE id % 7 = 0").run(NOW - DAY);
    const reference = plain(db);
    const questions = [...store.questions(40), "who am i?", "is it on?"];
    for (const [i, question] of questions.entries()) {
      const max = i % 3 === 0 ? 20 : 8;
      const projectId = i % 2 ? 1 : null;
      const expected = ids(reference.retrieve(question, max, projectId));
      expect(ids(await retrieveMemories(repo, question, { max, projectId })), question).toEqual(expected);
      expect(ids(await repo.searchMessages(question, 20))).toEqual(reference.searchMessages(question, 20));
      expect(ids(await repo.searchMemories(question, { limit: 24 }))).toEqual(ids(reference.search(question, 24)));
      const category = ["project", "task", "preference"][i % 3];
      expect(ids(await repo.searchMemories(question, { limit: 20, category }))).toEqual(
        ids(reference.search(question, 20, category)),
      );
      if (i % 10 === 9) await repo.addMemory(`call me Ari number ${i}`);
    }
    // The listing kept between turns is what a fresh read gives, use counts included.
    expect(await repo.listMemories({ limit: 500 })).toEqual(reference.list(500));
    db.close();
    // A few thousand rows and forty questions: slow on a loaded machine, never stuck.
  }, 60_000);
});

describe("kept memory listings", () => {
  it("show the other window's changes once it announces them, and drop a memory at its expiry", async () => {
    const dir = mkdtempSync(join(tmpdir(), "mavo-recall-"));
    try {
      let t = NOW;
      const file = join(dir, "two.db");
      const companion = new MavoRepository(openFtsDb(file), () => t);
      const panel = new MavoRepository(openFtsDb(file), () => t);
      await companion.migrate();
      await panel.migrate();
      const handlers: ((key: string) => void)[] = [];
      const events = {
        emit: async (_name: string, key: unknown) => handlers.forEach((handler) => handler(String(key))),
        listen: async <T,>(_name: string, handler: (payload: T) => void) => {
          handlers.push(handler as (key: string) => void);
          return () => undefined;
        },
      };
      await followMemoryChanges(events, companion);
      await companion.addMemory("Plays the cello");
      t += 10;
      await companion.addMemory("Parks on level 3", { expiresAt: NOW + 1000 });
      expect((await companion.listMemories()).map((m) => m.content)).toEqual(["Parks on level 3", "Plays the cello"]);
      t += 10;
      await panel.addMemory("Lives in Porto");
      await events.emit("mavo://data-changed", "memories");
      expect((await companion.listMemories()).map((m) => m.content)).toEqual([
        "Lives in Porto",
        "Parks on level 3",
        "Plays the cello",
      ]);
      t = NOW + 1000;
      expect((await companion.listMemories()).map((m) => m.content)).toEqual(["Lives in Porto", "Plays the cello"]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("index a memory's text again only when the text changes, also on a file with the older trigger", async () => {
    const db = openFtsDb();
    const repo = new MavoRepository(db, () => NOW);
    await repo.migrate();
    db.raw.exec(`DROP TRIGGER memory_fts_au;
      CREATE TRIGGER memory_fts_au AFTER UPDATE ON memory_items BEGIN
        INSERT INTO memory_fts(memory_fts, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);
        INSERT INTO memory_fts(rowid, title, content) VALUES (new.id, new.title, new.content);
      END`);
    await repo.migrate();
    const id = await repo.addMemory("Keeps bees in the garden");
    const index = () => db.raw.prepare("SELECT id, block FROM memory_fts_data ORDER BY id").all();
    const before = index();
    await repo.touchMemories([id]);
    await repo.updateMemory(id, { category: "preference" });
    expect(index()).toEqual(before);
    await repo.updateMemory(id, "Keeps goats in the garden");
    expect(ids(await repo.searchMemories("goats"))).toEqual([id]);
    expect(await repo.searchMemories("bees")).toEqual([]);
    expect(() => db.raw.exec("INSERT INTO memory_fts(memory_fts) VALUES ('integrity-check')")).not.toThrow();
  });
});
