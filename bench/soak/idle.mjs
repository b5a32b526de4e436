// An idle hour: she is started fresh (against the scripted Ollama peer),
// given a conversation first where asked (--turns=N typed turns, replies in
// other scripts as in run.mjs), and left alone on the desktop; every few
// minutes it prints how often the
// web process shed its caches under its memory limits (sheds.c, loaded into
// the app), the footprint WebKit holds against those limits, the CPU the web
// process and the host used, and her frames: drawn a second, the median gap
// between them and the longest. At the end the same over the whole run, with
// the gaps between the frames a shed fell between beside all gaps, and what
// malloc_trim itself took. Printed, never asserted.
// Usage (from the repository root, on a desktop session):
//   node bench/soak/idle.mjs build/mavo [minutes=60] [--every=5] [--turns=0]
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { children, comm } from "../support/proc.mjs";
import { cpuSeconds, footprintMiB, shedCounter } from "../support/sheds.mjs";
import { startOllamaPeer } from "../../tests/peers/model-peers.mjs";
import { SCRIPTS } from "../support/replies.mjs";
import { typeTurns } from "../support/typed-turns.mjs";
import { openQuickInput, seedCompanionSettings } from "../../tests/e2e/companion.e2e.mjs";
import { appFolders, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const args = process.argv.slice(2);
const [binaryArg, minutesArg] = args.filter((a) => !a.startsWith("--"));
const binary = resolve(binaryArg ?? "build/mavo");
const minutes = Number(minutesArg ?? 60);
const every = Number(args.find((a) => a.startsWith("--every="))?.slice(8) ?? 5);
const turns = Number(args.find((a) => a.startsWith("--turns="))?.slice(8) ?? 0);

// In the page: the wall-clock time of each frame the stage draws (its first
// draw call of a task), as performance.timeOrigin counts, from now on.
const FRAMES = `
  if (!window.__frameTimes) {
    window.__frameTimes = [];
    let open = false;
    for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype]) {
      for (const name of ["drawElements", "drawArrays", "drawElementsInstanced", "drawArraysInstanced"]) {
        const draw = proto[name];
        if (!draw) continue;
        proto[name] = function (...a) {
          if (!open) {
            open = true;
            window.__frameTimes.push(performance.timeOrigin + performance.now());
            queueMicrotask(() => (open = false));
          }
          return draw.apply(this, a);
        };
      }
    }
  }
  const from = arguments[0];
  return window.__frameTimes.slice(from);`;

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
const quantile = (v, q) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
const f1 = (v) => (v === null || v === undefined || !Number.isFinite(v) ? "-" : v.toFixed(1));

/** Gaps between consecutive frames, each with its end time. */
const gapsOf = (times) => times.slice(1).map((t, i) => ({ from: times[i], to: t, ms: t - times[i] }));

const { root, env } = appFolders("mavo-idle-");
const logDir = mkdtempSync(join(tmpdir(), "mavo-idle-sheds-"));
const counter = shedCounter(binary, join(logDir, "sheds"));
const peer = await startOllamaPeer({ port: 0, reply: SCRIPTS, delayMs: 2 });
try {
  seedCompanionSettings(env, peer.url);
  if (!counter.available) console.log("(bench/soak's shed counter is not built: sheds are not counted)");
  await withApp({ binary, env: { ...env, ...counter.env } }, async (d) => {
    await waitFor(() => d.exec("return !!document.querySelector('.avatar-stage.ready canvas')"), {
      what: "the character",
      timeout: 60000,
    });
    if (turns) {
      await openQuickInput(d);
      await d.cmd("POST", "/timeouts", { script: 1_800_000 });
      for (let done = 0; done < turns; done += 25) {
        const failed = await typeTurns(d, { first: done + 1, count: Math.min(25, turns - done), words: "Idle bench message" });
        if (failed) throw new Error(`the turns before the idle stopped: ${failed}`);
      }
      // Out of the quick input, as a user leaves her.
      await d.exec("document.activeElement?.blur(); return null");
    }
    const host = children(d.proc.pid).find((pid) => comm(pid) === "mavo");
    const web = children(host).find((pid) => comm(pid).startsWith("WebKitWebProces"));
    await d.exec(FRAMES, [0]);
    const frames = [];
    const started = Date.now();
    const start = { web: cpuSeconds(web), host: cpuSeconds(host), sheds: counter.sheds().length };
    let last = { ...start, at: started };
    console.log(`${binary}: idle ${minutes} min${turns ? ` after ${turns} typed turns` : ""}, a row every ${every} min; web pid ${web}`);
    console.log("minute   sheds   footprint MiB   web CPU %   host CPU %   frames/s   gap median ms   gap max ms   load");
    for (let minute = every; minute <= minutes; minute += every) {
      await sleep(Math.max(0, started + minute * 60_000 - Date.now()));
      // A web process that ends takes the session with it: what came before stands.
      const fresh = await d.exec(FRAMES, [frames.length]).catch((error) => {
        console.log(`stopped at minute ${minute}: ${String(error.message ?? error).split("\n")[0]}`);
        return null;
      });
      if (!fresh) break;
      const window = [frames.at(-1), ...fresh].filter((t) => t !== undefined);
      frames.push(...fresh);
      const now = { web: cpuSeconds(web), host: cpuSeconds(host), sheds: counter.sheds().length, at: Date.now() };
      const seconds = (now.at - last.at) / 1000;
      const gaps = gapsOf(window).map((g) => g.ms);
      console.log(
        `${String(minute).padStart(6)}   ${String(now.sheds - last.sheds).padStart(5)}   ${f1(footprintMiB(web)).padStart(13)}` +
          `   ${f1(((now.web - last.web) / seconds) * 100).padStart(9)}   ${f1(((now.host - last.host) / seconds) * 100).padStart(10)}` +
          `   ${f1(fresh.length / seconds).padStart(8)}   ${f1(median(gaps)).padStart(13)}   ${f1(Math.max(...gaps)).padStart(10)}` +
          `   ${loadavg()[0].toFixed(1)}`,
      );
      last = now;
    }
    const seconds = (last.at - started) / 1000;
    const sheds = counter.sheds().filter((s) => s.pid === web && s.at >= started);
    const gaps = gapsOf(frames);
    // The gap a shed fell into: the frame the shed held up is its end.
    const held = sheds.map((s) => gaps.find((g) => g.from <= s.at && s.at < g.to)).filter(Boolean);
    console.log(
      `over ${f1(seconds / 60)} min: ${sheds.length} sheds (${f1(sheds.length / (seconds / 60))} a minute);` +
        ` web CPU ${f1(((last.web - start.web) / seconds) * 100)} %, host ${f1(((last.host - start.host) / seconds) * 100)} % of a core;` +
        ` ${f1(frames.length / seconds)} frames a second`,
    );
    console.log(
      `frame gaps: median ${f1(median(gaps.map((g) => g.ms)))} ms, 99th percentile ${f1(quantile(gaps.map((g) => g.ms), 0.99))}, longest ${f1(Math.max(...gaps.map((g) => g.ms)))};` +
        ` the gaps a shed fell into (${held.length}): median ${f1(median(held.map((g) => g.ms)))} ms, longest ${f1(Math.max(...held.map((g) => g.ms)))}`,
    );
    if (sheds.length)
      console.log(
        `malloc_trim in a shed: median ${f1(median(sheds.map((s) => s.us)) / 1000)} ms (CPU ${f1(median(sheds.map((s) => s.cpuUs)) / 1000)} ms), longest ${f1(Math.max(...sheds.map((s) => s.us)) / 1000)} ms`,
      );
  });
} finally {
  await peer.close();
  rmSync(root, { recursive: true, force: true });
  rmSync(logDir, { recursive: true, force: true });
}
