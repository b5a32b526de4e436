// History and Memory over a year of data, in the real app: a seeded store (the
// recall bench's texts) of N conversations (20 messages each) and N memories.
// For each list, in the panel's page: the first visit (the hash set to the
// route until its first rows are on screen, two frames later), revisits the
// same way, the elements the page holds once the rows show, then the page
// scrolled from top to bottom a step a frame and a page turned ("Next") at the
// bottom, over several pages: the longest gap between frames while scrolling
// and while a page turns, and each page turn from the click to the new rows on screen. Each run starts a
// fresh app over a copy of the store; printed per run and as medians, with the
// load average beside each row, never asserted.
// Run it on a display (scripts/with-desktop makes one):
//   node bench/lists/run.mjs [path/to/mavo] [size=10000] [runs=3]
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { views } from "../../tests/e2e/panel.e2e.mjs";
import { appFolders, callRaw, seedSettings, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";
import { frontendModules } from "../support/frontend-modules.mjs";
import { writeSeededStore } from "../support/seeded-store.mjs";

const [binaryArg, sizeArg, runsArg] = process.argv.slice(2);
const binary = resolve(binaryArg ?? "build/mavo");
const SIZE = Number(sizeArg ?? 10000);
const RUNS = Number(runsArg ?? 3);
const REVISITS = 4;
// Pages scrolled through and turned, per list.
const PAGES = 5;
const NOW = Date.UTC(2025, 5, 11, 12);

const LISTS = [
  { route: "history", rows: ".conversation-title" },
  { route: "memory", rows: ".memory-text" },
];

const vite = await frontendModules();

// In the panel's page: opens the route and resolves with the ms until its
// first rows are on screen (two frames after they are in the document).
const VISIT = `
  const [route, rows, done] = arguments;
  const started = performance.now();
  location.hash = route;
  const look = () => {
    if (document.querySelector(rows)) {
      requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - started, nodes: document.querySelectorAll("*").length })));
    } else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);`;

// Scrolls the content from top to bottom, 60 px a frame, then turns the page,
// `pages` times, then scrolls that page too; resolves with the longest gap
// between frames while scrolling and while turning, and each turn's time.
const SCROLL = `
  const [rows, pages, done] = arguments;
  const content = document.querySelector(".content");
  const gaps = [];
  const turnGaps = [];
  const turns = [];
  let last = 0;
  let page = 0;
  content.scrollTop = 0;
  const next = () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Next" && !b.disabled);
  const frame = (now) => {
    if (last) gaps.push(now - last);
    last = now;
    if (content.scrollTop + content.clientHeight < content.scrollHeight - 1) {
      content.scrollTop += 60;
      return requestAnimationFrame(frame);
    }
    const button = next();
    if (!button || page === pages) {
      return done({ longest: Math.max(...gaps), turnGap: Math.max(...turnGaps), frames: gaps.length, turns });
    }
    page++;
    // The pager's "1–50 of …" line says when the next page is in.
    const place = () => document.querySelector(".pager-place")?.textContent;
    const before = place();
    const clicked = performance.now();
    button.click();
    const wait = (t) => {
      if (last) turnGaps.push(t - last);
      last = t;
      if (place() === before || !document.querySelector(rows)) return requestAnimationFrame(wait);
      requestAnimationFrame((t2) => {
        turnGaps.push(t2 - last);
        last = t2;
        turns.push(t2 - clicked);
        content.scrollTop = 0;
        requestAnimationFrame(frame);
      });
    };
    requestAnimationFrame(wait);
  };
  requestAnimationFrame(frame);`;

async function measure(store) {
  const { root, env } = appFolders("mavo-bench-lists-");
  const load = loadavg()[0];
  const figures = {};
  try {
    seedSettings(env, { onboardingComplete: true, voice: { ttsEnabled: false }, memory: { retentionDays: 0 } });
    const folder = join(env.XDG_CONFIG_HOME, "app.mavo.companion");
    mkdirSync(folder, { recursive: true });
    copyFileSync(store, join(folder, "mavo.db"));
    await withApp({ binary, env }, async (d) => {
      // One page's scroll is one script; on a loaded machine (load 78 and
      // more) it outlasts WebDriver's default limit of 30 s.
      await d.cmd("POST", "/timeouts", { script: 600_000 });
      await callRaw(d, "open_panel", { route: "chat" });
      const byLabel = await views(d);
      await d.switchTo(byLabel.panel);
      // The panel's database is open once its chat has read the conversation.
      await waitFor(() => d.exec("return !!document.querySelector('.chat-view') && !document.querySelector('.chat-loading')"), {
        what: "the panel's chat",
        timeout: 60000,
      });
      for (const list of LISTS) {
        const away = async () => {
          await d.exec("location.hash = 'chat'; return null");
          await waitFor(() => d.exec(`return !document.querySelector(${JSON.stringify(list.rows)})`), { what: "the chat" });
        };
        const first = await d.execAsync(VISIT, [list.route, list.rows]);
        const again = [];
        for (let i = 0; i < REVISITS; i++) {
          await away();
          again.push((await d.execAsync(VISIT, [list.route, list.rows])).ms);
        }
        // A page a script: a loaded machine may take longer over all of them than a script may run.
        const scroll = { longest: 0, turnGap: 0, frames: 0, turns: [] };
        for (let page = 0; page < PAGES; page++) {
          const one = await d.execAsync(SCROLL, [list.rows, 1]);
          scroll.longest = Math.max(scroll.longest, one.longest);
          scroll.turnGap = Math.max(scroll.turnGap, one.turnGap);
          scroll.frames += one.frames;
          scroll.turns.push(...one.turns);
        }
        figures[list.route] = { first: first.ms, nodes: first.nodes, again: median(again), ...scroll };
        await away();
      }
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
  return { figures, load: (load + loadavg()[0]) / 2 };
}

const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : NaN;
};

const runs = [];
const stores = mkdtempSync(join(tmpdir(), "mavo-bench-lists-store-"));
try {
  const store = join(stores, "seeded.db");
  const seeding = Date.now();
  await writeSeededStore(vite, store, { memories: SIZE, messages: SIZE * 20, now: NOW });
  console.log(`store of ${SIZE} conversations (${SIZE * 20} messages) and ${SIZE} memories seeded in ${((Date.now() - seeding) / 1000).toFixed(1)} s`);
  for (let run = 0; run < RUNS; run++) runs.push(await measure(store));
} finally {
  await vite.close();
  rmSync(stores, { recursive: true, force: true });
}

const ms = (v) => `${v.toFixed(0).padStart(5)} ms`;
console.log(`${binary}: ${SIZE} conversations and ${SIZE} memories; goals: first visit <= 300 ms, no frame gap over 50 ms while scrolling`);
console.log("list      run     first visit   revisit (median)   elements   longest frame gap scrolling   during a page turn   page turn (median, max)   load avg");
for (const list of LISTS) {
  const rows = runs.map((r, i) => ({ label: `${i + 1}`, f: r.figures[list.route], load: r.load }));
  if (runs.length > 1) {
    const pick = (get) => median(rows.map(get));
    rows.push({
      label: "median",
      f: {
        first: pick((r) => r.f.first),
        again: pick((r) => r.f.again),
        nodes: pick((r) => r.f.nodes),
        longest: pick((r) => r.f.longest),
        turnGap: pick((r) => r.f.turnGap),
        turns: [pick((r) => median(r.f.turns)), pick((r) => Math.max(...r.f.turns))],
      },
      load: pick((r) => r.load),
      summary: true,
    });
  }
  for (const r of rows) {
    const [turn, turnMax] = r.summary ? r.f.turns : [median(r.f.turns), Math.max(...r.f.turns)];
    console.log(
      `${list.route.padEnd(9)} ${r.label.padEnd(7)} ${ms(r.f.first).padStart(12)} ${ms(r.f.again).padStart(18)} ${String(r.f.nodes).padStart(10)}` +
        ` ${ms(r.f.longest).padStart(29)} ${ms(r.f.turnGap).padStart(20)} ${`${ms(turn)}, ${ms(turnMax)}`.padStart(25)} ${r.load.toFixed(1).padStart(10)}`,
    );
  }
}
