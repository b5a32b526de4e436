// Milliseconds of CPU per frame for the avatar's steps (pose, director, rig, render) at each
// performance level, measured in Chromium on the stage's own check page. Printed, never asserted.
//   node bench/avatar/run.mjs [frames] [path/to/mavo]
// With a display and a built app it then prints app.mjs's table: the CPU of the
// app's whole web process per frame the character draws.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const frontend = new URL("../../frontend/", import.meta.url).pathname;
const need = createRequire(join(frontend, "package.json"));
const { chromium } = need("playwright-core");
const { createServer } = await import(pathToFileURL(need.resolve("vite")).href);
const FRAMES = Number(process.argv[2] ?? 300);
const APP = process.argv[3] ?? "build/mavo";
const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

const server = await createServer({ root: frontend, logLevel: "warn", server: { host: "127.0.0.1", port: 0 } });
await server.listen();
const origin = `http://127.0.0.1:${server.httpServer.address().port}`;
const profile = mkdtempSync(join(tmpdir(), "mavo-bench-"));
// A 2x display, so that the pixel-ratio cap of each level (1.25, or 2 for quality) applies.
const context = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM,
  headless: true,
  deviceScaleFactor: 2,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

/** Runs in the page: times each step over `frames` frames with the stage's own loop paused. */
async function measure({ frames, state }) {
  const { generatePose, frameRateFor } = await import("/companion/avatar/index.ts");
  const stage = window.avatar.stage;
  stage.anim.setBase(state, { fade: 0 });
  stage.pause();
  const gl = stage.renderer.getContext();
  const input = { t: 0, speech: 0.6, lookX: 0.2, lookY: 0.1, intensity: 1, walkDir: 1, emotion: null };
  const dt = 1 / frameRateFor(stage.performanceLevel, stage.mood);
  const total = { pose: 0, director: 0, rig: 0, render: 0, finish: 0 };
  for (let i = 0; i < frames; i++) {
    input.t = i * dt;
    let t0 = performance.now();
    generatePose({ ...input, mood: stage.mood });
    let t1 = performance.now();
    total.pose += t1 - t0;
    t0 = performance.now();
    const target = stage.anim.update(dt, input);
    t1 = performance.now();
    total.director += t1 - t0;
    for (const key in target) stage.pose[key] = target[key];
    t0 = performance.now();
    stage.applyPose();
    t1 = performance.now();
    total.rig += t1 - t0;
    t0 = performance.now();
    stage.renderOnce();
    t1 = performance.now();
    gl.finish();
    const t2 = performance.now();
    total.render += t1 - t0;
    total.finish += t2 - t0;
  }
  const per = (v) => v / frames;
  return {
    aa: gl.getContextAttributes().antialias ? "on" : "off",
    ratio: stage.renderer.getPixelRatio(),
    buffer: `${gl.drawingBufferWidth}x${gl.drawingBufferHeight}`,
    fps: Math.round(1 / dt),
    pose: per(total.pose),
    director: per(total.director),
    rig: per(total.rig),
    render: per(total.render),
    finish: per(total.finish),
  };
}

const rows = [];
try {
  for (const level of ["battery", "balanced", "quality"]) {
    for (const state of ["idle", "speaking", "sleeping"]) {
      const page = await context.newPage();
      const ratio = level === "quality" ? 2 : 1.25;
      // Multisampling as shipped for this renderer; every frame drawn, so that render is the draw alone.
      await page.goto(`${origin}/avatar-check.html?w=360&h=480&performance=${level}&ratio=${ratio}&pacing=off`);
      await page.waitForFunction(() => window.avatar?.statuses.some((s) => s.state !== "loading"), null, { timeout: 120000 });
      await page.evaluate(measure, { frames: 20, state }); // warm-up: shader compilation, JIT
      rows.push({ level, state, ...(await page.evaluate(measure, { frames: FRAMES, state })) });
      await page.close();
    }
  }
} finally {
  await context.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
}

const ms = (v) => v.toFixed(3).padStart(9);
console.log(`${FRAMES} frames each, ms per frame on the page's main thread (software WebGL unless a GPU is present)`);
console.log("level     state      fps  aa   ratio  buffer        pose  director       rig    render  render+finish");
for (const r of rows) {
  console.log(
    `${r.level.padEnd(9)} ${r.state.padEnd(9)} ${String(r.fps).padStart(4)}  ${r.aa.padEnd(3)}  ${String(r.ratio).padEnd(5)}  ${r.buffer.padEnd(9)}` +
      `${ms(r.pose)}${ms(r.director)}${ms(r.rig)}${ms(r.render)}${ms(r.finish).padStart(15)}`,
  );
}

if (process.env.DISPLAY && existsSync(APP)) {
  console.log("");
  spawnSync(process.execPath, [new URL("./app.mjs", import.meta.url).pathname, APP], { stdio: "inherit" });
}
