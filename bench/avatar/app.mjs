// The companion as users pay for it, beside the floor: the real app (WebKit,
// the machine's own GL) with the character idle and the pointer away from her,
// on both kinds of desktop: with a compositing manager (xcompmgr, started by
// the bench) and without one, where the host cuts her window to each frame's
// outline. After a warm-up (the JIT, the calmer first minute) it reads the CPU
// of every process of the app from /proc (the web process that draws her,
// every thread of it, the GL driver's included; the host; WebKit's network
// process), the frames the stage drew and the frames of her window the X
// server saw (avatar_damage), then hides her (the stage pauses) and reads the
// web process again. In turns with each run of the app it runs the floor
// (avatar_floor: a transparent WebKitGTK window of her size drawing one WebGL
// triangle at the rate she drew) the same way, and prints both and the ratio,
// so that the figure holds on a busy machine. The default level as shipped
// runs always; --all adds the other levels, the graphics-card path
// (MAVO_GL_RENDERER names a card, so multisampling stays on and every frame of
// the rate table is drawn) and, at the default level, frames left empty (every
// draw call dropped: what showing a frame costs by itself), with the
// screenshots of the default level side by side in bench/avatar/output/.
// Printed, never asserted; the load average is printed beside the figures.
// Run it on a display with no compositing manager of its own (scripts/with-desktop makes one).
//   node bench/avatar/app.mjs [path/to/mavo] [seconds=30] [--rounds=2] [--all]
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { children, comm } from "../support/proc.mjs";
import { appFolders, callRaw, seedSettings, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const args = process.argv.slice(2);
const all = args.includes("--all");
const rounds = Number(args.find((a) => a.startsWith("--rounds="))?.slice(9) ?? 2);
const [binaryArg, secondsArg] = args.filter((a) => !a.startsWith("--"));
const binary = resolve(binaryArg ?? "build/mavo");
// The benches' programs are built beside the app.
const FLOOR = join(dirname(binary), "avatar_floor");
const DAMAGE = join(dirname(binary), "avatar_damage");
const seconds = Number(secondsArg ?? 30);
const WARM_UP_S = 20;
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
const sum = (pids) => pids.reduce((total, pid) => total + cpuMs(pid), 0);

/** A program's processes by part: its own (the host, or the floor program), WebKit's web and network processes. */
function parts(root) {
  const tree = [root, ...children(root)];
  const web = tree.filter((pid) => comm(pid).startsWith("WebKitWebProces"));
  const network = tree.filter((pid) => comm(pid).startsWith("WebKitNetworkPr"));
  return { web, own: tree.filter((pid) => !web.includes(pid) && !network.includes(pid)), network };
}

/** The X window of `pid` of the given size that is shown (her window: the panel is hidden). */
function windowOf(pid, width, height) {
  let ids = [];
  try {
    ids = execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", ""], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).split("\n").filter(Boolean);
  } catch {
    return null;
  }
  for (const id of ids) {
    try {
      const geometry = execFileSync("xdotool", ["getwindowgeometry", id], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
      if (geometry.includes(`Geometry: ${width}x${height}`)) return id;
    } catch {
      // Gone meanwhile.
    }
  }
  return null;
}

/** Counts the frames of an X window the server sees over `s` seconds; resolves to the count. */
function presented(window, s) {
  if (!window || !existsSync(DAMAGE)) return Promise.resolve(NaN);
  return new Promise((done) => {
    let out = "";
    const p = spawn(DAMAGE, [window, String(s)], { stdio: ["ignore", "pipe", "ignore"] });
    p.stdout.on("data", (d) => (out += d));
    p.on("exit", () => done(Number(out.match(/presented (\d+)/)?.[1] ?? NaN)));
  });
}

/** CPU of each part over the measured seconds, the frames drawn and the frames presented. */
async function measureTree(root, window, framesDrawn) {
  const tree = parts(root);
  const drawnBefore = await framesDrawn();
  const load = loadavg()[0];
  const before = { web: sum(tree.web), own: sum(tree.own), network: sum(tree.network) };
  const shown = await presented(window, seconds);
  const drawn = (await framesDrawn()) - drawnBefore;
  const spent = { web: sum(tree.web) - before.web, own: sum(tree.own) - before.own, network: sum(tree.network) - before.network };
  const total = spent.web + spent.own + spent.network;
  return {
    fps: drawn / seconds,
    shown: shown / seconds,
    web: spent.web / seconds,
    own: spent.own / seconds,
    total: total / seconds,
    perFrame: drawn > 0 ? spent.web / drawn : NaN,
    perShown: shown > 0 ? total / shown : NaN,
    load: (load + loadavg()[0]) / 2,
    tree,
  };
}

// Counts the frames the stage draws: the draw calls of one task (one frame's
// render) are one frame, however long a busy machine holds it up between them.
const COUNT_FRAMES = `
  if (!window.__frames) {
    window.__frames = { count: 0, open: false };
    const close = () => (window.__frames.open = false);
    for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype]) {
      for (const name of ['drawElements', 'drawArrays', 'drawElementsInstanced', 'drawArraysInstanced']) {
        const draw = proto[name];
        if (!draw) continue;
        proto[name] = function (...args) {
          if (!window.__frames.open) {
            window.__frames.count++;
            window.__frames.open = true;
            queueMicrotask(close);
          }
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
      await d.exec(COUNT_FRAMES);
      await sleep(WARM_UP_S * 1000);
      const host = children(d.proc.pid).find((pid) => comm(pid) === "mavo");
      if (mode.skipDraws) await d.exec("window.__frames.skip = true; return 1");
      const figures = await measureTree(host, windowOf(host, 300, 470), () => d.exec(COUNT_FRAMES));
      // One picture of each way of drawing at the default level, for the side-by-side.
      const shoot = all && level === "balanced" && !mode.skipDraws && desktop.compositor && !rows.some((r) => r.shot && r.mode === mode.name);
      const shot = shoot ? Buffer.from(await d.cmd("GET", "/screenshot"), "base64") : null;
      // The same process with the companion hidden (the stage pauses): its cost without drawing.
      await callRaw(d, "plugin:window|hide", { label: "companion" });
      await sleep(1000);
      const hiddenBefore = sum(figures.tree.web);
      await sleep(HIDDEN_S * 1000);
      const hidden = (sum(figures.tree.web) - hiddenBefore) / HIDDEN_S;
      row = { program: "companion", desktop: desktop.name, level, mode: mode.name, ...figures, hidden, shot };
    });
    return row;
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

/** The floor program at `fps`, warmed up and measured as the app is. */
async function measureFloor(desktop, fps) {
  const floor = spawn(FLOOR, [String(Math.max(1, Math.round(fps)))], { stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  floor.stdout.on("data", (d) => (out += d));
  const framesDrawn = async () => {
    const had = (out.match(/frames -?\d+/g) ?? []).length;
    floor.kill("SIGUSR1");
    await waitFor(() => (out.match(/frames -?\d+/g) ?? []).length > had, { what: "the floor's frame count", timeout: 10000, interval: 20 });
    return Number(out.match(/frames (-?\d+)/g).at(-1).slice(7));
  };
  try {
    const window = await waitFor(() => windowOf(floor.pid, 300, 470), { what: "the floor's window", timeout: 30000 });
    await waitFor(async () => (await framesDrawn()) > 0, { what: "the floor's first frame", timeout: 30000 });
    await sleep(WARM_UP_S * 1000);
    const figures = await measureTree(floor.pid, window, framesDrawn);
    return { program: "floor", desktop: desktop.name, level: "-", mode: `triangle at ${Math.round(fps)}/s`, ...figures, hidden: NaN, shot: null };
  } finally {
    floor.kill();
    await new Promise((r) => floor.once("exit", r));
    await sleep(500);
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
const haveFloor = existsSync(FLOOR);
if (!haveFloor) console.log(`no ${FLOOR}: build the benches (scripts/build) for the floor's rows`);
for (const desktop of DESKTOPS) {
  await withDesktop(desktop, async () => {
    // Her and the floor in turns, the order swapped each round, so that both
    // meet the same machine.
    for (let round = 0; round < rounds; round++) {
      const herFirst = round % 2 === 0;
      let fps = rows.findLast((r) => r.program === "companion" && r.desktop === desktop.name && r.mode === SHIPPED.name)?.fps ?? 10;
      if (haveFloor && !herFirst) rows.push(await measureFloor(desktop, fps));
      const her = await measure(desktop, "balanced", SHIPPED);
      rows.push(her);
      if (haveFloor && herFirst) rows.push(await measureFloor(desktop, her.fps));
    }
    if (!all) return;
    for (const level of ["battery", "balanced", "quality"]) {
      if (level !== "balanced") rows.push(await measure(desktop, level, SHIPPED));
      rows.push(await measure(desktop, level, CARD));
      if (level === "balanced") rows.push(await measure(desktop, level, EMPTY));
    }
  });
}

const pct = (msPerS) => `${(msPerS / 10).toFixed(1).padStart(5)} %`;
const num = (v, digits, width) => (Number.isFinite(v) ? v.toFixed(digits) : "-").padStart(width);
console.log(
  `character idle and the floor, ${WARM_UP_S} s of warm-up then ${seconds} s a row, in turns; % of one core: the web process (all threads),` +
    ` the host or the floor's own process, all processes; frames drawn and frames the X server saw, a second`,
);
console.log(
  "desktop     program    level     drawing             drawn/s  shown/s      web      own      all  web ms/drawn  all ms/shown  hidden web ms/s  load avg",
);
for (const r of rows) {
  console.log(
    `${r.desktop.padEnd(11)} ${r.program.padEnd(10)} ${r.level.padEnd(9)} ${r.mode.padEnd(18)} ${num(r.fps, 1, 8)} ${num(r.shown, 1, 8)}` +
      `  ${pct(r.web)}  ${pct(r.own)}  ${pct(r.total)} ${num(r.perFrame, 2, 13)} ${num(r.perShown, 2, 13)} ${num(r.hidden, 0, 16)} ${num(r.load, 1, 9)}`,
  );
}
// The ratio of medians per desktop: all of her processes against all of the floor's.
const median = (values) => {
  const v = values.filter(Number.isFinite).sort((a, b) => a - b);
  return v.length ? (v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2) : NaN;
};
for (const desktop of DESKTOPS) {
  const her = rows.filter((r) => r.desktop === desktop.name && r.program === "companion" && r.mode === SHIPPED.name && r.level === "balanced");
  const floor = rows.filter((r) => r.desktop === desktop.name && r.program === "floor");
  if (!her.length || !floor.length) continue;
  const [h, f] = [her, floor].map((list) => ({ total: median(list.map((r) => r.total)), perShown: median(list.map((r) => r.perShown)) }));
  console.log(
    `${desktop.name.padEnd(11)} companion against the floor (medians of ${her.length} and ${floor.length}): CPU ${pct(h.total)} against ${pct(f.total)}, ` +
      `${(h.total / f.total).toFixed(2)} times; per frame shown ${num(h.perShown, 1, 0)} ms against ${num(f.perShown, 1, 0)} ms, ${(h.perShown / f.perShown).toFixed(2)} times;` +
      ` load ${median(her.concat(floor).map((r) => r.load)).toFixed(1)}`,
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
