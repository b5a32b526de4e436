// Export at scale: the real app over a seeded store (as the recall bench's,
// one conversation a 20 messages) of N messages and N memories. From the
// panel's "Export data": the click to the save dialog on screen; the dialog
// answered (by xdotool, with a path) to the progress shown, to the file
// complete under its name and to the confirmation; the click to the file
// complete less the time the dialog was up (the user's own). Meanwhile, her
// frames (the draw calls of her stage in the companion page, which shares the
// web process with the panel's page) and the longest wait of a 20 ms timer
// there, beside the same figures over the last seconds before the click; and the most
// the web process and the host grew (own memory and RSS) over what they held before. The
// file is read back and its rows counted. Also the CPU her web process spends
// a second before the click and while the export works, and how long the
// host's data_export call took as the page saw it. Each size runs `runs`
// times, a fresh app each time over a copy of one seeded store, and once more
// with the dialog cancelled (nothing exported: what the dialog alone costs
// her); printed per run and as medians, never asserted, the load average
// beside each row.
// Run it on a display (scripts/with-desktop makes one), with xdotool:
//   node bench/export/run.mjs [path/to/mavo] [sizes=10000,100000] [runs=3]
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { children, comm, rollupKiB } from "../support/proc.mjs";
import { buttonNamed, click, views } from "../../tests/e2e/panel.e2e.mjs";
import { appFolders, callRaw, seedSettings, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";
import { frontendModules } from "../support/frontend-modules.mjs";
import { writeSeededStore } from "../support/seeded-store.mjs";

const [binaryArg, sizesArg, runsArg] = process.argv.slice(2);
const binary = resolve(binaryArg ?? "build/mavo");
const SIZES = (sizesArg ?? "10000,100000").split(",").map(Number);
const RUNS = Number(runsArg ?? 3);
// After the panel's views are up: long enough for the memory view's lists to have loaded.
const WARM_UP_S = 15;
// The last seconds of the warm-up: her web process's CPU with nothing to do but draw her.
const IDLE_S = 5;
const NOW = Date.UTC(2025, 5, 11, 12);

const vite = await frontendModules();

/**
 * The floor: a plain script writing the same file from a copy of the same
 * store (better-sqlite3, the repository's own export, JSON.stringify with two
 * spaces, one write), timed from opening the store to the file written, in ms.
 */
async function plainScript(store, target) {
  const { MavoRepository } = await vite.ssrLoadModule("/core/data/index.ts");
  const { openFtsDb } = await vite.ssrLoadModule("/core/data/test-db.ts");
  const copy = `${store}.plain`;
  copyFileSync(store, copy);
  try {
    const started = performance.now();
    const db = openFtsDb(copy);
    try {
      const repo = new MavoRepository(db);
      await repo.migrate();
      writeFileSync(target, JSON.stringify(await repo.exportAll(), null, 2));
    } finally {
      db.close();
    }
    return performance.now() - started;
  } finally {
    rmSync(copy, { force: true });
    rmSync(`${copy}-wal`, { force: true });
    rmSync(`${copy}-shm`, { force: true });
  }
}

// In her page: the time of each frame her stage draws (draw calls less than
// 4 ms apart are one frame) and the lateness of a 20 ms timer, kept from now on.
const WATCH_HER = `
  if (!window.__watch) {
    const w = (window.__watch = { frames: [], lags: [], last: 0 });
    for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype]) {
      for (const name of ['drawElements', 'drawArrays', 'drawElementsInstanced', 'drawArraysInstanced']) {
        const draw = proto[name];
        if (!draw) continue;
        proto[name] = function (...args) {
          const now = performance.timeOrigin + performance.now();
          if (now - w.last > 4) w.frames.push(now);
          w.last = now;
          return draw.apply(this, args);
        };
      }
    }
    let due = Date.now() + 20;
    setInterval(() => {
      const now = Date.now();
      w.lags.push([now, now - due]);
      due = now + 20;
    }, 20);
  }
  return true;`;

// In the panel's page: when the button was pressed, and when the progress and
// the confirmation first showed.
const WATCH_PANEL = `
  const w = (window.__export = { click: 0, progress: 0, confirmed: 0, text: "", call: [0, 0] });
  // The host's data_export call, from the page's request to its answer.
  const fetched = window.fetch;
  window.fetch = function (input, init) {
    const exporting = String(input).endsWith("/data_export");
    if (exporting) w.call[0] = Date.now();
    const answer = fetched.call(this, input, init);
    if (exporting) answer.then(() => (w.call[1] = Date.now()), () => {});
    return answer;
  };
  document.addEventListener("click", (e) => {
    if (e.target.closest("button")?.textContent.trim() === "Export data" && !w.click) w.click = Date.now();
  }, true);
  new MutationObserver(() => {
    if (!w.progress && document.querySelector(".export-progress")) w.progress = Date.now();
    const status = [...document.querySelectorAll("[role=status]")].map((s) => s.textContent).find((t) => t.startsWith("Saved "));
    if (!w.confirmed && status) (w.confirmed = Date.now()), (w.text = status);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  return true;`;

/** Her frames and the timer's waits over the windows (each [from, to]) the export worked in. */
function frameFigures(frames, lags, windows) {
  const gaps = [];
  let count = 0;
  let length = 0;
  let lag = 0;
  for (const [from, to] of windows) {
    const inside = frames.filter((t) => t >= from && t <= to);
    count += inside.length;
    length += to - from;
    gaps.push(...[from, ...inside, to].slice(1).map((t, i, all) => t - (i === 0 ? from : all[i - 1])));
    for (const [t, l] of lags) if (t >= from && t <= to + 1000) lag = Math.max(lag, l);
  }
  gaps.sort((a, b) => a - b);
  return {
    fps: count / (length / 1000),
    p95: gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * 0.95))],
    max: gaps.at(-1),
    lag,
  };
}

/** The first visible window of that title, or null. */
function visibleWindow(env, title) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", title], { env }).toString().trim().split("\n")[0] || null;
  } catch {
    return null; // xdotool exits 1 when nothing matches
  }
}

/** What the processes hold, in MiB: resident in all, and of that their own (anonymous) memory. */
const held = (pids) => ({
  rss: pids.reduce((sum, pid) => sum + rollupKiB(pid, "Rss"), 0) / 1024,
  anon: pids.reduce((sum, pid) => sum + rollupKiB(pid, "Anonymous"), 0) / 1024,
});
const most = (a, b) => ({ rss: Math.max(a.rss, b.rss), anon: Math.max(a.anon, b.anon) });
const grew = (peak, before) => ({ rss: peak.rss - before.rss, anon: peak.anon - before.anon });

/** CPU time (user and system, all threads) of the processes so far, in ms. */
function cpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {}
  }
  return ticks * 10; // USER_HZ is 100
}

// With `cancel` the dialog is shut with Escape and nothing is exported: the
// same figures over the dialog and 3 s after it, to tell the dialog's share
// from the export's.
async function measure(rows, store, cancel = false) {
  const { root, env } = appFolders("mavo-bench-export-");
  try {
    const plainFile = join(root, "plain.json");
    const plain = cancel ? NaN : await plainScript(store, plainFile);
    // Conversations kept for ever: the store spans a year, past the default retention.
    seedSettings(env, { onboardingComplete: true, voice: { ttsEnabled: false }, memory: { retentionDays: 0 } });
    const folder = join(env.XDG_CONFIG_HOME, "app.mavo.companion");
    mkdirSync(folder, { recursive: true });
    copyFileSync(store, join(folder, "mavo.db"));
    const target = join(root, "exports", `export-${rows}.json`);
    mkdirSync(dirname(target), { recursive: true });
    let row;
    await withApp({ binary, env }, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.avatar-stage.ready canvas')"), {
        what: "the character",
        timeout: 60000,
      });
      execFileSync("xdotool", ["mousemove", "0", "0"], { env });
      await d.exec(WATCH_HER);
      await callRaw(d, "open_panel", { route: "memory" });
      const byLabel = await views(d);
      await d.switchTo(byLabel.panel);
      await d.exec("if (location.hash !== '#memory') location.hash = 'memory'; return null");
      await waitFor(() => d.exec("const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Export data'); return !!b && !b.disabled"), {
        what: "the Export button to be usable",
        timeout: 60000,
      });
      await d.exec(WATCH_PANEL);
      const button = await buttonNamed(d, "Export data");
      await sleep((WARM_UP_S - IDLE_S) * 1000);
      const tree = children(d.proc.pid);
      const web = tree.filter((pid) => comm(pid).startsWith("WebKitWebProces"));
      const hosts = tree.filter((pid) => comm(pid) === "mavo");
      // Her web process's own pace, with nothing asked of it, and how far its
      // memory goes up and down by itself meanwhile.
      const idleFrom = { at: Date.now(), web: cpuMs(web), held: held(web) };
      let idlePeak = idleFrom.held;
      const idleSampler = setInterval(() => (idlePeak = most(idlePeak, held(web))), 100);
      await sleep(IDLE_S * 1000);
      clearInterval(idleSampler);
      const before = { web: held(web), host: held(hosts) };
      const cpuBefore = { web: cpuMs(web), host: cpuMs(hosts) };
      const peak = { ...before };
      const sampler = setInterval(() => {
        peak.web = most(peak.web, held(web));
        peak.host = most(peak.host, held(hosts));
      }, 100);
      const load = loadavg()[0];
      const sent = Date.now();
      const idleWeb = ((cpuBefore.web - idleFrom.web) / (sent - idleFrom.at)) * 1000;
      await click(d, button);
      // The dialog is on screen once the window manager shows it. Looked for
      // every 20 ms: xdotool's own --sync looks every half second.
      const dialog = await waitFor(() => visibleWindow(env, "^Save$"), { what: "the save dialog", timeout: 300000, interval: 20 });
      const shown = Date.now();
      const cpuShown = { web: cpuMs(web), host: cpuMs(hosts) };
      execFileSync("xdotool", ["windowactivate", "--sync", dialog], { env });
      await sleep(300);
      if (cancel) {
        execFileSync("xdotool", ["key", "Escape"], { env });
      } else {
        execFileSync("xdotool", ["key", "ctrl+a"], { env });
        execFileSync("xdotool", ["type", "--delay", "5", target], { env });
        execFileSync("xdotool", ["key", "Return"], { env });
      }
      const accepted = Date.now();
      const cpuAccepted = { web: cpuMs(web), host: cpuMs(hosts) };
      if (cancel) await sleep(3000);
      else while (!existsSync(target)) await sleep(10);
      const complete = Date.now();
      clearInterval(sampler);
      // Without the time the dialog was up.
      const spent = (key) => cpuShown[key] - cpuBefore[key] + cpuMs(key === "web" ? web : hosts) - cpuAccepted[key];
      const cpu = { web: spent("web"), host: spent("host") };
      // A build before the confirmation says nothing: its figures stay empty.
      if (!cancel)
        await waitFor(() => d.exec("return window.__export.confirmed > 0"), { what: "the confirmation", timeout: 10000 }).catch(
          () => false,
        );
      const seen = await d.exec("return window.__export");
      await d.switchTo(byLabel.companion);
      const { frames, lags } = await d.exec("return { frames: window.__watch.frames, lags: window.__watch.lags }");
      const clicked = seen.click || sent;
      // The export works before the dialog (a build that reads everything first) and after it.
      const working = [
        [clicked, shown],
        [accepted, complete],
      ];
      const file = cancel ? null : JSON.parse(readFileSync(target, "utf8"));
      // The same file but for the moment it was made.
      const stamp = (text) => text.replace(/"exportedAt": "[^"]*"/, '"exportedAt": ""');
      const same = cancel ? "-" : stamp(readFileSync(target, "utf8")) === stamp(readFileSync(plainFile, "utf8")) ? "yes" : "NO";
      row = {
        rows,
        label: cancel ? `${rows} cancel` : String(rows),
        cancel,
        call: seen.call[1] ? seen.call[1] - seen.call[0] : NaN,
        webPerSecond: { idle: idleWeb, during: (cpu.web / (shown - clicked + complete - accepted)) * 1000 },
        toDialog: shown - clicked,
        toProgress: seen.progress ? seen.progress - accepted : NaN,
        toFile: cancel ? NaN : complete - accepted,
        plain,
        same,
        toConfirm: seen.confirmed ? seen.confirmed - accepted : NaN,
        total: cancel ? NaN : shown - clicked + (complete - accepted),
        mb: cancel ? NaN : statSync(target).size / 1e6,
        counted: cancel ? "-" : `${file.conversations.reduce((n, c) => n + c.messages.length, 0)}/${file.memories.length}`,
        said: cancel ? "(dialog cancelled)" : seen.text,
        cpu,
        webGrew: grew(peak.web, before.web),
        webIdleGrew: grew(idlePeak, idleFrom.held),
        hostGrew: grew(peak.host, before.host),
        idle: frameFigures(frames, lags, [[clicked - IDLE_S * 1000, clicked]]),
        during: frameFigures(frames, lags, working),
        load: (load + loadavg()[0]) / 2,
      };
    });
    return row;
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const rows = [];
const stores = mkdtempSync(join(tmpdir(), "mavo-bench-stores-"));
try {
  for (const size of SIZES) {
    const store = join(stores, `seeded-${size}.db`);
    const seeding = Date.now();
    await writeSeededStore(vite, store, { memories: size, messages: size, now: NOW });
    console.log(`store of ${size} seeded in ${((Date.now() - seeding) / 1000).toFixed(1)} s`);
    for (let run = 0; run < RUNS; run++) rows.push(await measure(size, store));
    rows.push(await measure(size, store, true));
  }
} finally {
  await vite.close();
  rmSync(stores, { recursive: true, force: true });
}

const median = (values) => {
  const sorted = values.filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : NaN;
};
/** The median of each figure over the runs of one size. */
function medianRow(runs) {
  const pick = (get) => median(runs.map(get));
  const frames = (key) => ({
    fps: pick((r) => r[key].fps),
    p95: pick((r) => r[key].p95),
    max: pick((r) => r[key].max),
    lag: pick((r) => r[key].lag),
  });
  return {
    label: `${runs[0].rows} med`,
    call: pick((r) => r.call),
    webPerSecond: { idle: pick((r) => r.webPerSecond.idle), during: pick((r) => r.webPerSecond.during) },
    toDialog: pick((r) => r.toDialog),
    toProgress: pick((r) => r.toProgress),
    toFile: pick((r) => r.toFile),
    plain: pick((r) => r.plain),
    same: runs.every((r) => r.same === "yes") ? "yes" : "NO",
    toConfirm: pick((r) => r.toConfirm),
    total: pick((r) => r.total),
    mb: pick((r) => r.mb),
    counted: runs[0].counted,
    said: runs[0].said,
    cpu: { web: pick((r) => r.cpu.web), host: pick((r) => r.cpu.host) },
    webGrew: { rss: pick((r) => r.webGrew.rss), anon: pick((r) => r.webGrew.anon) },
    webIdleGrew: { rss: pick((r) => r.webIdleGrew.rss), anon: pick((r) => r.webIdleGrew.anon) },
    hostGrew: { rss: pick((r) => r.hostGrew.rss), anon: pick((r) => r.hostGrew.anon) },
    idle: frames("idle"),
    during: frames("during"),
    load: pick((r) => r.load),
  };
}
const printed = [];
for (const size of SIZES) {
  const runs = rows.filter((r) => r.rows === size && !r.cancel);
  printed.push(...runs, ...(runs.length > 1 ? [medianRow(runs)] : []), ...rows.filter((r) => r.rows === size && r.cancel));
}

const s = (ms) => (ms / 1000).toFixed(2).padStart(6);
console.log(`${binary}: messages and memories each; times in s from the click, or from the dialog answered (dialog->)`);
console.log(
  "rows            to dialog  dialog->progress  dialog->file  plain script  same file  dialog->said  click to file less dialog  host call   MB   messages/memories read back   load avg",
);
for (const r of printed) {
  console.log(
    `${r.label.padEnd(14)} ${s(r.toDialog)}   ${s(r.toProgress)}            ${s(r.toFile)}        ${s(r.plain)}       ${r.same.padStart(4)}     ${s(r.toConfirm)}       ${s(r.total)}` +
      `                ${s(r.call)}  ${r.mb.toFixed(1).padStart(5)}  ${r.counted.padStart(14)}  ${r.load.toFixed(1).padStart(16)}`,
  );
}
console.log("dialog->file: the user's Save (Enter in the dialog) to the file complete under its name; plain script: the same file written by a script from the same store");
console.log(`\nher frames in the companion page (same web process): over the ${IDLE_S} s before the click, and while the export worked`);
console.log("rows            frames/s before  during   frame gap p95 before  during   longest gap before  during   longest timer wait before  during");
const ms = (v) => `${v.toFixed(0).padStart(5)} ms`;
for (const r of printed) {
  console.log(
    `${r.label.padEnd(14)} ${r.idle.fps.toFixed(1).padStart(10)} ${r.during.fps.toFixed(1).padStart(8)}   ${ms(r.idle.p95).padStart(15)} ${ms(r.during.p95)}` +
      `   ${ms(r.idle.max).padStart(13)} ${ms(r.during.max)}   ${ms(r.idle.lag).padStart(19)} ${ms(r.during.lag)}`,
  );
}
console.log(
  "\nfrom the click to the file complete, less the dialog: CPU seconds spent (her drawing included); her web process's CPU a second" +
    " over the 5 s before the click and during; the most the processes' own (anonymous) memory and their RSS grew over what they" +
    ` held before (MiB; the host's RSS counts the database file it maps while reading it), and the web process's own memory over the ${IDLE_S} s` +
    " before the click; the confirmation",
);
for (const r of printed) {
  console.log(
    `${r.label.padEnd(14)} CPU web process ${s(r.cpu.web)}  host ${s(r.cpu.host)}   web process per s ${s(r.webPerSecond.idle)} before ${s(r.webPerSecond.during)} during` +
      `   own memory web process +${r.webGrew.anon.toFixed(0)}  host +${r.hostGrew.anon.toFixed(0)} (web process before +${r.webIdleGrew.anon.toFixed(0)})   RSS +${r.webGrew.rss.toFixed(0)}  +${r.hostGrew.rss.toFixed(0)}   "${r.said}"`,
  );
}
