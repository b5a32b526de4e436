import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { buttonNamed, click, outputFolder, views } from "./panel.e2e.mjs";
import { hasXdotool } from "./support/pointer.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp, withAttachedApp } from "./webdriver.mjs";

const CONVERSATIONS = 1000;
const MESSAGES = 20 * CONVERSATIONS;
const MEMORIES = 20000;

// A seeded store written through the panel's own database handle: a
// conversation a 20 messages, and as many memories, with texts of some length.
const SEED = [
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${CONVERSATIONS})
   INSERT INTO conversations (title, created_at, updated_at) SELECT 'Talk ' || i, 1700000000000 + i, 1700000000000 + i FROM n`,
  `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${MESSAGES - 1})
   INSERT INTO messages (conversation_id, role, content, created_at)
   SELECT 1 + i / 20, CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END,
     'Message ' || i || ' about the garden, the weather and "quotes" — Ünïcödé 😀 ' || hex(randomblob(200)), 1700000000000 + i FROM n`,
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${MEMORIES})
   INSERT INTO memory_items (category, title, content, source_type, created_at, updated_at)
   SELECT 'personal', '', 'Memory ' || i || ' ' || hex(randomblob(100)), 'user_explicit', 1700000000000 + i, 1700000000000 + i FROM n`,
];

/** xdotool is there to answer the GTK save dialog; without it the check says so and passes. */
function haveXdotool() {
  if (hasXdotool()) return true;
  console.log("     xdotool is missing: the save dialog check is skipped");
  return false;
}

/** The panel at Memory with its Export button usable, the store seeded through its own handle. */
async function panelWithSeededStore(d, seed) {
  await callRaw(d, "open_panel", { route: "memory" });
  const byLabel = await views(d);
  await d.switchTo(byLabel.panel);
  await d.exec("if (location.hash !== '#memory') location.hash = 'memory'; return null");
  // The panel's page loads behind the companion's: its database may still be opening.
  await waitFor(
    () =>
      d.exec(
        "const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Export data'); return !!b && !b.disabled",
      ),
    { what: "the Export button to be usable", timeout: 30000 },
  );
  await callRaw(d, "plugin:sql|load", { db: "sqlite:mavo.db" });
  for (const query of seed) {
    const done = await callRaw(d, "plugin:sql|execute", { db: "sqlite:mavo.db", query, values: [] });
    assert.equal(done.status, 200, done.text);
  }
}

/** Presses "Export data" and brings its save dialog to the front, for keys to answer it. */
async function openSaveDialog(d, env) {
  await click(d, await buttonNamed(d, "Export data"));
  const dialog = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Save$"], { env, timeout: 20000 })
    .toString()
    .trim()
    .split("\n")[0];
  execFileSync("xdotool", ["windowactivate", "--sync", dialog], { env });
  await sleep(300);
}

/** Presses "Export data" and answers the save dialog with target. */
async function exportTo(d, env, target) {
  await openSaveDialog(d, env);
  execFileSync("xdotool", ["key", "ctrl+a"], { env });
  execFileSync("xdotool", ["type", "--delay", "5", target], { env });
  execFileSync("xdotool", ["key", "Return"], { env });
}

// Long enough to write that a kill lands in the middle: some 150 MB of text.
const BIG = 120000;
const BIG_SEED = [
  `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${BIG / 20})
   INSERT INTO conversations (title, created_at, updated_at) SELECT 'Talk ' || i, 1700000000000 + i, 1700000000000 + i FROM n`,
  `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${BIG - 1})
   INSERT INTO messages (conversation_id, role, content, created_at)
   SELECT 1 + i / 20, 'user', 'Message ' || i || ' ' || hex(randomblob(500)), 1700000000000 + i FROM n`,
];

export const tests = {
  async "a kill -9 during an export, then a fresh start: nothing is left beside the chosen file"(ctx) {
    if (!haveXdotool()) return;
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false }, memory: { retentionDays: 0 } });
    const folder = join(ctx.root, "exports");
    mkdirSync(folder, { recursive: true });
    const target = join(folder, "mavo-export.json");
    await withAttachedApp(ctx, async (d, { app, ended }) => {
      await panelWithSeededStore(d, BIG_SEED);
      await exportTo(d, ctx.env, target);
      // Killed once the host has written part of it.
      await waitFor(
        () => d.exec("return /Exporting your data… [1-9]\\d?%/.test(document.querySelector('.export-progress')?.textContent ?? '')"),
        { what: "the export under way", timeout: 60000, interval: 10 },
      );
      app.kill("SIGKILL");
      assert.equal((await ended).signal, "SIGKILL");
    });
    // Had it ended first, the check would be of nothing.
    assert.ok(!existsSync(target), "the export finished before the kill");
    assert.deepEqual(readdirSync(folder), []);
    await withApp(ctx, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.avatar-stage')"), { what: "her stage", timeout: 30000 });
    });
    assert.deepEqual(readdirSync(folder), []);
  },

  async "the export of a seeded store shows progress at once, writes to the documents folder and confirms the file"(ctx) {
    if (!haveXdotool()) return;
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false }, memory: { retentionDays: 0 } });
    // The documents folder as the desktop names it, not the folder Mavo starts in.
    const papers = join(ctx.env.HOME, "Papers");
    mkdirSync(papers, { recursive: true });
    mkdirSync(ctx.env.XDG_CONFIG_HOME, { recursive: true });
    writeFileSync(join(ctx.env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n');
    await withApp(ctx, async (d) => {
      await panelWithSeededStore(d, SEED);
      // What the page showed, and when, as the export went.
      await d.exec(`
        const w = (window.__export = { shown: [], progressAt: 0 });
        new MutationObserver(() => {
          const line = document.querySelector(".export-progress, .data-error");
          const text = line ? line.textContent : "";
          if (text && text !== w.shown.at(-1)) w.shown.push(text);
          if (!w.progressAt && document.querySelector(".export-progress [role=progressbar]")) {
            w.progressAt = Date.now();
            // In view at once for the picture, which a busy web process paints late.
            document.querySelector(".export-progress").scrollIntoView({ block: "center" });
          }
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
        return true;`);
      // The card in the middle of the view, where its status line shows up.
      await d.exec("[...document.querySelectorAll('.card')].at(-1).scrollIntoView({ block: 'end' }); return null");
      await openSaveDialog(d, ctx.env);
      // Accepted as offered: the dated name in the documents folder.
      execFileSync("xdotool", ["key", "Return"], { env: ctx.env });
      const name = `mavo-export-${new Date().toISOString().slice(0, 10)}.json`;
      const target = join(papers, name);
      const shoot = async (file) => {
        await d.exec("document.querySelector('.data-error')?.scrollIntoView({ block: 'center' }); return null");
        const shot = await d.cmd("GET", "/screenshot");
        writeFileSync(join(outputFolder(ctx), file), Buffer.from(shot, "base64"));
      };
      // The picture may come after the file: what the page showed is checked below.
      await waitFor(() => d.exec("return window.__export.progressAt > 0 || !!document.querySelector('.data-error [role=status]')?.textContent.startsWith('Saved ')"), {
        what: "the progress",
        interval: 20,
      });
      await shoot("export-progress.png");
      await waitFor(() => existsSync(target), { what: "the exported file", timeout: 120000, interval: 10 });
      const completeAt = Date.now();
      const said = await waitFor(
        () => d.exec("return document.querySelector('.data-error [role=status]')?.textContent.startsWith('Saved ') ? document.querySelector('.data-error [role=status]').textContent : null"),
        { what: "the confirmation" },
      );
      await sleep(250);
      await shoot("export-confirmed.png");
      const seen = await d.exec("return window.__export");

      assert.equal(seen.shown[0], "Choose where to save your data.");
      assert.ok(seen.progressAt > 0 && seen.progressAt <= completeAt, `progress at ${seen.progressAt}, file at ${completeAt}`);
      assert.match(seen.shown.find((t) => t.startsWith("Exporting")) ?? "", /^Exporting your data… \d+%$/);
      const bytes = statSync(target).size;
      const mib = bytes / 2 ** 20;
      assert.equal(said, `Saved ${name} (${mib >= 10 ? mib.toFixed(0) : mib.toFixed(1)} MB).`);
      // Nothing of the pieces is left beside it.
      assert.deepEqual(readdirSync(papers), [name]);
      const text = readFileSync(target, "utf8");
      const file = JSON.parse(text);
      assert.equal(file.format, "mavo-export");
      assert.equal(file.version, 2);
      assert.equal(file.memories.length, MEMORIES);
      assert.equal(file.conversations.length, CONVERSATIONS);
      assert.equal(file.conversations.reduce((n, c) => n + c.messages.length, 0), MESSAGES);
      assert.equal(text, JSON.stringify(file, null, 2));
    });
  },
};
