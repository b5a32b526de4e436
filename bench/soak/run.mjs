// Soak: N typed turns on the real app against the scripted Ollama peer, once
// with plain replies and once with replies in other scripts (accented Latin,
// Chinese, Japanese and Korean, an emoji; different characters every turn),
// each run a fresh start. Every 50 turns (--every=N) it prints, per process (the host, the
// web process, the network process): USS, USS alone (as it would be with no
// other WebKit program on the machine, support/alone.mjs, where page frames
// can be read) and anonymous memory; the WebGL objects the page holds (made
// less deleted since the first sample, counted by wrapping the WebGL calls);
// the DOM size of both pages; and whether the web process is still the one
// that started; and, where bench/soak's shed counter is built, how often the
// web process shed its caches under its memory limits since the sample
// before, the footprint WebKit holds against them and its CPU meanwhile.
// After the last turn the same once she has idled 2 minutes;
// at the end, the growth over the first sample's turns and per turn after
// them, and how far memory moved from turn 100 on (lowest to highest sample).
// Printed, never asserted.
// Usage (from the repository root, on a desktop session):
//   node bench/soak/run.mjs build/mavo [turns=200] [--plain | --scripts] [--every=50]
import { rmSync } from "node:fs";
import { loadavg } from "node:os";
import { join, resolve } from "node:path";
import { aloneUss } from "../support/alone.mjs";
import { children, comm, rollupKiB } from "../support/proc.mjs";
import { cpuSeconds, footprintMiB, shedCounter } from "../support/sheds.mjs";
import { PLAIN, SCRIPTS } from "../support/replies.mjs";
import { typeTurns } from "../support/typed-turns.mjs";
import { startOllamaPeer } from "../../tests/peers/model-peers.mjs";
import { openQuickInput, seedCompanionSettings, storedMessages } from "../../tests/e2e/companion.e2e.mjs";
import { appFolders, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const args = process.argv.slice(2);
const [binaryArg, turnsArg] = args.filter((a) => !a.startsWith("--"));
const binary = resolve(binaryArg ?? "build/mavo");
const turns = Number(turnsArg ?? 200);
const EVERY = Number(args.find((a) => a.startsWith("--every="))?.slice(8) ?? 50);
const IDLE_MS = 120_000;

const RUNS = [
  ["plain replies", PLAIN],
  ["replies in other scripts", SCRIPTS],
].filter(([name]) => !(args.includes("--plain") && name !== "plain replies") && !(args.includes("--scripts") && name === "plain replies"));

const KiB = (pid, field) => rollupKiB(pid, field) / 1024;

/** The app's processes under the driver: the host, then its web and network processes. */
function appTree(driverPid) {
  const host = children(driverPid).find((pid) => comm(pid) === "mavo");
  if (!host) return [];
  const pids = [host, ...children(host)].filter((pid) => pid === host || /^WebKit(Web|Network)Pr/.test(comm(pid)));
  const alone = aloneUss(pids);
  return pids
    .map((pid) => ({
      pid,
      name: pid === host ? "host" : comm(pid).startsWith("WebKitWebProces") ? "web" : "network",
      uss: KiB(pid, "Private_Clean") + KiB(pid, "Private_Dirty"),
      anon: KiB(pid, "Anonymous"),
      alone: alone?.get(pid) ?? null,
    }))
    .filter((p) => p.uss > 0); // ended meanwhile
}

// Runs in the page, once: counts the WebGL objects made and deleted from now
// on (textures, buffers, framebuffers, renderbuffers, programs, shaders,
// vertex arrays) and the drawing contexts asked for anew.
const COUNT_GL = `
  if (!window.__glCount) {
    const live = { contexts: 0 };
    const made = new WeakSet();
    const kinds = ["Texture", "Buffer", "Framebuffer", "Renderbuffer", "Program", "Shader", "VertexArray", "Query", "Sampler"];
    for (const proto of [window.WebGLRenderingContext?.prototype, window.WebGL2RenderingContext?.prototype]) {
      if (!proto) continue;
      for (const kind of kinds) {
        const create = proto["create" + kind], remove = proto["delete" + kind];
        if (!create || !remove) continue;
        live[kind] ??= 0;
        proto["create" + kind] = function (...a) {
          const o = create.apply(this, a);
          if (o) { made.add(o); live[kind]++; }
          return o;
        };
        proto["delete" + kind] = function (o, ...a) {
          if (o && made.has(o)) { made.delete(o); live[kind]--; }
          return remove.call(this, o, ...a);
        };
      }
    }
    const contexts = new WeakSet();
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (...a) {
      const c = getContext.apply(this, a);
      if (c && !contexts.has(c)) { contexts.add(c); live.contexts++; }
      return c;
    };
    window.__glCount = live;
  }
  return { ...window.__glCount, canvases: document.getElementsByTagName("canvas").length };`;

const f1 = (v) => (v === null || v === undefined ? "-" : v.toFixed(1));
const glText = (gl) =>
  Object.entries(gl)
    .filter(([k, v]) => k === "contexts" || k === "canvases" || v !== 0)
    .map(([k, v]) => `${k} ${v}`)
    .join(", ");

async function soak(label, reply) {
  const { root, env } = appFolders("mavo-soak-");
  // A port of its own: no other check needs to wait for this run.
  const peer = await startOllamaPeer({ port: 0, reply, delayMs: 2 });
  const counter = shedCounter(binary, join(root, "sheds"));
  const lines = [];
  let webPid = null;
  let ended = null;
  console.log(`== ${label}, ${turns} turns; MiB: USS, (USS alone), [anonymous]; GL objects the page made and still holds`);
  try {
    seedCompanionSettings(env, peer.url);
    await withApp({ binary, env: { ...env, ...counter.env } }, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.avatar-stage.ready canvas')"), {
        what: "the character",
        timeout: 60000,
      });
      const handles = await d.handles();
      const companion = await d.cmd("GET", "/window");
      const panel = handles.find((h) => h !== companion);
      const domSize = async () => {
        const own = await d.exec("return document.getElementsByTagName('*').length");
        if (!panel) return `${own}/-`;
        await d.switchTo(panel);
        const other = await d.exec("return document.getElementsByTagName('*').length");
        await d.switchTo(companion);
        return `${own}/${other}`;
      };
      await d.exec(COUNT_GL);
      await openQuickInput(d);
      let before = null; // the web process's sheds and CPU at the sample before
      const sheds = (web) => {
        if (!web || !counter.available) return "";
        const now = { sheds: counter.sheds().filter((s) => s.pid === web.pid).length, cpu: cpuSeconds(web.pid), at: Date.now() };
        const was = before?.pid === web.pid ? before : null;
        before = { ...now, pid: web.pid };
        if (!was) return `  footprint ${f1(footprintMiB(web.pid))}`;
        const spent = now.cpu - was.cpu;
        const share = (spent / ((now.at - was.at) / 1000)) * 100;
        return `  sheds ${now.sheds - was.sheds}  footprint ${f1(footprintMiB(web.pid))}  web CPU ${f1(spent)} s (${f1(share)} %)`;
      };
      const sample = async (turn, idleFor = 0) => {
        await sleep(idleFor || 1500); // timers of the last turn settle
        const tree = appTree(d.proc.pid);
        const web = tree.find((p) => p.name === "web");
        webPid ??= web?.pid ?? null;
        if (web?.pid !== webPid && ended === null) ended = turn;
        const gl = await d.exec(COUNT_GL);
        const dom = await domSize();
        if (!idleFor) lines.push({ turn, tree, gl });
        const cell = (p) => (p ? `${f1(p.uss)} (${f1(p.alone)}) [${f1(p.anon)}]` : "-");
        const sum = (key) => (tree.every((p) => p[key] !== null) ? tree.reduce((s, p) => s + p[key], 0) : null);
        const replies = storedMessages(env).filter((m) => m.role === "assistant").length;
        const when = idleFor ? `${idleFor / 1000} s idle after turn ${turn}` : `turn ${String(turn).padStart(4)}`;
        console.log(
          `${when} (${replies} replies)  host ${cell(tree.find((p) => p.name === "host"))}` +
            `  web ${cell(web)}  network ${cell(tree.find((p) => p.name === "network"))}` +
            `  all ${f1(sum("uss"))} (${f1(sum("alone"))}) [${f1(sum("anon"))}]${sheds(web)}  GL ${glText(gl)}  dom ${dom}` +
            `  web pid ${web?.pid ?? "-"}  load ${loadavg()[0].toFixed(1)}`,
        );
      };
      await sample(0);
      // The turns are typed from inside the page, a batch per call, so the
      // driver's own traffic stays out of what is measured.
      await d.cmd("POST", "/timeouts", { script: 1_800_000 });
      for (let done = 0; done < turns; done += EVERY) {
        const batch = Math.min(EVERY, turns - done);
        const failed = await typeTurns(d, { first: done + 1, count: batch, words: "Soak message" });
        if (failed) {
          console.log(`turns ${done + 1} to ${done + batch} stopped: ${failed}`);
          ended ??= done;
          break;
        }
        await sample(done + batch);
      }
      // What a collection and WebKit's own trimming give back once she idles.
      if (ended === null) await sample(lines.at(-1).turn, IDLE_MS);
      if (counter.available) {
        const all = counter.sheds().filter((s) => s.pid === webPid);
        const trims = all.map((s) => s.us / 1000).sort((a, b) => a - b);
        console.log(
          `the web process shed its caches ${all.length} times` +
            (trims.length ? ` (malloc_trim median ${f1(trims[Math.floor((trims.length - 1) / 2)])} ms, longest ${f1(trims.at(-1))})` : ""),
        );
      }
      const crashes = d.log().match(/web process[^\n]*(crashed|ended|terminated)[^\n]*/gi) ?? [];
      for (const line of crashes) console.log(`app log: ${line}`);
    });
  } finally {
    await peer.close();
    rmSync(root, { recursive: true, force: true });
  }
  console.log(
    ended === null
      ? `the web process (pid ${webPid}) lived through all ${lines.at(-1)?.turn ?? 0} turns`
      : `the web process (pid ${webPid}) ended by turn ${ended}`,
  );
  if (lines.length < 3) return;
  const pick = (l, name, key) => (name === "all" ? l.tree : l.tree.filter((p) => p.name === name)).reduce((s, p) => s + (p[key] ?? NaN), 0);
  const [start, warm, last] = [lines[0], lines[1], lines.at(-1)];
  const span = last.turn - warm.turn;
  for (const name of ["host", "web", "all"]) {
    const first = (key) => {
      const by = pick(warm, name, key) - pick(start, name, key);
      return `${by >= 0 ? "+" : ""}${f1(by)}`;
    };
    const per = (key) => (((pick(last, name, key) - pick(warm, name, key)) * 1024) / span).toFixed(0);
    console.log(
      `${name.padEnd(4)}: first ${warm.turn} turns ${first("uss")} MiB USS (alone ${first("alone")}, anonymous ${first("anon")});` +
        ` turns ${warm.turn} to ${last.turn}: ${per("uss")} KiB a turn USS (alone ${per("alone")}, anonymous ${per("anon")})`,
    );
  }
  const later = lines.filter((l) => l.turn >= 100);
  if (later.length > 1) {
    for (const [key, what] of [["anon", "anonymous"], ["alone", "USS alone"]]) {
      const values = later.map((l) => pick(l, "all", key));
      if (values.some((v) => Number.isNaN(v))) continue;
      const [low, high] = [Math.min(...values), Math.max(...values)];
      console.log(`all ${what} from turn ${later[0].turn} to ${last.turn}: ${f1(low)} to ${f1(high)} MiB, ${f1(high - low)} apart`);
    }
  }
  const glDelta = Object.keys(last.gl)
    .map((k) => `${k} ${last.gl[k] - (warm.gl[k] ?? 0) >= 0 ? "+" : ""}${last.gl[k] - (warm.gl[k] ?? 0)}`)
    .join(", ");
  console.log(`GL objects from turn ${warm.turn} to ${last.turn}: ${glDelta}`);
}

for (const [label, reply] of RUNS) await soak(label, reply);
