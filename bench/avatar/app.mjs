// The companion as users pay for it: the real app (WebKit, the machine's own
// GL) at each performance level with the character idle, the CPU of the whole
// web process that draws it (every thread, the GL driver's included) over a
// few seconds, per frame the stage rendered. Printed, never asserted.
//   node bench/avatar/app.mjs [path/to/mavo] [seconds]   (needs a display)
import { readFileSync, rmSync } from "node:fs";
import { children, comm } from "../support/proc.mjs";
import { resolve } from "node:path";
import { appFolders, callRaw, seedSettings, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/mavo");
const seconds = Number(process.argv[3] ?? 5);
const TICK_MS = 1000 / 100; // USER_HZ on Linux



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
          return draw.apply(this, args);
        };
      }
    }
  }
  return window.__frames.count;`;

const rows = [];
for (const level of ["battery", "balanced", "quality"]) {
  const { root, env } = appFolders("mavo-bench-");
  try {
    seedSettings(env, { onboardingComplete: true, voice: { ttsEnabled: false }, companion: { performance: level } });
    await withApp({ binary, env }, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.avatar-area canvas')"), {
        what: "the character",
        timeout: 20000,
      });
      await sleep(3000); // model loaded, shaders compiled
      const mavo = children(d.proc.pid).find((pid) => comm(pid) === "mavo");
      const web = children(mavo).filter((pid) => comm(pid).startsWith("WebKitWebProces"));
      const cpu = () => web.reduce((sum, pid) => sum + cpuMs(pid), 0);
      const framesBefore = await d.exec(COUNT_FRAMES);
      const cpuBefore = cpu();
      await sleep(seconds * 1000);
      const frames = (await d.exec(COUNT_FRAMES)) - framesBefore;
      const spent = cpu() - cpuBefore;
      // The same process with the companion hidden (the stage pauses): its cost without drawing.
      await callRaw(d, "plugin:window|hide", { label: "companion" });
      await sleep(1000);
      const hiddenBefore = cpu();
      await sleep(seconds * 1000);
      const hidden = (cpu() - hiddenBefore) / seconds;
      rows.push({ level, fps: frames / seconds, perSecond: spent / seconds, perFrame: frames > 0 ? spent / frames : NaN, hidden });
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

console.log(`the app, character idle, ${seconds} s a level; CPU of the web process (all threads) that draws it`);
console.log("level     drawn/s  CPU ms/s  CPU ms/frame  hidden CPU ms/s");
for (const r of rows) {
  console.log(
    `${r.level.padEnd(9)} ${r.fps.toFixed(1).padStart(7)} ${r.perSecond.toFixed(0).padStart(9)} ${r.perFrame.toFixed(2).padStart(13)} ${r.hidden.toFixed(0).padStart(16)}`,
  );
}
