// The companion's place on the real app, as a user makes it: a first run
// through the setup guide leaves her where she first showed, whatever the
// time spent in the guide and the first reply; a drag, slow or fast, ends
// where the pointer let go; a drag during a wander ends the wander and is
// kept across a hide and show and a restart.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { openQuickInput, typeMessage } from "./companion.e2e.mjs";
import { buttonNamed, click, views, visible } from "./panel.e2e.mjs";
import { companionAt, dragCompanion, hasXdotool, settledAt } from "./support/pointer.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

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

export const tests = {
  async "a first run through the guide leaves her where she first showed; a drag during a wander is her place from then on"(ctx) {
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
      const first = await settledAt(d);
      const monitor = JSON.parse((await callRaw(d, "plugin:window|current_monitor", { label: "companion" })).text).workArea;
      assert.ok(first.x > monitor.x && first.y > monitor.y, `not in the corner: ${JSON.stringify({ first, monitor })}`);
      assert.deepEqual(await placesDuring(d, 3000), [`${first.x},${first.y}`], "no wander as soon as she shows");

      // A first reply (no model was picked: an error reply) brings no walk anywhere.
      const input = await openQuickInput(d);
      await typeMessage(d, input, "hello Mavo");
      await waitFor(() => d.exec("return !!document.querySelector('.bubble')"), { what: "the first reply", timeout: 20000 });
      assert.deepEqual(await placesDuring(d, 3000), [`${first.x},${first.y}`], "where she first showed after the first reply");
      await waitFor(() => same(storedPlace(ctx.env), first), { what: `her first place ${JSON.stringify(first)} stored` });

      // The guide's panel is still open and leaves no room on this screen to
      // wander beside it: she stays off it until it is closed.
      await callRaw(d, "plugin:window|hide", { label: "panel" });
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
    });
  },
};
