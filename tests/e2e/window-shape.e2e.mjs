// The companion on a desktop without a compositing manager: its window is cut
// to what it draws, so the desktop shows around the character and takes the
// clicks there, nothing of the character is left unpainted, and a move leaves
// nothing behind; over Mavo's own panel a walk or a drag leaves no trail, and
// no frame of a wave shows black. With a compositor the window stays whole and
// transparent, and only what it draws takes the mouse; a compositor started
// or stopped while Mavo runs is followed. From the window's map, with her
// poster, to her first 3D frame her shape never goes empty, and her window
// shows the poster the moment it maps.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { openQuickInput, typeMessage } from "./companion.e2e.mjs";
import { decodePng } from "./support/png.mjs";
import { outputLines } from "./support/lines.mjs";
import { GRIP, dragPointer } from "./support/pointer.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const DESKTOP = "2060a0";
const BELOW = "c04080";
const AT = { x: 400, y: 150 }; // where the companion (300 x 470) starts
const TORSO = 280; // a row through her arms and body, from the window's top
const LEGS = 400; // a row through her legs, which her gestures leave where they are

function buildProbe(ctx) {
  const bin = join(ctx.root, "desktop-probe");
  execFileSync("cc", ["-o", bin, join(here, "support", "desktop-probe.c"), "-lX11", "-lXext", "-lpng"]);
  return bin;
}

function outputDir(ctx) {
  const out = join(dirname(ctx.binary), "e2e-output");
  mkdirSync(out, { recursive: true });
  return out;
}

/** A window of the test's own, started below where the companion is; it reports its clicks. */
async function startBelow(probe) {
  const proc = spawn(probe, ["below", BELOW, String(AT.x - 200), String(AT.y - 50), "330", "620"]);
  const lines = outputLines(proc);
  const first = await waitFor(() => lines[0], { what: "the window below", timeout: 30000 });
  const [, x, y, width, height] = first.split(" ").map(Number);
  return { proc, box: { x, y, width, height }, clicks: () => lines.filter((l) => l.startsWith("click")).length };
}

function row(probe, y, x0, x1) {
  return execFileSync(probe, ["row", String(y), String(x0), String(x1)]).toString().trim().split("\n");
}

function shapeOf(probe, wid, kind = "shape") {
  return execFileSync(probe, [kind, wid]).toString().trim();
}

/**
 * Her window's shape ("shape": what shows, "input": what takes the mouse)
 * every 100 ms from the moment it is first on screen; stop() ends it and
 * gives the samples, {ms since the window showed, shape}.
 */
function sampleShapes(probe, kind) {
  const samples = [];
  let stopped = false;
  let mapped = 0;
  const run = (async () => {
    while (!stopped) {
      try {
        const wid = companionWindow();
        if (wid) {
          mapped ||= Date.now();
          samples.push({ ms: Date.now() - mapped, shape: shapeOf(probe, wid, kind) });
        }
      } catch {
        // Not on screen yet, or just gone.
      }
      await sleep(100);
    }
  })();
  return {
    async stop() {
      stopped = true;
      await run;
      return samples;
    },
  };
}

/** The companion's own X window (the panel stays hidden in these checks). */
function companionWindow() {
  return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Mavo$"]).toString().trim().split("\n")[0];
}

async function companionAt(d) {
  return JSON.parse((await callRaw(d, "plugin:window|outer_position", { label: "companion" })).text);
}

/** Her extent on a row of the window: the first and last pixel that is neither the desktop nor the window below. */
function extent(probe, at, offset) {
  // The toolbar's column (the window's right 50 pixels) is left out.
  const pixels = row(probe, at.y + offset, at.x, at.x + 249);
  const hers = pixels.map((p, i) => (p === DESKTOP || p === BELOW ? -1 : i)).filter((i) => i >= 0);
  if (hers.length === 0) return null;
  return { left: at.x + hers[0], right: at.x + hers.at(-1), pixels: pixels.slice(hers[0], hers.at(-1) + 1) };
}

/** What the screen shows at (x, y) with the companion gone: the window below, the desktop, or (its frame) unknown. */
function expected(box, x, y) {
  const inside = (m) => x >= box.x - m && x < box.x + box.width + m && y >= box.y - m && y < box.y + box.height + m;
  if (inside(0)) return BELOW;
  return inside(40) ? null : DESKTOP;
}

/** Counts pointer presses that reach the companion page. */
async function countPresses(d) {
  await d.exec("window.__presses = 0; addEventListener('pointerdown', () => window.__presses++, true); return null;");
  return () => d.exec("return window.__presses");
}

function click(x, y) {
  execFileSync("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
}

async function startCompanion(ctx, probe, fn, at = AT) {
  seedSettings(ctx.env, {
    onboardingComplete: true,
    voice: { ttsEnabled: false },
    companion: { position: at, idle: { mode: "stay", wanderAfterMin: 2, sleepAfterMin: 10 } },
  });
  execFileSync(probe, ["root", DESKTOP]);
  // The pointer rests on the desktop, off the companion.
  execFileSync("xdotool", ["mousemove", "5", "5"]);
  let below = null;
  try {
    await withApp(ctx, async (d) => {
      await waitFor(async () => JSON.parse((await callRaw(d, "plugin:window|is_visible", { label: "companion" })).text), {
        what: "the companion to show",
        timeout: 60000,
      });
      below = at === AT ? await startBelow(probe) : null;
      await fn(d, below, companionWindow());
    });
  } finally {
    below?.proc.kill();
    execFileSync(probe, ["root", "none"]);
  }
}

/** Clicks the middle of her body (on the torso's row, where she is widest), as drawn now. */
async function clickOnHer(probe, at) {
  const body = await waitFor(() => extent(probe, at, TORSO), { what: "her body on the screen", timeout: 15000 });
  click(Math.round((body.left + body.right) / 2), at.y + TORSO);
}

/** A run of pure black inside her is a part of the window that was never drawn. */
const unpainted = (hers) => /(000000,){6}/.test(hers.pixels.join(",") + ",");

/**
 * Waits until the character is cut out beside the desktop on both rows, and
 * drawn there (a fresh outline may show black for a moment, until the window
 * is next drawn); her extent on the legs' row.
 */
function waitForOutline(probe, at, what) {
  return waitFor(
    () => {
      const torso = extent(probe, at, TORSO);
      const legs = extent(probe, at, LEGS);
      const cut = torso && legs && torso.left > at.x + 20 && legs.left > at.x + 20;
      return cut && !unpainted(torso) && !unpainted(legs) ? legs : null;
    },
    { what, timeout: 60000, interval: 250 },
  );
}

/** The whole screen as the probe reads it: {width, height, pixels} (RGBA). */
function screen(probe, ctx, name = "shape-sample.png") {
  const file = join(outputDir(ctx), name);
  execFileSync(probe, ["shot", file]);
  return decodePng(readFileSync(file));
}

/** Pixels within box (screen pixels) that differ between two screens. */
function differing(a, b, box) {
  let count = 0;
  for (let y = box.y; y < box.y + box.height; y++) {
    for (let x = box.x; x < box.x + box.width; x++) {
      const i = (y * a.width + x) * 4;
      if (a.pixels[i] !== b.pixels[i] || a.pixels[i + 1] !== b.pixels[i + 1] || a.pixels[i + 2] !== b.pixels[i + 2]) count++;
    }
  }
  return count;
}

/** Blocks of 4 x 4 pure black pixels within box: a part of her drawn black, not a dark line of her own. */
function blackBlocks(shot, box) {
  const black = (x, y) => {
    const i = (y * shot.width + x) * 4;
    return shot.pixels[i] === 0 && shot.pixels[i + 1] === 0 && shot.pixels[i + 2] === 0;
  };
  let blocks = 0;
  for (let y = Math.max(0, box.y); y + 4 <= Math.min(shot.height, box.y + box.height); y++) {
    for (let x = Math.max(0, box.x); x + 4 <= Math.min(shot.width, box.x + box.width); x++) {
      let all = true;
      for (let dy = 0; dy < 4 && all; dy++) for (let dx = 0; dx < 4 && all; dx++) all = black(x + dx, y + dy);
      if (all) blocks++;
    }
  }
  return blocks;
}

// The panel, and where she stands beside it on either side (her figure off
// it), for the walk and the drag across it.
const PANEL = { x: 300, y: 100, width: 720, height: 560 };
const RIGHT_OF_PANEL = { x: 1030, y: 150 };
const LEFT_OF_PANEL = { x: 60, y: 150 };
// The band of the panel her figure crosses, the panel's title bar left out.
const CROSSED = { x: PANEL.x, y: PANEL.y + 30, width: PANEL.width, height: PANEL.height - 30 };

async function placeCompanion(d, to) {
  await callRaw(d, "plugin:window|set_position", { label: "companion", ...to });
  await waitFor(async () => (await companionAt(d)).x === to.x, { what: `the companion at ${to.x}`, timeout: 15000 });
}

/** Walks her to `to` as the page walks her: a small step at a time. */
async function walk(d, from, to, steps = 40) {
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    await callRaw(d, "plugin:window|set_position", { label: "companion", x, y: to.y });
    await sleep(50);
  }
  await waitFor(async () => (await companionAt(d)).x === to.x, { what: "the walk's end", timeout: 15000 });
}

/** Waits until the panel shows again what it showed before she crossed it. */
async function panelRepainted(ctx, probe, before, what) {
  execFileSync("xdotool", ["mousemove", "5", "5"]);
  let left = null;
  await waitFor(
    () => {
      left = differing(before, screen(probe, ctx), CROSSED);
      return left === 0;
    },
    { what, timeout: 20000, interval: 500 },
  ).catch((e) => {
    execFileSync(probe, ["shot", join(outputDir(ctx), "shape-panel-trail.png")]);
    throw new Error(`${e.message}: ${left} pixels of the panel still differ`);
  });
}

export const tests = {
  async "without a compositor the desktop shows around her, takes the clicks there, and a move leaves nothing behind"(ctx) {
    const probe = buildProbe(ctx);
    await startCompanion(ctx, probe, async (d, below, wid) => {
      const at = await companionAt(d);
      assert.deepEqual(at, AT);
      await waitFor(() => shapeOf(probe, wid).startsWith("shaped "), { what: "the window to be shaped", timeout: 60000 });
      const legs = await waitForOutline(probe, at, "her outline, drawn, over the window below");
      execFileSync(probe, ["shot", join(outputDir(ctx), "shape-no-compositor.png")]);

      // Beside her: the window below and the desktop, never the window's black.
      assert.equal(row(probe, at.y + LEGS, legs.left - 20, legs.left - 20)[0], BELOW);
      assert.equal(row(probe, at.y + 150, at.x + 5, at.x + 5)[0], BELOW);
      assert.ok(at.x + 290 > below.box.x + below.box.width, "the window below leaves the companion's right edge free");
      assert.equal(row(probe, at.y + 450, at.x + 290, at.x + 290)[0], DESKTOP);

      // A click 20 pixels beside her reaches the window below.
      const presses = await countPresses(d);
      click(legs.left - 20, at.y + LEGS);
      await waitFor(() => below.clicks() === 1, { what: "the window below to get the click", timeout: 15000 });
      assert.equal(await presses(), 0);

      // Moved away, the old place shows what lies below it again.
      const to = { x: at.x + 330, y: at.y };
      await callRaw(d, "plugin:window|set_position", { label: "companion", ...to });
      await waitFor(async () => (await companionAt(d)).x === to.x, { what: "the move", timeout: 15000 });
      const stale = () => {
        let left = 0;
        for (let y = at.y; y < at.y + 470; y += 10) {
          row(probe, y, at.x, at.x + 299).forEach((p, i) => {
            const want = expected(below.box, at.x + i, y);
            if (want && p !== want) left++;
          });
        }
        return left;
      };
      await waitFor(() => stale() === 0, { what: "nothing left behind at the old place", timeout: 15000, interval: 250 }).catch(
        (e) => {
          execFileSync(probe, ["shot", join(outputDir(ctx), "shape-left-behind.png")]);
          throw e;
        },
      );
      await waitForOutline(probe, to, "her outline at the new place");
      execFileSync(probe, ["shot", join(outputDir(ctx), "shape-moved.png")]);

      // The toolbar her hover brings is cut out with her and takes its clicks,
      // though the pointer crosses the desktop on its way there.
      const body = extent(probe, to, TORSO);
      const onHer = { x: Math.round((body.left + body.right) / 2), y: to.y + TORSO };
      const mute = await d.exec(
        "const b = document.querySelector('[title=\"Mute Mavo\"]').getBoundingClientRect(); return { x: b.x + b.width / 2, y: b.y + b.height / 2, left: b.left };",
      );
      const button = { x: to.x + Math.round(mute.x), y: to.y + Math.round(mute.y) };
      execFileSync("xdotool", ["mousemove", String(onHer.x), String(onHer.y)]);
      const drawn = (p) => p !== BELOW && p !== DESKTOP;
      await waitFor(() => drawn(row(probe, button.y, button.x, button.x)[0]), { what: "the toolbar", timeout: 15000 });
      execFileSync("xdotool", ["mousemove", String(to.x + Math.round(mute.left) - 12), String(button.y)]);
      await sleep(700);
      click(button.x, button.y);
      await waitFor(() => d.exec("return !!document.querySelector('[title=\"Unmute Mavo\"]')"), {
        what: "the toolbar's button to take the click",
        timeout: 15000,
      });
      assert.equal(below.clicks(), 1);

      // On her (her body, not between her legs), the click is hers.
      click(onHer.x, onHer.y);
      await waitFor(async () => (await presses()) === 2, { what: "the companion to get the click", timeout: 15000 });
      assert.equal(below.clicks(), 1);
    });
  },

  async "a compositor started or stopped while she runs is followed"(ctx) {
    const probe = buildProbe(ctx);
    let compositor = null;
    try {
      await startCompanion(ctx, probe, async (d, below, wid) => {
        const at = await companionAt(d);
        await waitFor(() => shapeOf(probe, wid).startsWith("shaped "), { what: "the window to be shaped", timeout: 60000 });
        const presses = await countPresses(d);

        // With a compositor the whole window is there again, transparent, and
        // only what shows of her takes the mouse: beside her the window below does.
        compositor = spawn("xcompmgr", [], { stdio: "ignore" });
        await waitFor(() => shapeOf(probe, wid) === "unshaped", { what: "the shape to be lifted", timeout: 60000 });
        const legs = await waitForOutline(probe, at, "her, transparent, over the window below");
        execFileSync(probe, ["shot", join(outputDir(ctx), "shape-compositor.png")]);
        assert.equal(row(probe, at.y + LEGS, legs.left - 20, legs.left - 20)[0], BELOW);
        click(legs.left - 20, at.y + LEGS);
        await waitFor(() => below.clicks() === 1, { what: "the window below to get the click beside her", timeout: 15000 });
        assert.equal(await presses(), 0);
        await clickOnHer(probe, at);
        await waitFor(async () => (await presses()) === 1, { what: "the companion to get the click on her", timeout: 15000 });
        assert.equal(below.clicks(), 1);

        // Without it again, she is cut out once more.
        execFileSync("xdotool", ["mousemove", "5", "5"]);
        compositor.kill();
        compositor = null;
        await waitFor(() => shapeOf(probe, wid).startsWith("shaped "), { what: "the window to be shaped again", timeout: 60000 });
        const again = await waitForOutline(probe, at, "her outline after the compositor left");
        click(again.left - 20, at.y + LEGS);
        await waitFor(() => below.clicks() === 2, { what: "the window below to get the click", timeout: 15000 });
        assert.equal(await presses(), 1);
      });
    } finally {
      compositor?.kill();
      // Gone before the next check starts, whatever happened here.
      await sleep(200);
    }
  },

  async "the moment her window maps it shows her poster, not an empty window"(ctx) {
    const probe = buildProbe(ctx);
    const look = spawn(probe, ["first-look", "300", "470"]);
    let out = "";
    look.stdout.on("data", (chunk) => (out += chunk));
    try {
      await startCompanion(ctx, probe, async () => {
        const colours = Number(await waitFor(() => /colours (\d+)/.exec(out)?.[1], { what: "her window's map", timeout: 30000 }));
        // The desktop alone is one colour; her poster is drawn in many.
        assert.ok(colours >= 16, `her window showed ${colours} colours as it mapped`);
      });
    } finally {
      look.kill();
    }
  },

  async "from the window's map to her first 3D frame, and after it, her shape is never empty, with a compositor or without"(ctx) {
    const probe = buildProbe(ctx);
    for (const composited of [false, true]) {
      const compositor = composited ? spawn("xcompmgr", [], { stdio: "ignore" }) : null;
      try {
        // Without a compositor what shows of her is cut to her; with one, what takes the mouse is.
        const kind = composited ? "input" : "shape";
        const sampler = sampleShapes(probe, kind);
        let samples = [];
        try {
          await startCompanion(
            { ...ctx, env: { ...ctx.env, MAVO_STARTUP_TRACE: "1" } },
            probe,
            async (d, below) => {
              await waitFor(() => /mavo: first frame drawn/.test(d.log()), { what: "her first 3D frame", timeout: 90000 });
              // The page has drawn it; the host has it on screen a little later.
              await sleep(5000);
              samples = await sampler.stop();
              if (!composited) return;
              // On a desktop that starts with a compositor, the clear space beside her is the desktop's to click.
              const at = await companionAt(d);
              const presses = await countPresses(d);
              const legs = await waitForOutline(probe, at, "her, transparent, over the window below");
              click(legs.left - 20, at.y + LEGS);
              await waitFor(() => below.clicks() === 1, { what: "the window below to get the click beside her", timeout: 15000 });
              await clickOnHer(probe, at);
              await waitFor(async () => (await presses()) === 1, { what: "the companion to get the click on her", timeout: 15000 });
              assert.equal(below.clicks(), 1);
            },
          );
        } finally {
          await sampler.stop();
        }
        const label = composited ? "with a compositor" : "without a compositor";
        assert.ok(samples.length >= 5, `${label}: only ${samples.length} samples of her shape`);
        const empty = samples.filter((s) => / 0$/.test(s.shape));
        assert.deepEqual(empty, [], `${label}: her shape went empty ${empty.length} times of ${samples.length}`);
      } finally {
        compositor?.kill();
        await sleep(200);
      }
    }
  },

  async "over Mavo's panel a walk and a drag leave no trail, and no frame of a wave shows black"(ctx) {
    const probe = buildProbe(ctx);
    await startCompanion(
      ctx,
      probe,
      async (d, _below, wid) => {
        await waitFor(() => shapeOf(probe, wid).startsWith("shaped "), { what: "the window to be shaped", timeout: 60000 });
        await waitFor(() => d.exec("return !!document.querySelector('.avatar-stage.ready canvas')"), {
          what: "her first 3D frame",
          timeout: 60000,
        });
        assert.equal((await callRaw(d, "plugin:window|show", { label: "panel" })).status, 200);
        await callRaw(d, "plugin:window|set_size", { label: "panel", width: PANEL.width, height: PANEL.height });
        await callRaw(d, "plugin:window|set_position", { label: "panel", x: PANEL.x, y: PANEL.y });
        // She stays above it: the panel was shown after her.
        await callRaw(d, "plugin:window|set_always_on_top", { label: "companion", value: true });
        // The panel as it is with nobody in front of it, once it has settled.
        let before = screen(probe, ctx);
        await waitFor(
          async () => {
            await sleep(1000);
            const now = screen(probe, ctx);
            const still = differing(before, now, CROSSED) === 0;
            before = now;
            return still;
          },
          { what: "the panel drawn and still", timeout: 60000, interval: 0 },
        );
        execFileSync(probe, ["shot", join(outputDir(ctx), "shape-panel-before.png")]);

        // Walked across it from right to left, then dragged back by the pointer.
        await walk(d, RIGHT_OF_PANEL, LEFT_OF_PANEL);
        await panelRepainted(ctx, probe, before, "the panel repainted after her walk");
        await dragPointer(ctx.env, { x: LEFT_OF_PANEL.x + GRIP.x, y: LEFT_OF_PANEL.y + GRIP.y }, {
          x: RIGHT_OF_PANEL.x - LEFT_OF_PANEL.x,
          y: 0,
        });
        await waitFor(async () => (await companionAt(d)).x === RIGHT_OF_PANEL.x, { what: "the drag's end", timeout: 15000 });
        await panelRepainted(ctx, probe, before, "the panel repainted after her drag");
        execFileSync(probe, ["shot", join(outputDir(ctx), "shape-panel-after.png")]);

        // Over the panel she waves, again and again, and is looked at every half second.
        const over = { x: PANEL.x + 200, y: RIGHT_OF_PANEL.y };
        await placeCompanion(d, over);
        const input = await openQuickInput(d);
        const her = { x: over.x, y: over.y, width: 300, height: 470 };
        let worst = { blocks: 0, at: -1 };
        // Looked for at every sample: on a busy machine her bubble may have
        // faded again by the end of the run.
        let answered = false;
        const bubble = () => d.exec("return document.querySelector('[data-testid=bubble-text]')?.textContent ?? ''");
        for (let i = 0; i < 20; i++) {
          if (i % 5 === 0) await typeMessage(d, input, "wave");
          await sleep(500);
          answered ||= /Hi there|Hello, hello/.test(await bubble());
          const shot = screen(probe, ctx);
          const blocks = blackBlocks(shot, her);
          if (blocks > worst.blocks) {
            worst = { blocks, at: i };
            execFileSync(probe, ["shot", join(outputDir(ctx), "shape-wave-black.png")]);
          }
        }
        execFileSync(probe, ["shot", join(outputDir(ctx), "shape-wave.png")]);
        assert.ok(answered, "she answered the wave");
        assert.equal(worst.blocks, 0, `sample ${worst.at} shows black inside her (shape-wave-black.png)`);
      },
      RIGHT_OF_PANEL,
    );
  },
};
