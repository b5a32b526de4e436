// Recall timings over a large store: retrieveMemories and message search on
// better-sqlite3 (the same SQLite engine, with FTS5, as the host's SQL
// plugin), through the front end's own repository code. Prints p50 and p99 at
// each store size; asserts nothing.
//
//   node bench/recall/run.mjs [--rows 10000,100000] [--messages ROWS] [--queries 200]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { frontendModules } from "../support/frontend-modules.mjs";

const { values } = parseArgs({
  options: {
    rows: { type: "string", default: "10000,100000" },
    messages: { type: "string" },
    queries: { type: "string", default: "200" },
  },
});
const SIZES = values.rows.split(",").map(Number);
const QUERIES = Number(values.queries);

const vite = await frontendModules();

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function time(label, run) {
  const samples = [];
  for (let i = 0; i < QUERIES; i++) {
    const start = process.hrtime.bigint();
    await run(i);
    samples.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  samples.sort((a, b) => a - b);
  const fmt = (ms) => ms.toFixed(2).padStart(8);
  console.log(`${label.padEnd(34)} p50 ${fmt(percentile(samples, 50))} ms   p99 ${fmt(percentile(samples, 99))} ms`);
}

async function measureAt(rows, messages, dir) {
  const data = await vite.ssrLoadModule("/core/data/index.ts");
  const { openFtsDb } = await vite.ssrLoadModule("/core/data/test-db.ts");
  const seeded = await vite.ssrLoadModule("/core/data/seeded-store.ts");
  const db = openFtsDb(join(dir, `mavo-${rows}.db`));
  const now = Date.UTC(2025, 5, 11, 12);
  const repo = new data.MavoRepository(db, () => now);
  await repo.migrate();
  if (!repo.fts) throw new Error("This SQLite build has no FTS5.");

  // The companion keeps its memory listings between writes (it hears the panel's changes).
  repo.keepMemoryListings();
  const started = Date.now();
  const store = seeded.fillSeededStore(db.raw, rows, messages, now);
  console.log(`stored ${rows} memories and ${messages} messages in ${((Date.now() - started) / 1000).toFixed(1)} s`);

  const questions = store.questions(QUERIES);
  await time("retrieveMemories (max 8)", (i) => data.retrieveMemories(repo, questions[i], { max: 8 }));
  await time("retrieveMemories (max 20, project)", (i) =>
    data.retrieveMemories(repo, questions[i], { max: 20, projectId: 1 }),
  );
  await time("searchMessages (limit 20)", (i) => repo.searchMessages(questions[i], 20));
  await time("listMemories (limit 500, kept)", () => repo.listMemories({ limit: 500 }));
  await time("listMemories (limit 500, read)", () => (repo.memoriesChanged(), repo.listMemories({ limit: 500 })));
  await time("searchMemories (limit 24)", (i) => repo.searchMemories(questions[i], { limit: 24 }));
  db.close();
}

const dir = mkdtempSync(join(tmpdir(), "mavo-recall-"));
try {
  for (const [i, rows] of SIZES.entries()) {
    if (i > 0) console.log("");
    await measureAt(rows, Number(values.messages ?? rows), dir);
  }
} finally {
  await vite.close();
  rmSync(dir, { recursive: true, force: true });
}
