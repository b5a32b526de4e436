// The companion's place on the real app, as a user makes it: on a fresh
// profile her window maps at her first place; a first run through the setup
// guide keeps that place hers (beside the guide's panel she stands off it
// until it closes), whatever the time spent in the guide and the first reply; a drag, slow or fast, ends
// where the pointer let go; a drag during a wander ends the wander and is
// kept across a hide and show and a restart; so is a drag made while her
// services still start.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { openQuickInput, typeMessage } from "./companion.e2e.mjs";
import { buttonNamed, click, views, visible } from "./panel.e2e.mjs";
import { companionAt, dragCompanion, dragPointer, GRIP, hasXdotool, settledAt } from "./support/pointer.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "../../frontend");

const storedSettings = (env) =>
  JSON.parse(readFileSync(join(env.XDG_DATA_HOME, "app.mavo.companion", "settings.json"), "utf8")).settings;
const storedPlace = (env) => {
  try {
    return storedSettings(env).companion.position;
  } catch {
    return null;
  }
};
const same = (a, b) => a != null && b != null && a.x === b.x && a.y === b.y;
const bodyText = (d) => d.exec("return document.body.innerText");
const counter = (d) => d.exec("return document.querySelector('.onboarding-footer .hint')?.textContent ?? ''");

async function forward(d) {
  const before = await counter(d);
  const label = await d.exec("return document.querySelectorAll('.onboarding-footer button')[1].textContent.trim()");
  await click(d, await buttonNamed(d, label));
  await waitFor(async () => (await counter(d)) !== before, { what: `the step after ${before}` });
}

/** Positions sampled every 100 ms for `ms`: standing still gives one. */
async function placesDuring(d, ms) {
  const seen = new Set();
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const at = await companionAt(d);
    seen.add(`${at.x},${at.y}`);
    await sleep(100);
  }
  return [...seen];
}

/** Sets the slider labelled `label` to its lowest value from the keyboard. */
async function sliderToLowest(d, label) {
  await waitFor(
    () =>
      d.exec(
        `const l = [...document.querySelectorAll('label')].find((x) => x.textContent === arguments[0]);
         if (!l) return false;
         document.getElementById(l.htmlFor).dataset.e2e = 'slider';
         return true;`,
        [label],
      ),
    { what: `the slider ${label}` },
  );
  const found = await d.cmd("POST", "/element", { using: "css selector", value: "input[data-e2e='slider']" });
  await d.cmd("POST", `/element/${Object.values(found)[0]}/value`, { text: "\uE011" });
}

async function hideAndShow(d) {
  await callRaw(d, "plugin:window|hide", { label: "companion" });
  await waitFor(async () => (await visible(d, "companion")) === false, { what: "the companion to hide" });
  await callRaw(d, "plugin:window|show", { label: "companion" });
  await waitFor(() => visible(d, "companion"), { what: "the companion to show again" });
}

/**
 * Holds a write lock on her database, as another client may: her services,
 * which start with the database, wait for it (up to the database's 5 s
 * wait) while her window is already shown. release() lets it go.
 */
function holdDatabase(env) {
  const Database = createRequire(join(frontend, "package.json"))("better-sqlite3");
  const folder = join(env.XDG_CONFIG_HOME, "app.mavo.companion");
  mkdirSync(folder, { recursive: true });
  const db = new Database(join(folder, "mavo.db"));
  db.pragma("journal_mode = WAL");
  db.exec("BEGIN IMMEDIATE");
  return {
    release() {
      if (!db.open) return;
      db.exec("ROLLBACK");
      db.close();
    },
  };
}

/**
 * She settled where her window first mapped, standing on the work area's
 * bottom, and went nowhere else; with the guide's panel open beside her
 * (`besidePanel`), she walked from there off it along the bottom, in steps,
 * to where her bubble has room beside it.
 */
async function mappedOnceAtFirstPlace(d, places, { besidePanel = false } = {}) {
  const settled = await settledAt(d);
  await sleep(1000);
  const seen = (await places.stop()).map((place) => place.split(",").map(Number));
  const monitor = JSON.parse((await callRaw(d, "plugin:window|current_monitor", { label: "companion" })).text).workArea;
  assert.ok(
    seen.every(([, y]) => y + 470 === monitor.y + monitor.height),
    `standing on the bottom of the work area: ${JSON.stringify(seen)}`,
  );
  assert.deepEqual(seen.at(-1), [settled.x, settled.y]);
  if (!besidePanel) {
    assert.equal(seen.length, 1, `every place her window took from its map on: ${JSON.stringify(seen)}`);
    return;
  }
  // A walk, never a jump from a place elsewhere.
  for (let i = 1; i < seen.length; i++) assert.ok(Math.abs(seen[i][0] - seen[i - 1][0]) < 40, JSON.stringify(seen));
  const at = JSON.parse((await callRaw(d, "plugin:window|outer_position", { label: "panel" })).text);
  const size = JSON.parse((await callRaw(d, "plugin:window|outer_size", { label: "panel" })).text);
  assert.ok(settled.x + 300 - (at.x + size.width) >= 132, `her bubble's room beside the panel: ${JSON.stringify({ settled, at, size })}`);
}

/**
 * Where her window is on the screen, every 50 ms from the moment it first
 * maps; stop() ends it and gives the places seen, in order, each once.
 */
export function placesFromMap(env) {
  const seen = [];
  let stopped = false;
  const x11 = { env };
  const run = (async () => {
    while (!stopped) {
      try {
        const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Mavo$"], x11).toString().trim().split("\n");
        for (const id of ids) {
          const g = Object.fromEntries(
            execFileSync("xdotool", ["getwindowgeometry", "--shell", id], x11)
              .toString()
              .trim()
              .split("\n")
              .map((line) => line.split("=")),
          );
          // The panel is titled Mavo too; hers is the window of her size.
          if (g.WIDTH !== "300" || g.HEIGHT !== "470") continue;
          const place = `${g.X},${g.Y}`;
          if (seen.at(-1) !== place) seen.push(place);
        }
      } catch {
        // Not on screen yet.
      }
      await sleep(50);
    }
  })();
  return {
    async stop() {
      stopped = true;
      await run;
      return seen;
    },
  };
}

export const tests = {
  async "on a fresh profile her window maps at her first place, not elsewhere first"(ctx) {
    if (!hasXdotool()) {
      console.log("     xdotool is missing: the first-map check is skipped");
      return;
    }
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "panel"), { what: "the setup guide", timeout: 20000 });
      const { panel, companion } = await views(d);
      await d.switchTo(panel);
      await waitFor(async () => (await counter(d)) === "Step 1 of 7", { what: "the welcome step" });
      const places = placesFromMap(ctx.env);
      try {
        for (let step = 1; step < 7; step++) await forward(d);
        await click(d, await buttonNamed(d, "Meet Mavo"));
        await d.switchTo(companion);
        await waitFor(() => visible(d, "companion"), { what: "the companion after the guide", timeout: 15000 });
        await mappedOnceAtFirstPlace(d, places, { besidePanel: true });
      } finally {
        await places.stop();
      }
    });
  },

  async "a start without a stored place yet maps her window at her first place, not elsewhere first"(ctx) {
    if (!hasXdotool()) {
      console.log("     xdotool is missing: the first-map check is skipped");
      return;
    }
    // Through the guide, never dragged: no place of hers is stored yet.
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    const places = placesFromMap(ctx.env);
    try {
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "companion"), { what: "the companion", timeout: 15000 });
        await mappedOnceAtFirstPlace(d, places);
      });
    } finally {
      await places.stop();
    }
  },

  async "a first run through the guide keeps her first place hers, beside the guide's panel until it closes; a drag during a wander is her place from then on"(ctx) {
    if (!hasXdotool()) {
      console.log("     xdotool is missing: the first-run place check is skipped");
      return;
    }
    let dropped;
    await withApp(ctx, async (d) => {
      // A fresh profile: the guide first, the companion hidden, the default idle mode.
      await waitFor(() => visible(d, "panel"), { what: "the setup guide", timeout: 20000 });
      const { panel, companion } = await views(d);
      await d.switchTo(panel);
      await waitFor(async () => (await counter(d)) === "Step 1 of 7", { what: "the welcome step" });
      for (let step = 1; step < 5; step++) await forward(d);
      await waitFor(async () => (await bodyText(d)).includes("How should I behave on your desktop?"), { what: "the behaviour step" });
      // The shortest wander time the settings allow, so that the time spent in the guide outlasts it.
      await sliderToLowest(d, "Start wandering after");
      await waitFor(() => storedSettings(ctx.env).companion.idle.wanderAfterMin === 0.5, { what: "the stored wander time" });
      assert.equal(storedSettings(ctx.env).companion.idle.mode, "roam");
      await sleep(40_000);
      await forward(d);
      await forward(d);
      await click(d, await buttonNamed(d, "Meet Mavo"));
      await waitFor(() => visible(d, "companion"), { what: "the companion after the guide", timeout: 15000 });

      await d.switchTo(companion);
      // The guide's panel is still open: she stands beside it, where her bubble has room.
      const beside = await settledAt(d);
      const monitor = JSON.parse((await callRaw(d, "plugin:window|current_monitor", { label: "companion" })).text).workArea;
      assert.ok(beside.y > monitor.y, `not in the corner: ${JSON.stringify({ beside, monitor })}`);
      assert.deepEqual(await placesDuring(d, 3000), [`${beside.x},${beside.y}`], "no wander as soon as she shows");

      // A first reply (no model was picked: an error reply) brings no walk anywhere.
      const input = await openQuickInput(d);
      await typeMessage(d, input, "hello Mavo");
      await waitFor(() => d.exec("return !!document.querySelector('.bubble')"), { what: "the first reply", timeout: 20000 });
      assert.deepEqual(await placesDuring(d, 3000), [`${beside.x},${beside.y}`], "beside the panel after the first reply");
      // Standing beside the panel is not the user's place: nothing of it is stored.
      assert.ok(!same(storedPlace(ctx.env), beside), JSON.stringify(storedPlace(ctx.env)));

      // The guide's panel leaves no room on this screen to wander beside it:
      // she stays off it until it is closed, and then goes back to her first
      // place, where her window mapped (stored, or found again at the next start).
      await callRaw(d, "plugin:window|hide", { label: "panel" });
      await waitFor(async () => (await companionAt(d)).x !== beside.x, { what: "her to walk back", timeout: 20000 });
      const first = await settledAt(d);
      assert.ok(first.x > monitor.x && first.y + 470 === monitor.y + monitor.height, `her first place: ${JSON.stringify({ first, monitor })}`);
      const kept = storedPlace(ctx.env);
      assert.ok(kept === null || same(kept, first), JSON.stringify({ kept, first }));
      // Left alone she wanders off. Dragged where she stands on her wander (a
      // press on a body seen side-on as she walks would hit or miss by how
      // fast this machine is), she is let go there, and that is her place.
      await waitFor(
        async () => {
          const at = await companionAt(d);
          return Math.abs(at.x - first.x) > 20;
        },
        { what: "the companion to wander", timeout: 120_000, interval: 100 },
      );
      const wander = await settledAt(d);
      dropped = await dragCompanion(d, ctx.env, { x: 120, y: -160 });
      assert.deepEqual(dropped, { x: wander.x + 120, y: wander.y - 160 });
      await waitFor(() => same(storedPlace(ctx.env), dropped), { what: `the dropped place ${JSON.stringify(dropped)} stored` });
      assert.deepEqual(await placesDuring(d, 2000), [`${dropped.x},${dropped.y}`], "no walk after the drop");

      // Called, she stays where she was put; hidden and shown, she is there again.
      await typeMessage(d, input, "still there?");
      await sleep(2000);
      assert.deepEqual(await companionAt(d), dropped);
      await hideAndShow(d);
      await sleep(1000);
      assert.deepEqual(await companionAt(d), dropped, "shown again where she was dropped");
      assert.deepEqual(storedPlace(ctx.env), dropped);
    });
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion after the restart", timeout: 15000 });
      assert.deepEqual(await settledAt(d), dropped, "at the dropped place after a restart");
    });
  },

  async "a drag made while her services still start is her place: not undone, stored, and where she shows after a restart"(ctx) {
    if (!hasXdotool()) {
      console.log("     xdotool is missing: the early drag check is skipped");
      return;
    }
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    const held = holdDatabase(ctx.env);
    let dragged;
    try {
      await withApp({ ...ctx, env: { ...ctx.env, MAVO_STARTUP_TRACE: "1" } }, async (d) => {
        // Her page shows her (its view takes the pointer) while the services wait.
        await waitFor(() => /mavo: page poster drawn/.test(d.log()), { what: "her page's poster on screen", timeout: 30000 });
        const start = await companionAt(d);
        const taken = async () => {
          const at = await companionAt(d);
          return at.x !== start.x || at.y !== start.y;
        };
        const by = { x: -360, y: -90 };
        await dragPointer(ctx.env, { x: start.x + GRIP.x, y: start.y + GRIP.y }, by, { steps: 8, stepMs: 30, hoverMs: 100, taken });
        const early = !(await d.exec("return !!document.querySelector('.toolbar')"));
        held.release();
        if (!early) console.log("     (this machine started her services before the drag ended: the early case was not reached)");
        dragged = await settledAt(d);
        assert.deepEqual(dragged, { x: start.x + by.x, y: start.y + by.y }, "where the pointer let her go");
        await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "her services", timeout: 30000 });
        await waitFor(() => same(storedPlace(ctx.env), dragged), { what: `the dragged place ${JSON.stringify(dragged)} stored` });
        assert.deepEqual(await companionAt(d), dragged, "the start put her elsewhere after the drag");
      });
    } finally {
      held.release();
    }
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion after the restart", timeout: 15000 });
      assert.deepEqual(await settledAt(d), dragged, "at the dragged place after a restart");
    });
  },

  async "a drag ends where the pointer let go, slow or fast"(ctx) {
    if (!hasXdotool()) {
      console.log("     xdotool is missing: the drag check is skipped");
      return;
    }
    seedSettings(ctx.env, {
      onboardingComplete: true,
      voice: { ttsEnabled: false },
      companion: { position: { x: 100, y: 200 }, idle: { mode: "stay", wanderAfterMin: 2, sleepAfterMin: 10 } },
    });
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 15000 });
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
      // 800 px in 0.6 s, then a slow one back part of the way.
      for (const [by, pace] of [
        [{ x: 800, y: 0 }, { steps: 12, stepMs: 50 }],
        [{ x: -360, y: 90 }, { steps: 30, stepMs: 40 }],
      ]) {
        const start = await settledAt(d);
        const ended = await dragCompanion(d, ctx.env, by, pace);
        assert.deepEqual(ended, { x: start.x + by.x, y: start.y + by.y }, `dragged by ${JSON.stringify(by)}`);
        await waitFor(() => same(storedPlace(ctx.env), ended), { what: `the place ${JSON.stringify(ended)} stored` });
      }
      // Put down with part of her past the screen's right edge, she is there
      // again when shown again: the window manager keeps a window it maps on
      // screen, and her place is the user's.
      const start = await settledAt(d);
      const beyond = await dragCompanion(d, ctx.env, { x: 1280 - 300 - start.x + 40, y: 0 });
      assert.deepEqual(beyond, { x: 1280 - 300 + 40, y: start.y }, "dragged past the right edge");
      await waitFor(() => same(storedPlace(ctx.env), beyond), { what: `the place ${JSON.stringify(beyond)} stored` });
      await hideAndShow(d);
      await sleep(1000);
      assert.deepEqual(await companionAt(d), beyond, "shown again where she was put down");
    });
  },
};
