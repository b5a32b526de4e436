// Start-up benchmark. First the timeline of a start, from launch: both windows
// created, the companion page's navigation started, the companion window
// mapped, the character's poster on screen and the first 3D frame drawn; then
// the memory of the host and its web processes 15 s after launch, once both
// pages have loaded and the companion is shown: USS (what each process alone
// holds) and PSS, per process and summed. Printed, never asserted.
// Each start has fresh settings and data, but the caches a user keeps from one
// start to the next (the graphics driver's shader cache, GStreamer's plugin
// registry) are kept; the first start, with them empty, is printed on its own.
// Usage: node bench/startup/run.mjs [path/to/mavo] [runs]   (needs a display)
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { aloneUss } from "../support/alone.mjs";
import { children, comm, rollupKiB } from "../support/proc.mjs";
import { join, resolve } from "node:path";
import { appFolders, Driver, seedSettings, sleep, waitFor } from "../../tests/e2e/webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/mavo");
const runs = Number(process.argv[3] ?? 5);
const settleMs = 15000;
const settledMs = 30000;
const TICK_MS = 1000 / 100; // USER_HZ on Linux

export const pssKiB = (pid) => rollupKiB(pid, "Pss");
/** What the process alone holds: its private pages, clean or dirty. */
export const ussKiB = (pid) => rollupKiB(pid, "Private_Clean") + rollupKiB(pid, "Private_Dirty");

/** What a process is: the host, or a WebKit helper by its program name. */
export function processName(pid, hostPid) {
  if (pid === hostPid) return "host";
  return comm(pid) || "?";
}

/** PSS per process of the host's tree, largest web process first after the host. */
export function treeMemory(hostPid) {
  const listed = [hostPid, ...children(hostPid)];
  const alone = aloneUss(listed);
  // A child that ended since it was listed holds nothing and is left out.
  const pids = listed.filter((pid) => (alone ? alone.has(pid) : comm(pid) !== ""));
  const rows = pids.map((pid) => ({
    pid,
    name: processName(pid, hostPid),
    mib: pssKiB(pid) / 1024,
    uss: ussKiB(pid) / 1024,
    alone: alone?.get(pid) ?? null,
  }));
  rows.sort((a, b) => (a.name === "host" ? -1 : b.name === "host" ? 1 : b.mib - a.mib));
  return rows;
}

/** When a process started, in ms since the epoch (to the kernel's 10 ms). */
function startedAt(pid) {
  const bootedAt = Date.now() - Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return bootedAt + Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]) * TICK_MS;
}

// An onboarded user: the companion shows itself, the panel page loads behind it.
const SETTINGS = { onboardingComplete: true, voice: { ttsEnabled: false } };

// The caches a user keeps between starts: Mesa's shader cache and GStreamer's
// plugin registry (the web process rebuilds a missing one, ~2 s of a scanner).
const keptCache = mkdtempSync(join(tmpdir(), "mavo-bench-cache-"));
const keepCaches = (env) => Object.assign(env, { XDG_CACHE_HOME: keptCache });

/**
 * One start under WebDriver, which starts the app itself: the host writes its
 * steps with the wall clock (MAVO_STARTUP_TRACE), the page marks its own.
 */
async function timeline() {
  const { root, env } = appFolders("mavo-bench-");
  keepCaches(env);
  seedSettings(env, SETTINGS);
  const driver = await Driver.start({ ...env, MAVO_STARTUP_TRACE: "1" });
  try {
    await driver.newSession(binary, ["--automation"]);
    const marks = await waitFor(
      () =>
        driver.exec(`const at = (name) => performance.getEntriesByName(name)[0];
          const frame = at("mavo:avatar-drawn"), poster = at("mavo:poster");
          if (!frame || !poster) return null;
          const steps = {};
          for (const m of performance.getEntriesByType("mark")) if (m.name.startsWith("mavo:")) steps[m.name.slice(5)] ??= m.startTime;
          return { origin: performance.timeOrigin, poster: poster.startTime, frame: frame.startTime, steps };`),
      { what: "the first 3D frame", timeout: 60000, interval: 200 },
    );
    const host = children(driver.proc.pid).find((pid) => comm(pid) === "mavo");
    const launch = startedAt(host);
    const traced = (what) => {
      const line = driver.log().match(new RegExp(`mavo: ${what} at ([\\d.]+)`));
      return line ? Number(line[1]) - launch : NaN;
    };
    const mapped = traced("companion mapped");
    // The host's own poster once painted on the mapped window; else the page's, once both.
    const painted = traced("poster painted");
    return {
      created: traced("windows created"),
      navigation: marks.origin - launch,
      mapped,
      poster: Number.isNaN(painted) ? Math.max(mapped, marks.origin + marks.poster - launch) : painted,
      frame: marks.origin + marks.frame - launch,
      // The page's own steps towards her first frame, from launch.
      steps: Object.fromEntries(Object.entries(marks.steps).map(([k, v]) => [k, marks.origin + v - launch])),
    };
  } finally {
    await driver.stop();
    rmSync(root, { recursive: true, force: true });
  }
}

/** One start's memory at each of `atMs` after launch (a list of samples in that order). */
function memory(atMs) {
  return new Promise((done, fail) => {
    const { root, env } = appFolders("mavo-bench-");
    keepCaches(env);
    seedSettings(env, SETTINGS);
    const p = spawn(binary, [], { env: { ...env, MAVO_STARTUP_TRACE: "1" }, stdio: ["ignore", "ignore", "pipe"] });
    let created = false;
    p.stderr.on("data", async (d) => {
      if (created || !String(d).includes("mavo: windows created")) return;
      created = true;
      const launch = startedAt(p.pid);
      const samples = [];
      for (const at of atMs) {
        await sleep(Math.max(0, at - (Date.now() - launch)));
        const rows = treeMemory(p.pid);
        samples.push({
          rows,
          totalMiB: rows.reduce((sum, r) => sum + r.mib, 0),
          ussMiB: rows.reduce((sum, r) => sum + r.uss, 0),
          aloneMiB: rows.every((r) => r.alone !== null) ? rows.reduce((sum, r) => sum + r.alone, 0) : null,
        });
      }
      p.kill("SIGKILL");
      for (const { pid } of samples.at(-1).rows) try { process.kill(pid, "SIGKILL"); } catch {}
      rmSync(root, { recursive: true, force: true });
      done(samples);
    });
    p.on("exit", (code) => !created && fail(new Error(`mavo exited early with ${code}`)));
  });
}

const stat = (values, digits = 1) => {
  const v = [...values].sort((a, b) => a - b);
  const f = (x) => x.toFixed(digits).padStart(6);
  return `min ${f(v[0])}  median ${f(v[Math.floor(v.length / 2)])}  max ${f(v[v.length - 1])}`;
};

const cold = await timeline();
const starts = [];
for (let i = 0; i < runs; i++) starts.push(await timeline());
const coldLine = (s) => `poster on screen ${s.poster.toFixed(0)} ms, first 3D frame drawn ${s.frame.toFixed(0)} ms`;
console.log(`first start, the caches empty: ${coldLine(cold)}`);
console.log(`runs: ${runs}; from launch, in ms`);
for (const [key, label] of [
  ["created", "both windows created"],
  ["navigation", "companion page navigation"],
  ["mapped", "companion window mapped"],
  ["poster", "poster on screen"],
  ["frame", "first 3D frame drawn"],
]) {
  console.log(`  ${label.padEnd(28)} ${stat(starts.map((s) => s[key]), 0)}`);
}
// Where the time between the poster and the first frame goes: the page's
// steps in the order of their medians, each with the time since the one before.
const stepNames = [...new Set(starts.flatMap((s) => Object.keys(s.steps)))];
const median = (values) => {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
};
const steps = stepNames
  .map((name) => ({ name, at: median(starts.map((s) => s.steps[name])) }))
  .sort((a, b) => a.at - b.at);
console.log("the page's steps, from launch, in ms (medians; and the median time since the step before)");
let before = null;
for (const step of steps) {
  const gap = before ? median(starts.map((s) => s.steps[step.name] - s.steps[before.name])) : NaN;
  console.log(`  ${step.name.padEnd(28)} ${step.at.toFixed(0).padStart(6)}${before ? `   ${gap >= 0 ? "+" : ""}${gap.toFixed(0)} after ${before.name}` : ""}`);
  before = step;
}
await sleep(1000);

// At 15 s, and again once a start slowed down by a busy machine has settled.
const samples = [];
for (let i = 0; i < runs; i++) samples.push(await memory([settleMs, settledMs]));
const results = samples.map((s) => s[0]);
console.log(`processes: ${results[0].rows.length}`);
// Rows by position: the host, then the web processes largest first.
results[0].rows.forEach((row, i) => {
  const label = `${row.name} #${i}`.padEnd(22);
  console.log(`  ${label} USS (MiB):    ${stat(results.map((r) => r.rows[i]?.uss ?? 0))}`);
  console.log(`  ${"".padEnd(22)} PSS (MiB):    ${stat(results.map((r) => r.rows[i]?.mib ?? 0))}`);
  if (results.every((r) => r.aloneMiB !== null))
    console.log(`  ${"".padEnd(22)} USS alone:    ${stat(results.map((r) => r.rows[i]?.alone ?? 0))}`);
});
console.log(`host + web processes ${settleMs / 1000} s after launch, USS (MiB): ${stat(results.map((r) => r.ussMiB))}`);
console.log(`host + web processes ${settleMs / 1000} s after launch, PSS (MiB): ${stat(results.map((r) => r.totalMiB))}`);
console.log(`host + web processes ${settledMs / 1000} s after launch, USS (MiB): ${stat(samples.map((s) => s[1].ussMiB))}`);
// The same with no other WebKit program on the machine (see support/alone.mjs): where that is known.
if (samples.every((s) => s[0].aloneMiB !== null && s[1].aloneMiB !== null)) {
  console.log(`host + web processes ${settleMs / 1000} s after launch, USS alone (MiB): ${stat(results.map((r) => r.aloneMiB))}`);
  console.log(`host + web processes ${settledMs / 1000} s after launch, USS alone (MiB): ${stat(samples.map((s) => s[1].aloneMiB))}`);
}
rmSync(keptCache, { recursive: true, force: true });
