// The companion as users pay for it: the real app (WebKit, the machine's own
// GL) with the character idle and the pointer away from her, on both kinds of
// desktop: with a compositing manager (xcompmgr, started by the bench) and
// without one, where the host cuts her window to each frame's outline. After a
// warm-up (the JIT, the calmer first minute) it reads the CPU of the web
// process that draws her (every thread, the GL driver's included) and of the
// host, per second and per frame the stage drew, then hides her (the stage
// pauses) and reads the web process again. The default level as shipped runs
// always; --all adds the other levels, the graphics-card path
// (MAVO_GL_RENDERER names a card, so multisampling stays on and every frame of
// the rate table is drawn) and, at the default level, frames left empty (every
// draw call dropped: what showing a frame costs by itself), with the
// screenshots of the default level side by side in bench/avatar/output/.
// Printed, never asserted; the load average is printed beside the figures.
// Run it on a display with no compositing manager of its own (scripts/with-desktop makes one).
//   node bench/avatar/app.mjs [path/to/mavo] [seconds=30] [--all]
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import { join, resolve } from "node:path";
import { children, comm } from "../support/proc.mjs";
import { appFolders, callRaw, seedSettings, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const args = process.argv.slice(2);
const all = args.includes("--all");
const [binaryArg, secondsArg] = args.filter((a) => !a.startsWith("--"));
const binary = resolve(binaryArg ?? "build/mavo");
const seconds = Number(secondsArg ?? 30);
const WARM_UP_S = 15;
const HIDDEN_S = 10;
const TICK_MS = 1000 / 100; // USER_HZ on Linux
const output = new URL("./output/", import.meta.url).pathname;
const SHIPPED = { name: "as shipped", env: {} };
const CARD = { name: "graphics-card path", env: { MAVO_GL_RENDERER: "bench: drawn as on a graphics card" } };
// As shipped, with every draw call dropped: the same frames, paced alike, but
// empty, so what is left is WebKit's own cost of showing a new WebGL frame.
const EMPTY = { name: "frames left empty", env: {}, skipDraws: true };
const DESKTOPS = [
  { name: "compositor", compositor: true },
  { name: "none", compositor: false },
];

function cpuMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) * TICK_MS; // utime + stime
  } catch {
    return 0; // gone
  }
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

async function withDesktop(desktop, fn) {
  const compositor = desktop.compositor ? spawn("xcompmgr", [], { stdio: "ignore" }) : null;
  try {
    if (compositor) await sleep(1000);
    return await fn();
  } finally {
    if (compositor) {
      compositor.kill();
      await new Promise((r) => compositor.once("exit", r));
      await sleep(500);
    }
  }
}

async function measure(desktop, level, mode) {
  const { root, env } = appFolders("mavo-bench-");
  try {
    seedSettings(env, { onboardingComplete: true, voice: { ttsEnabled: false }, companion: { performance: level } });
    let row;
    await withApp({ binary, env: { ...env, ...mode.env } }, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.avatar-stage.ready canvas')"), {
        what: "the character",
        timeout: 60000,
      });
      // A pointer over her shows the toolbar, whose blurred buttons are drawn under every frame.
      execFileSync("xdotool", ["mousemove", "0", "0"]);
      await sleep(WARM_UP_S * 1000);
      const tree = children(d.proc.pid);
      const web = tree.filter((pid) => comm(pid).startsWith("WebKitWebProces"));
      const hosts = tree.filter((pid) => comm(pid) === "mavo");
      const sum = (pids) => pids.reduce((total, pid) => total + cpuMs(pid), 0);
      const framesBefore = await d.exec(COUNT_FRAMES);
      if (mode.skipDraws) await d.exec("window.__frames.skip = true; return 1");
      const load = loadavg()[0];
      const before = { web: sum(web), host: sum(hosts) };
      await sleep(seconds * 1000);
      const frames = (await d.exec(COUNT_FRAMES)) - framesBefore;
      const spent = { web: sum(web) - before.web, host: sum(hosts) - before.host };
      const shot =
        all && level === "balanced" && !mode.skipDraws && desktop.compositor
          ? Buffer.from(await d.cmd("GET", "/screenshot"), "base64")
          : null;
      // The same process with the companion hidden (the stage pauses): its cost without drawing.
      await callRaw(d, "plugin:window|hide", { label: "companion" });
      await sleep(1000);
      const hiddenBefore = sum(web);
      await sleep(HIDDEN_S * 1000);
      const hidden = (sum(web) - hiddenBefore) / HIDDEN_S;
      row = {
        desktop: desktop.name,
        level,
        mode: mode.name,
        fps: frames / seconds,
        web: spent.web / seconds,
        host: spent.host / seconds,
        perFrame: frames > 0 ? spent.web / frames : NaN,
        hidden,
        load: (load + loadavg()[0]) / 2,
        shot,
      };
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
for (const desktop of DESKTOPS) {
  await withDesktop(desktop, async () => {
    for (const level of all ? ["battery", "balanced", "quality"] : ["balanced"]) {
      rows.push(await measure(desktop, level, SHIPPED));
      if (!all) continue;
      rows.push(await measure(desktop, level, CARD));
      if (level === "balanced") rows.push(await measure(desktop, level, EMPTY));
    }
  });
}

const pct = (msPerS) => `${(msPerS / 10).toFixed(0).padStart(5)} %`;
console.log(
  `the app, character idle, ${WARM_UP_S} s of warm-up then ${seconds} s a row; % of one core: the web process (all threads) that draws her, the host, both`,
);
console.log("desktop     level     drawing             drawn/s      web     host     both  web ms/frame  hidden web ms/s  load avg");
for (const r of rows) {
  console.log(
    `${r.desktop.padEnd(11)} ${r.level.padEnd(9)} ${r.mode.padEnd(18)} ${r.fps.toFixed(1).padStart(8)}  ${pct(r.web)}  ${pct(r.host)}  ${pct(r.web + r.host)}` +
      ` ${r.perFrame.toFixed(2).padStart(12)} ${r.hidden.toFixed(0).padStart(16)} ${r.load.toFixed(1).padStart(9)}`,
  );
}
const shots = rows.filter((r) => r.shot);
if (shots.length >= 2) {
  mkdirSync(output, { recursive: true });
  writeFileSync(join(output, ".gitignore"), "*\n");
  const file = join(output, "balanced-side-by-side.png");
  await sideBySide(shots, file);
  console.log(`screenshots (balanced, with a compositor, ${shots.map((r) => r.mode).join(" | ")}): ${file}`);
}
