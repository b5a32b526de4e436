// The panel's long lists in the real app: History over a store that already
// holds conversations shows a loading line, never its empty text, on the way
// to the rows, on the first visit and on every revisit.
import assert from "node:assert/strict";
import { views } from "./panel.e2e.mjs";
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

export const tests = {
  async "History with stored conversations never shows its empty text on the way to the rows"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false }, memory: { retentionDays: 0 } });
    await withApp(ctx, async (d) => {
      await callRaw(d, "open_panel", { route: "chat" });
      const byLabel = await views(d);
      await d.switchTo(byLabel.panel);
      await waitFor(() => d.exec("return location.hash === '#chat' && !!document.querySelector('.chat-view')"), {
        what: "the panel's chat",
        timeout: 30000,
      });
      await callRaw(d, "plugin:sql|load", { db: "sqlite:mavo.db" });
      for (const query of SEED) {
        const done = await callRaw(d, "plugin:sql|execute", { db: "sqlite:mavo.db", query, values: [] });
        assert.equal(done.status, 200, done.text);
      }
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
};
