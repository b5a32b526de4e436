// Recall timings over a large store: retrieveMemories and message search on
// better-sqlite3 (the same SQLite engine, with FTS5, as the host's SQL
// plugin), through the front end's own repository code. Prints p50 and p99;
// asserts nothing.
//
//   node bench/recall/run.mjs [--rows 100000] [--queries 200]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { parseArgs } from "node:util";

const { values } = parseArgs({
  options: { rows: { type: "string", default: "100000" }, queries: { type: "string", default: "200" } },
});
const ROWS = Number(values.rows);
const QUERIES = Number(values.queries);

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "../../frontend");
const { createServer } = await import(pathToFileURL(join(frontend, "node_modules/vite/dist/node/index.js")).href);

// Vite loads the TypeScript modules as they are, without a build.
const vite = await createServer({
  root: frontend,
  configFile: false,
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true, hmr: false, ws: false },
});

// A fixed pseudo-random sequence, so every run stores the same texts.
let seed = 20250611;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);

const SYLLABLES = ["ka", "lo", "mi", "ten", "ra", "vo", "shi", "dor", "el", "pan", "qu", "ist", "ber", "na", "zu", "gro"];
const VOCABULARY = Array.from({ length: 6000 }, () => {
  let word = "";
  const parts = 2 + Math.floor(random() * 3);
  for (let i = 0; i < parts; i++) word += SYLLABLES[Math.floor(random() * SYLLABLES.length)];
  return word;
});
// Zipf-like: low indexes far more often, as in real text.
const word = () => VOCABULARY[Math.floor(VOCABULARY.length * random() ** 3)];
const sentence = (min, max) => {
  const count = min + Math.floor(random() * (max - min + 1));
  return Array.from({ length: count }, word).join(" ");
};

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

const dir = mkdtempSync(join(tmpdir(), "mavo-recall-"));
try {
  const data = await vite.ssrLoadModule("/core/data/index.ts");
  const { openFtsDb } = await vite.ssrLoadModule("/core/data/test-db.ts");
  const db = openFtsDb(join(dir, "mavo.db"));
  const now = Date.UTC(2025, 5, 11, 12);
  const repo = new data.MavoRepository(db, () => now);
  await repo.migrate();
  if (!repo.fts) throw new Error("This SQLite build has no FTS5.");

  // Filling goes straight to the engine in one transaction; the triggers index as the app's writes would.
  const started = Date.now();
  const categories = ["personal", "preference", "project", "conversation", "task"];
  db.raw.exec("BEGIN");
  const addMemory = db.raw.prepare(
    "INSERT INTO memory_items (category, title, content, source_type, created_at, updated_at) VALUES (?, ?, ?, 'user_explicit', ?, ?)",
  );
  const addConversation = db.raw.prepare("INSERT INTO conversations (title, created_at, updated_at) VALUES ('', ?, ?)");
  const addMessage = db.raw.prepare(
    "INSERT INTO messages (conversation_id, role, content, created_at) VALUES (?, ?, ?, ?)",
  );
  let conversation = 0;
  for (let i = 0; i < ROWS; i++) {
    const at = now - Math.floor(random() * 365 * 86_400_000);
    addMemory.run(categories[i % 5], i % 4 === 0 ? sentence(1, 3) : "", sentence(6, 30), at, at);
    if (i % 20 === 0) conversation = Number(addConversation.run(at, at).lastInsertRowid);
    addMessage.run(conversation, i % 2 ? "assistant" : "user", sentence(5, 60), at);
  }
  db.raw.exec("COMMIT");
  console.log(`stored ${ROWS} memories and ${ROWS} messages in ${((Date.now() - started) / 1000).toFixed(1)} s`);

  const questions = Array.from({ length: QUERIES }, () => `what about ${sentence(2, 8)}?`);
  await time("retrieveMemories (max 8)", (i) => data.retrieveMemories(repo, questions[i], { max: 8 }));
  await time("retrieveMemories (max 20, project)", (i) =>
    data.retrieveMemories(repo, questions[i], { max: 20, projectId: 1 }),
  );
  await time("searchMessages (limit 20)", (i) => repo.searchMessages(questions[i], 20));
  await time("listMemories (limit 500)", () => repo.listMemories({ limit: 500 }));
  await time("searchMemories (limit 24)", (i) => repo.searchMemories(questions[i], { limit: 24 }));
  db.close();
} finally {
  await vite.close();
  rmSync(dir, { recursive: true, force: true });
}
