// The panel's long lists in the real app: History over a store that already
// holds conversations shows a loading line, never its empty text, on the way
// to the rows, on the first visit and on every revisit; a long conversation
// continued from History is read back to its first message by scrolling up;
// Memory's search finds short words and words of unspaced scripts without
// saying on the way that nothing is saved; a conversation continued while
// she still starts is the one her chat shows once she has.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { join } from "node:path";
import { buttonNamed, click, element, screenshot, views } from "./panel.e2e.mjs";
import { callRaw, seedSettings, waitFor, withApp } from "./webdriver.mjs";

const CONVERSATIONS = 300;
const EMPTY = "No saved conversations yet.";
const VISITS = 6;

const SEED = [
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${CONVERSATIONS})
   INSERT INTO conversations (title, created_at, updated_at) SELECT 'Talk ' || i, 1700000000000 + i, 1700000000000 + i FROM n`,
  `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${4 * CONVERSATIONS - 1})
   INSERT INTO messages (conversation_id, role, content, created_at)
   SELECT 1 + i / 4, CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END, 'Message ' || i, 1700000000000 + i FROM n`,
];

// Watches every node the page adds from now on, and the page's text after each
// change, for the empty text; then opens History. Returns at once.
const VISIT = `
  const w = (window.__visit = { empty: false, loading: false, rows: 0 });
  const seen = (text) => {
    if (text.includes(${JSON.stringify(EMPTY)})) w.empty = true;
    if (text.includes("Loading conversations")) w.loading = true;
  };
  w.observer = new MutationObserver((records) => {
    for (const record of records) for (const node of record.addedNodes) seen(node.textContent ?? "");
    seen(document.querySelector(".content")?.textContent ?? "");
    w.rows = document.querySelectorAll(".conversation-title").length;
  });
  w.observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  location.hash = "history";
  return true;`;

const LONG = 250;
const LONG_SEED = [
  `INSERT INTO conversations (title, created_at, updated_at) VALUES ('Long talk', 1700000000000, 1700000000000)`,
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${LONG})
   INSERT INTO messages (conversation_id, role, content, created_at)
   SELECT 1, CASE i % 2 WHEN 1 THEN 'user' ELSE 'assistant' END, 'Line ' || i, 1700000000000 + i FROM n`,
];

// In one go, so nothing changes between: where the message with that text
// sits now and how many the chat holds; then up a step, as a wheel scrolls,
// and what it shows there: its first message, where that sits, the scroll.
const STEP_UP = `
  const [anchor, step] = arguments;
  const list = document.querySelector(".chat-list");
  const place = (row) => (row ? row.getBoundingClientRect().top - list.getBoundingClientRect().top : null);
  const rows = () => [...list.querySelectorAll(".msg")];
  const before = rows();
  const anchorAt = place(before.find((m) => m.textContent === anchor));
  list.scrollBy(0, -step);
  const after = rows();
  return { held: before.length, anchorAt, count: after.length, first: after[0]?.textContent ?? "", at: place(after[0]), top: list.scrollTop };`;

const MEMORIES = 300;
const MEMORY_SEED = [
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${MEMORIES})
   INSERT INTO memory_items (category, title, content, source_type, created_at, updated_at)
   SELECT 'personal', '', 'Note ' || i || ' about the garden', 'user_explicit', 1700000000000 + i, 1700000000000 + i FROM n`,
  `INSERT INTO memory_items (category, title, content, source_type, created_at, updated_at) VALUES
   ('project', '', 'Works on AI safety at the lab', 'user_explicit', 1700000001000, 1700000001000),
   ('personal', '', 'Loves Thai food, said the neighbours', 'user_explicit', 1700000001001, 1700000001001),
   ('personal', '', '明日は東京に行きます', 'user_explicit', 1700000001002, 1700000001002)`,
];
const NOTHING_SAVED = "Nothing saved yet.";

// Watches the saved memories for their empty text from now on, then opens Memory.
const MEMORY_VISIT = `
  const w = (window.__memory = { empty: false });
  const saved = () => document.querySelector(".memory-text")?.closest("section") ?? document.querySelector(".content");
  w.observer = new MutationObserver(() => {
    if ((saved()?.textContent ?? "").includes(${JSON.stringify(NOTHING_SAVED)})) w.empty = true;
  });
  w.observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  location.hash = "memory";
  return true;`;
const memoryRows = (d) => d.exec("return [...document.querySelectorAll('.memory-text')].map((m) => m.textContent)");
const BACKSPACE = "\uE003";

// Conversations past the retention of 90 days, which her start deletes one by
// one before her chat listens, and one of two days ago to continue meanwhile.
const OLD_TALKS = 600;
const DAY = 86_400_000;
const startingSeed = (now) => [
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${OLD_TALKS})
   INSERT INTO conversations (title, created_at, updated_at) SELECT 'Old talk ' || i, ${now - 200 * DAY} + i, ${now - 200 * DAY} + i FROM n`,
  `INSERT INTO messages (conversation_id, role, content, created_at) SELECT id, 'user', 'Old words', created_at FROM conversations`,
  `INSERT INTO conversations (id, title, created_at, updated_at) VALUES (90001, 'Weekend plans', ${now - 2 * DAY}, ${now - 2 * DAY})`,
  `INSERT INTO messages (conversation_id, role, content, created_at) VALUES
   (90001, 'user', 'Plan the weekend hike', ${now - 2 * DAY}),
   (90001, 'assistant', 'Saturday suits the weather', ${now - 2 * DAY + 1})`,
];

// Her database file, opened by the check itself while Mavo is not running.
function openStore(env) {
  const Database = createRequire(new URL("../../frontend/package.json", import.meta.url))("better-sqlite3");
  return new Database(join(env.XDG_CONFIG_HOME, "app.mavo.companion", "mavo.db"));
}

async function seed(d, queries) {
  await callRaw(d, "plugin:sql|load", { db: "sqlite:mavo.db" });
  for (const query of queries) {
    const done = await callRaw(d, "plugin:sql|execute", { db: "sqlite:mavo.db", query, values: [] });
    assert.equal(done.status, 200, done.text);
  }
}

// Starts her with conversations kept for ever and runs fn in the panel's chat.
async function withPanelChat(ctx, fn) {
  seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false }, memory: { retentionDays: 0 } });
  await withApp(ctx, async (d) => {
    await callRaw(d, "open_panel", { route: "chat" });
    const byLabel = await views(d);
    await d.switchTo(byLabel.panel);
    await waitFor(() => d.exec("return location.hash === '#chat' && !!document.querySelector('.chat-view')"), {
      what: "the panel's chat",
      timeout: 30000,
    });
    await fn(d);
  });
}

export const tests = {
  async "A 250-message conversation continued from History is read back to its first message by scrolling up"(ctx) {
    await withPanelChat(ctx, async (d) => {
      // Her chat has answered (she takes commands from now on): an empty one.
      await waitFor(() => d.exec("return !!document.querySelector('.chat-empty-title')"), {
        what: "her empty chat",
        timeout: 30000,
      });
      await seed(d, LONG_SEED);
      await d.exec("location.hash = 'history'; return null");
      await click(d, await buttonNamed(d, "Continue"));
      await waitFor(
        () => d.exec("const m = document.querySelectorAll('.chat-list .msg'); return m.length === 200 && m[199].textContent === 'Line 250'"),
        { what: "the latest 200 messages in the chat", timeout: 30000 },
      );
      await waitFor(
        () => d.exec("return (document.querySelector('.chat-older')?.textContent ?? '').includes('Earlier messages load as you scroll up.')"),
        { what: "the line that says earlier messages load as the chat scrolls up" },
      );
      // Just below where reading back begins: the line above the messages shows.
      await d.exec("document.querySelector('.chat-list').scrollTop = 85; return null");
      await screenshot(d, ctx, "chat-earlier-line");
      // Up a wheel's step at a time until the first message shows; each page
      // that goes on top leaves the message that was first where it was.
      let last = await d.exec(STEP_UP, ["", 0]);
      const pages = [];
      await waitFor(
        async () => {
          const now = await d.exec(STEP_UP, [last.first, 400]);
          if (now.held > last.count) pages.push({ added: now.held - last.count, moved: Math.abs(now.anchorAt - last.at) });
          last = now;
          return now.first === "Line 1" && now.top === 0;
        },
        { what: "the conversation's first message", timeout: 60000 },
      );
      await screenshot(d, ctx, "chat-first-message");
      const texts = await d.exec("return [...document.querySelectorAll('.chat-list .msg')].map((m) => m.textContent)");
      assert.deepEqual(texts, Array.from({ length: LONG }, (_, i) => `Line ${i + 1}`), "every message once, in order");
      assert.equal(pages.length, 1, `pages read: ${JSON.stringify(pages)}`);
      for (const page of pages) assert.ok(page.moved < 2, `the message being read moved by ${page.moved} px`);
      assert.equal(await d.exec("return document.querySelector('.chat-older')"), null, "no note once all are shown");
    });
  },

  async "History with stored conversations never shows its empty text on the way to the rows"(ctx) {
    await withPanelChat(ctx, async (d) => {
      await seed(d, SEED);
      for (let visit = 1; visit <= VISITS; visit++) {
        await d.exec(VISIT);
        await waitFor(() => d.exec("return window.__visit.rows > 0"), {
          what: `the rows of History, visit ${visit}`,
          timeout: 30000,
        });
        const seen = await d.exec(
          "const w = window.__visit; w.observer.disconnect(); return { empty: w.empty, loading: w.loading, rows: w.rows }",
        );
        assert.equal(seen.empty, false, `visit ${visit}: "${EMPTY}" showed before the rows`);
        assert.equal(seen.rows, 50, `visit ${visit}: a page of rows`);
        const count = await d.exec("return document.querySelector('.list-count')?.textContent ?? ''");
        assert.equal(count, `${CONVERSATIONS} saved conversations, newest first.`);
        // Away and back: the view mounts afresh on the next visit.
        await d.exec("location.hash = 'chat'; return null");
        await waitFor(() => d.exec("return !document.querySelector('.conversation-title')"), { what: "the chat again" });
      }
    });
  },

  async "Memory's search finds short words and unspaced scripts and never says nothing is saved on the way"(ctx) {
    await withPanelChat(ctx, async (d) => {
      await seed(d, MEMORY_SEED);
      await d.exec(MEMORY_VISIT);
      await waitFor(async () => (await memoryRows(d)).length === 50, { what: "a page of memories", timeout: 30000 });
      const field = await element(d, 'input[aria-label="Search memories"]');
      for (const [text, expected] of [
        ["zebra", []],
        ["AI", ["Works on AI safety at the lab"]],
        ["東京", ["明日は東京に行きます"]],
      ]) {
        await d.cmd("POST", `/element/${field}/value`, { text });
        await waitFor(
          async () => {
            const rows = await memoryRows(d);
            const none = await d.exec("return document.body.textContent.includes('No memories match.')");
            return JSON.stringify(rows) === JSON.stringify(expected) && (expected.length > 0 || none);
          },
          { what: `the memories that hold ${text}`, timeout: 30000 },
        );
        if (text === "AI") {
          await d.exec("document.querySelector('input[aria-label=\"Search memories\"]').scrollIntoView(); return null");
          await screenshot(d, ctx, "memory-search-short-word");
        }
        await d.cmd("POST", `/element/${field}/value`, { text: BACKSPACE.repeat(text.length) });
        await waitFor(async () => (await memoryRows(d)).length === 50, { what: `every memory again after ${text}`, timeout: 30000 });
      }
      const seen = await d.exec("const w = window.__memory; w.observer.disconnect(); return w.empty");
      assert.equal(seen, false, `"${NOTHING_SAVED}" showed with ${MEMORIES + 3} memories stored`);
      const count = await d.exec("return document.querySelector('.list-count')?.textContent ?? ''");
      assert.equal(count, `${MEMORIES + 3} memories, newest change first.`);
    });
  },

  async "A conversation continued while she still starts is the one her chat shows once she has"(ctx) {
    // A first run makes her database; the conversations are laid in it once
    // that run has ended, for the next start to delete. (Written through the
    // panel's own handle they could land inside its start's transaction and
    // be rolled back when the run ended before that transaction did.)
    const now = Date.now();
    await withPanelChat(ctx, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.chat-empty-title')"), { what: "her empty chat", timeout: 30000 });
    });
    const db = openStore(ctx.env);
    try {
      for (const query of startingSeed(now)) db.exec(query);
    } finally {
      db.close();
    }
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false }, memory: { retentionDays: 90 } });
    await withApp(ctx, async (d) => {
      // What History's Continue sends.
      const sent = await callRaw(d, "plugin:event|emit", { event: "mavo://chat-command", payload: { type: "load", id: 90001 } });
      assert.equal(sent.status, 200, sent.text);
      // Her chat listens only after her start has deleted the old conversations.
      await callRaw(d, "plugin:sql|load", { db: "sqlite:mavo.db" });
      const left = await callRaw(d, "plugin:sql|select", {
        db: "sqlite:mavo.db",
        query: "SELECT COUNT(*) AS n FROM conversations WHERE updated_at < ?",
        values: [now - 90 * DAY],
      });
      assert.ok(JSON.parse(left.text)[0].n > 0, `she was still starting when Continue was sent: ${left.text}`);
      await callRaw(d, "open_panel", { route: "chat" });
      const byLabel = await views(d);
      await d.switchTo(byLabel.panel);
      let shown = "";
      await waitFor(
        async () => {
          shown = await d.exec("return [...document.querySelectorAll('.chat-list .msg')].map((m) => m.textContent).join(' | ')");
          return shown === "Plan the weekend hike | Saturday suits the weather";
        },
        { what: "the continued conversation in her chat", timeout: 90000 },
      ).catch(async (error) => {
        await screenshot(d, ctx, "chat-continued-while-starting-failed");
        throw new Error(`${error.message}; the panel's chat showed ${JSON.stringify(shown)}`);
      });
      await screenshot(d, ctx, "chat-continued-while-starting");
    });
  },
};
