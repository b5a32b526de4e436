// The companion as users pay for it: the real app (WebKit, the machine's own
// GL) at each performance level with the character idle and the pointer away
// from her, the CPU of the whole web process that draws her (every thread, the
// GL driver's included) over a few seconds, per frame the stage drew. Each
// level runs twice, side by side: as shipped, and as the app draws on a
// graphics card (MAVO_GL_RENDERER names one, so multisampling stays on and
// every frame is drawn), which on a software renderer is what it did before
// it told the two apart. At the default level a third run keeps the frames but
// drops their draw calls, to show what presenting a frame costs by itself.
// Printed, never asserted; the two screenshots at the
// default level go side by side into bench/avatar/output/.
//   node bench/avatar/app.mjs [path/to/mavo] [seconds]   (needs a display)
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { children, comm } from "../support/proc.mjs";
import { appFolders, callRaw, seedSettings, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/mavo");
const seconds = Number(process.argv[3] ?? 5);
const TICK_MS = 1000 / 100; // USER_HZ on Linux
const output = new URL("./output/", import.meta.url).pathname;
const MODES = [
  { name: "as shipped", env: {} },
  { name: "graphics-card path", env: { MAVO_GL_RENDERER: "bench: drawn as on a graphics card" } },
];
// As shipped, with every draw call dropped: the same frames, paced alike, but
// empty, so what is left is WebKit's own cost of showing a new WebGL frame.
const EMPTY = { name: "frames left empty", env: {}, skipDraws: true };

function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) * TICK_MS; // utime + stime
}

// Counts the frames the stage draws: draw calls less than 4 ms apart belong to one frame.
const COUNT_FRAMES = `
  if (!window.__frames) {
    window.__frames = { count: 0, last: 0 };
    for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype]) {
      for (const name of ['drawElements', 'drawArrays', 'drawElementsInstanced', 'drawArraysInstanced']) {
        const draw = proto[name];
        if (!draw) continue;
        proto[name] = function (...args) {
          const now = performance.now();
          if (now - window.__frames.last > 4) window.__frames.count++;
          window.__frames.last = now;
          if (window.__frames.skip) return undefined;
          return draw.apply(this, args);
        };
      }
    }
  }
  return window.__frames.count;`;

async function measure(level, mode) {
  const { root, env } = appFolders("mavo-bench-");
  try {
    seedSettings(env, { onboardingComplete: true, voice: { ttsEnabled: false }, companion: { performance: level } });
    let row;
    await withApp({ binary, env: { ...env, ...mode.env } }, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.avatar-stage.ready canvas')"), {
        what: "the character",
        timeout: 30000,
      });
      // A pointer over her shows the toolbar, whose blurred buttons are drawn under every frame.
      execFileSync("xdotool", ["mousemove", "0", "0"]);
      await sleep(3000); // model loaded, shaders compiled
      const mavo = children(d.proc.pid).find((pid) => comm(pid) === "mavo");
      const web = children(mavo).filter((pid) => comm(pid).startsWith("WebKitWebProces"));
      const cpu = () => web.reduce((sum, pid) => sum + cpuMs(pid), 0);
      const framesBefore = await d.exec(COUNT_FRAMES);
      if (mode.skipDraws) await d.exec("window.__frames.skip = true; return 1");
      const cpuBefore = cpu();
      await sleep(seconds * 1000);
      const frames = (await d.exec(COUNT_FRAMES)) - framesBefore;
      const spent = cpu() - cpuBefore;
      const shot = level === "balanced" && !mode.skipDraws ? Buffer.from(await d.cmd("GET", "/screenshot"), "base64") : null;
      // The same process with the companion hidden (the stage pauses): its cost without drawing.
      await callRaw(d, "plugin:window|hide", { label: "companion" });
      await sleep(1000);
      const hiddenBefore = cpu();
      await sleep(seconds * 1000);
      const hidden = (cpu() - hiddenBefore) / seconds;
      row = { level, mode: mode.name, fps: frames / seconds, perSecond: spent / seconds, perFrame: frames > 0 ? spent / frames : NaN, hidden, shot };
    });
    return row;
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

/** The screenshots in a row, through the browser the browser checks use. */
async function sideBySide(rows, file) {
  const need = createRequire(new URL("../../frontend/package.json", import.meta.url));
  const { chromium } = need("playwright-core");
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage();
    const cells = rows
      .map((r) => `<figure><img src="data:image/png;base64,${r.shot.toString("base64")}"><figcaption>${r.mode}</figcaption></figure>`)
      .join("");
    await page.setContent(
      `<body style="margin:0;background:#202030;color:#ddd;font:13px sans-serif;display:flex">${cells}</body>` +
        `<style>figure{margin:8px;text-align:center}img{display:block;background:#000}</style>`,
    );
    await page.waitForFunction(() => [...document.images].every((i) => i.complete));
    await page.locator("body").screenshot({ path: file });
  } finally {
    await browser.close();
  }
}

const rows = [];
for (const level of ["battery", "balanced", "quality"]) {
  for (const mode of MODES) rows.push(await measure(level, mode));
  if (level === "balanced") rows.push(await measure(level, EMPTY));
}

console.log(`the app, character idle, ${seconds} s a level; CPU of the web process (all threads) that draws it`);
console.log("level     drawing             drawn/s  CPU ms/s  % of a core  CPU ms/frame  hidden CPU ms/s");
for (const r of rows) {
  console.log(
    `${r.level.padEnd(9)} ${r.mode.padEnd(18)} ${r.fps.toFixed(1).padStart(8)} ${r.perSecond.toFixed(0).padStart(9)}` +
      ` ${(r.perSecond / 10).toFixed(0).padStart(11)} % ${r.perFrame.toFixed(2).padStart(12)} ${r.hidden.toFixed(0).padStart(16)}`,
  );
}
const shots = rows.filter((r) => r.shot);
if (shots.length === MODES.length) {
  mkdirSync(output, { recursive: true });
  writeFileSync(join(output, ".gitignore"), "*\n");
  const file = join(output, "balanced-side-by-side.png");
  await sideBySide(shots, file);
  console.log(`screenshots (balanced, ${shots.map((r) => r.mode).join(" | ")}): ${file}`);
}
