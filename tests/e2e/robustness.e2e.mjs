// Robustness on the real app: every command and plugin operation fed deep,
// huge and malformed bodies; damaged settings.json and mavo.db files; starts
// under CPU load; SIGTERM, also early in a start; a page reload during a stream; a display without
// input shapes.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { cpus } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { openQuickInput, typeMessage } from "./companion.e2e.mjs";
import { startSessionBus } from "./support/session-bus.mjs";
import { START_TIMEOUT, callRaw, childPids, seedSettings, sleep, waitFor, withApp, withAttachedApp } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const COMMANDS = [
  "http_stream", "http_cancel", "secret_set", "secret_status", "secret_delete", "ollama_start", "launch_approved_app",
  "open_panel", "sync_tray", "set_click_through", "companion_drawn", "stt_status", "stt_unload", "stt_transcribe",
  "stt_download", "stt_cloud_transcribe", "tts_voices", "tts_warmup", "tts_synthesize", "tts_cancel", "web_fetch",
  "web_fetch_cancel", "open_web", "awareness_set", "capture_screen", "system_info", "process_memory", "fullscreen_busy",
  "system_gl_renderer", "data_export",
];

/** Every name a page can call: the commands, every granted plugin operation and a few refused ones. */
function callNames() {
  const grants = JSON.parse(readFileSync(resolve(here, "../../config/capabilities.json"), "utf8")).grants;
  const ops = Object.entries(grants).flatMap(([plugin, list]) => list.map((op) => `plugin:${plugin}|${op}`));
  return [...COMMANDS, ...ops, "plugin:fs|read_text_file", "plugin:nope|x", "no_such_command"];
}

// Operations that would really act on a well-formed body (open a dialog,
// start the program again, take the pointer): they get only the bodies that
// must be refused before anything runs.
const ONLY_REFUSED = new Set(["plugin:process|restart", "plugin:dialog|open", "plugin:dialog|save", "plugin:window|start_dragging"]);

function outputDir(ctx) {
  const out = join(dirname(ctx.binary), "e2e-output");
  mkdirSync(out, { recursive: true });
  return out;
}

async function screenshot(d, ctx, name) {
  const shot = await d.cmd("GET", "/screenshot");
  writeFileSync(join(outputDir(ctx), name), Buffer.from(shot, "base64"));
}

function appPid(d) {
  const [pid] = childPids(d.proc.pid);
  return pid;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    const state = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]?.[0];
    return state !== "Z";
  } catch {
    return false;
  }
}

function visible(d, label) {
  return callRaw(d, "plugin:window|is_visible", { label }).then((r) => JSON.parse(r.text));
}

/** Switches the session to the window whose page has that label. */
async function switchToPage(d, label) {
  for (const handle of await d.handles()) {
    await d.switchTo(handle);
    const found = await d.exec("return window.__MAVO__ ? window.__MAVO__.label : null").catch(() => null);
    if (found === label) return;
  }
  throw new Error(`no ${label} page`);
}

/** Keeps every core but one busy until stopped. */
function cpuLoad() {
  const workers = [];
  for (let i = 0; i < Math.max(1, cpus().length); i++)
    workers.push(new Worker("const end = Date.now() + 120000; while (Date.now() < end) {}", { eval: true }));
  return () => Promise.all(workers.map((w) => w.terminate()));
}

/**
 * "loading" while the host's libraries are mapped and its handler for SIGTERM
 * is not set yet (what a request met then used to end by the signal),
 * "handled" once it is; false before either.
 */
function startState(pid) {
  try {
    const caught = BigInt(`0x${readFileSync(`/proc/${pid}/status`, "utf8").match(/^SigCgt:\s*([0-9a-f]+)/m)[1]}`);
    if (caught & (1n << 14n)) return "handled";
    return readFileSync(`/proc/${pid}/maps`, "utf8").includes("libwebkit2gtk") ? "loading" : false;
  } catch {
    return false;
  }
}

/**
 * Where a start is as its process shows it: "not yet" before the launcher's
 * first instruction (nothing held), "launcher" once it holds the requests to
 * end, "host loading" once it is the host and they are still held, "handled"
 * once the host's handler is set; "gone" once it has ended.
 */
function runState(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    const mask = (name) => BigInt(`0x${status.match(new RegExp(`^${name}:\\s*([0-9a-f]+)`, "m"))[1]}`);
    const term = 1n << 14n;
    if (mask("SigCgt") & term) return "handled";
    if (!(mask("SigBlk") & term)) return "not yet";
    return readlinkSync(`/proc/${pid}/exe`).includes("/libexec/") ? "host loading" : "launcher";
  } catch {
    return "gone";
  }
}

const settingsFile = (env) => join(env.XDG_DATA_HOME, "app.mavo.companion", "settings.json");
const databaseFile = (env) => join(env.XDG_CONFIG_HOME, "app.mavo.companion", "mavo.db");
const storedSettings = (env) => JSON.parse(readFileSync(settingsFile(env), "utf8")).settings;

export const tests = {
  async "every command and plugin operation outlives deep, huge and malformed bodies"(ctx) {
    await withApp(ctx, async (d) => {
      const pid = appPid(d);
      await d.cmd("POST", "/timeouts", { script: 300000 });
      const names = callNames();
      const results = [];
      for (let i = 0; i < names.length; i += 25) {
        const batch = names.slice(i, i + 25).map((name) => [name, ONLY_REFUSED.has(name)]);
        const got = await d.execAsync(
          `const [batch, done] = arguments;
           const deep = "[".repeat(70000) + "]".repeat(70000);
           const huge = "x".repeat(100000);
           const keys = ["shortcut", "path", "url", "title", "key", "event", "query", "db", "label", "text", "id",
                         "model", "route", "provider", "code", "rid", "value", "handler", "req", "onEvent", "paused",
                         "enabled", "width", "height", "x", "y", "defaultPath", "filters", "contents", "generation"];
           const each = (v) => JSON.stringify(Object.fromEntries(keys.map((k) => [k, v])));
           const bodies = {
             deep: [deep, "application/json"],
             "deep in an object": ['{"value":' + deep + ',"shortcut":' + deep + "}", "application/json"],
             "not JSON": ['{"a":', "application/json"],
             "bad bytes": [new Uint8Array([0xff, 0xfe, 0x00, 0x7b, 0xc3]), "application/json"],
             "raw bytes": [new Uint8Array(1 << 20).fill(7), "application/octet-stream"],
             huge: [each(huge), "application/json"],
             "wrong types": [each(true), "application/json"],
             "wrong nested types": [each({ nested: [1, "two", null] }), "application/json"],
           };
           const refusedOnly = ["deep", "deep in an object", "not JSON", "bad bytes"];
           const call = async (name, body, type) => {
             try {
               const r = await fetch("ipc://localhost/" + encodeURIComponent(name), {
                 method: "POST", headers: { "Content-Type": type }, body });
               const text = await r.text();
               return { status: r.status, length: text.length, head: text.slice(0, 120) };
             } catch (e) {
               return { status: 0, length: 0, head: String(e) };
             }
           };
           (async () => {
             const out = [];
             for (const [name, only] of batch) {
               for (const [kind, [body, type]] of Object.entries(bodies)) {
                 if (only && !refusedOnly.includes(kind)) continue;
                 const r = await call(name, body, type);
                 const ping = await call("plugin:app|version", "{}", "application/json");
                 out.push({ name, kind, ...r, answering: ping.status === 200 });
               }
             }
             return out;
           })().then(done, (e) => done([{ name: "script", kind: String(e), status: 0, length: 0, answering: false }]));`,
          [batch],
        );
        results.push(...got);
        assert.ok(alive(pid), `the app ended during ${batch.map((b) => b[0]).join(", ")}`);
      }
      const dead = results.filter((r) => r.status === 0 || !r.answering);
      assert.deepEqual(dead, [], "calls after which the host did not answer");
      // A few answers are long by nature (the installed voices, a screenshot); every other one is a short sentence.
      const longByNature = new Set(["tts_voices", "capture_screen"]);
      const long = results.filter((r) => r.length > 300 && !(longByNature.has(r.name) && r.status === 200));
      assert.deepEqual(long, [], "answers longer than a few hundred characters");
      // A name that is no command is answered before its body is read.
      const deep = results.filter((r) => r.kind.startsWith("deep") && r.status !== 400 && !(r.name === "no_such_command" && r.status === 404));
      assert.deepEqual(deep, [], "deep bodies not refused as argument errors");
      const inside = results.filter((r) => r.kind.includes("types") && r.status === 500);
      assert.deepEqual(inside, [], "wrong-typed arguments answered as failures inside Mavo");
      assert.ok(results.length > 1000, `only ${results.length} calls were made`);
      assert.ok(alive(pid));
    });
  },

  async "a damaged settings.json is kept, the panel says so, and the next start is normal"(ctx) {
    const folder = dirname(settingsFile(ctx.env));
    mkdirSync(folder, { recursive: true });
    const keptFiles = () => readdirSync(folder).filter((f) => f.startsWith("settings.json.damaged-"));
    const forms = [
      ["cut short", '{"settings": {"onboardingComplete": true, "personality": {"name": "Ma'],
      // Valid JSON that Mavo never wrote: read as it is, it would open the setup wizard without a word.
      ["of the wrong kinds", '{"settings": {"version": "two", "onboardingComplete": "yes"}}'],
    ];
    for (const [what, damaged] of forms) {
      for (const f of keptFiles()) rmSync(join(folder, f));
      writeFileSync(settingsFile(ctx.env), damaged);
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "panel"), { what: `${what}: the panel, the first window of a fresh start`, timeout: 15000 });
        await switchToPage(d, "panel");
        const notice = await waitFor(
          () => d.exec("return document.querySelector('[data-testid=startup-notice]')?.textContent ?? ''"),
          { what: `${what}: the notice in the panel` },
        );
        const kept = keptFiles();
        assert.equal(kept.length, 1, `${what}: the damaged file is kept beside the new one`);
        const keptPath = join(folder, kept[0]);
        assert.equal(readFileSync(keptPath, "utf8"), damaged, what);
        assert.match(notice, /settings file was damaged, so Mavo started with its default settings/, what);
        assert.ok(notice.includes(keptPath), notice);
        await screenshot(d, ctx, `damaged-settings-panel-${what.replaceAll(" ", "-")}.png`);
        // The companion page started on defaults and runs: it answers.
        assert.equal((await callRaw(d, "plugin:app|name")).text, '"Mavo"', what);
      });
    }
    // The next start reads the file the last one saved, and says nothing.
    seedSettings(ctx.env, { onboardingComplete: true });
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion on a normal start", timeout: 15000 });
      await sleep(500);
      assert.equal(await visible(d, "panel"), false);
      assert.equal(keptFiles().length, 1, "nothing else was set aside");
      assert.equal(await d.exec("return window.__MAVO__.notices.length"), 0);
    });
  },

  async "a damaged mavo.db is kept as it is, and the companion and the panel keep saying nothing is being saved"(ctx) {
    const cases = [
      ["random bytes", (f) => writeFileSync(f, Buffer.from(Array.from({ length: 8192 }, (_, i) => (i * 131 + 7) % 256)))],
      ["a folder", (f) => mkdirSync(join(f, "inside"), { recursive: true })],
    ];
    const bus = await startSessionBus(ctx.env);
    const peer = await startOllamaPeer({ port: 0, reply: "Nice to meet you ✓" });
    try {
      for (const [what, damage] of cases) {
        seedSettings(ctx.env, {
          onboardingComplete: true,
          ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: peer.url } } },
          voice: { ttsEnabled: false },
        });
        const file = databaseFile(ctx.env);
        mkdirSync(dirname(file), { recursive: true });
        damage(file);
        const before = statSync(file).isDirectory() ? "folder" : createHash("sha256").update(readFileSync(file)).digest("hex");
        await withApp({ ...ctx, env: bus.env }, async (d) => {
          await waitFor(() => visible(d, "companion"), { what: "the companion", timeout: 15000 });
          const notice = await waitFor(
            () => d.exec("return document.querySelector('.bubble-notice')?.textContent ?? ''"),
            { what: `the notice for ${what}`, timeout: 15000 },
          );
          assert.match(notice, /can't save conversations or memories right now: its database mavo\.db couldn't be opened \(.+\)/);
          await screenshot(d, ctx, `damaged-database-${what.replace(/ /g, "-")}.png`);
          if (what !== "random bytes") return;
          // The bubble goes; the badge stays.
          await waitFor(() => d.exec("return !document.querySelector('.bubble-notice')"), { what: "the bubble to go", timeout: 20000 });
          const badge = () => d.exec("return document.querySelector('.status-badge.warn')?.textContent ?? ''");
          assert.equal(await badge(), "⚠ Not saving · database unavailable");
          // A turn is answered, and says it was not saved.
          const input = await openQuickInput(d);
          await typeMessage(d, input, "Hello there, Mavo");
          await waitFor(
            () => d.exec("return document.querySelector('.bubble-notice')?.textContent ?? ''").then((t) => t.includes("This turn wasn't saved: Mavo's database is unavailable.")),
            { what: "the unsaved turn's notice", timeout: 20000 },
          );
          assert.equal(await badge(), "⚠ Not saving · database unavailable");
          await screenshot(d, ctx, "damaged-database-badge.png");
          // The panel's chat and memory pages say it at their top.
          for (const route of ["chat", "memory"]) {
            await switchToPage(d, "companion");
            await callRaw(d, "open_panel", { route });
            await switchToPage(d, "panel");
            const line = await waitFor(
              () => d.exec("return document.querySelector('[data-testid=database-problem]')?.textContent ?? ''"),
              { what: `the line atop the ${route} page`, timeout: 15000 },
            );
            assert.match(line, /^Mavo can't save conversations or memories right now: its database mavo\.db couldn't be opened \(.+\)\. The file was left as it is\.$/);
            await screenshot(d, ctx, `damaged-database-panel-${route}.png`);
          }
        });
        const after = statSync(file).isDirectory() ? "folder" : createHash("sha256").update(readFileSync(file)).digest("hex");
        assert.equal(after, before, `${what}: the file is left as it is`);
        execFileSync("rm", ["-rf", file]);
      }
    } finally {
      await peer.close();
      await bus.stop();
    }
  },

  async "starts under CPU load keep the stored position, and SIGTERM ends each with code 0"(ctx) {
    const position = { x: 612, y: 244 };
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false }, companion: { position } });
    const stop = cpuLoad();
    try {
      for (let start = 0; start < 4; start++) {
        // Mavo started by the check itself, so that how it ended can be seen.
        await withAttachedApp(ctx, async (d, { app, ended }) => {
          await waitFor(() => visible(d, "companion"), { what: "the companion under load", timeout: START_TIMEOUT });
          // Long enough for a move to be stored (400 ms after it), under load.
          await sleep(1500);
          const at = JSON.parse((await callRaw(d, "plugin:window|outer_position", { label: "companion" })).text);
          assert.deepEqual(at, position, `start ${start}: the window is where it was stored`);
          const sent = Date.now();
          app.kill("SIGTERM");
          const end = await Promise.race([ended, sleep(START_TIMEOUT).then(() => "still running")]);
          assert.deepEqual(end, { code: 0, signal: null }, `start ${start}: how Mavo ended after SIGTERM`);
          console.log(`     start ${start}: ended ${Date.now() - sent} ms after SIGTERM`);
        });
        assert.deepEqual(storedSettings(ctx.env).companion.position, position, `start ${start}: the stored position`);
      }
    } finally {
      await stop();
    }
  },

  async "SIGTERM while Mavo starts is the same orderly quit with code 0"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    // The request is sent at several points of the start: while the host's
    // libraries are still being loaded, before any code of Mavo's own has
    // run; then from the instance socket on (the start's first trace on disk);
    // the last once both windows exist.
    const socket = join(ctx.env.XDG_RUNTIME_DIR, "app.mavo.companion.sock");
    for (const after of ["loading", 0, 30, 100, 300, "windows"]) {
      rmSync(socket, { force: true });
      const app = spawn(ctx.binary, [], { env: { ...ctx.env, MAVO_STARTUP_TRACE: "1" }, stdio: ["ignore", "ignore", "pipe"] });
      let log = "";
      app.stderr.on("data", (d) => (log += d));
      const ended = new Promise((r) => app.once("exit", (code, signal) => r({ code, signal })));
      try {
        if (after === "windows") {
          await waitFor(() => log.includes("windows created"), { what: "both windows", timeout: START_TIMEOUT, interval: 10 });
        } else if (after === "loading") {
          // Before any code of Mavo's own has run: the host's libraries are still being loaded.
          const state = await waitFor(() => startState(app.pid), { what: "the host loading", timeout: START_TIMEOUT, interval: 1 });
          if (state !== "loading") console.log("     the host had set its handler before it was seen loading");
        } else {
          await waitFor(() => existsSync(socket), { what: "the instance socket", timeout: START_TIMEOUT, interval: 2 });
          if (after > 0) await sleep(after);
        }
        app.kill("SIGTERM");
        const end = await Promise.race([ended, sleep(START_TIMEOUT).then(() => "still running")]);
        assert.deepEqual(end, { code: 0, signal: null }, `SIGTERM at ${after} of the start\n${log}`);
      } finally {
        app.kill("SIGKILL");
      }
    }
  },

  async "SIGTERM at a random point of the first second of a start, 20 starts: each ends with code 0"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    const socket = join(ctx.env.XDG_RUNTIME_DIR, "app.mavo.companion.sock");
    const where = {};
    for (let run = 0; run < 20; run++) {
      rmSync(socket, { force: true });
      const app = spawn(ctx.binary, [], { env: { ...ctx.env, MAVO_STARTUP_TRACE: "1" }, stdio: ["ignore", "ignore", "pipe"] });
      let log = "";
      app.stderr.on("data", (d) => (log += d));
      const ended = new Promise((r) => app.once("exit", (code, signal) => r({ code, signal })));
      try {
        // From its first instruction on: a request that comes before that
        // meets no program at all, and only whoever starts it could hold it.
        await waitFor(() => runState(app.pid) !== "not yet", { what: "the launcher's first instruction", timeout: START_TIMEOUT, interval: 1 });
        const after = Math.floor(Math.random() * 1000);
        if (after > 0) await sleep(after);
        const at = runState(app.pid);
        where[at] = (where[at] ?? 0) + 1;
        app.kill("SIGTERM");
        const end = await Promise.race([ended, sleep(START_TIMEOUT).then(() => "still running")]);
        assert.deepEqual(end, { code: 0, signal: null }, `SIGTERM ${after} ms into start ${run} (${at})\n${log}`);
      } finally {
        app.kill("SIGKILL");
      }
    }
    console.log(`     where the requests met the start: ${JSON.stringify(where)}`);
  },

  async "a stream of the page before a reload never reaches the reloaded page"(ctx) {
    // A peer that drips a reply for a few seconds.
    const server = createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "text/plain" });
      let n = 0;
      const timer = setInterval(() => {
        res.write(`piece ${n++}\n`);
        if (n === 40) clearInterval(timer), res.end();
      }, 50);
      req.on("close", () => clearInterval(timer));
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    const url = `http://127.0.0.1:${server.address().port}/drip`;
    try {
      await withApp(ctx, async (d) => {
        // The page's own start-up opens channels too, and how many depends on
        // timing; both pages therefore skip to the same high number.
        const slot = 200;
        const upTo = `const upTo = (n, fn) => { let ref;
           do ref = window.__MAVO__.channel(fn); while (Number(ref.split(":").pop()) < n);
           return ref; };`;
        const oldRef = await d.exec(
          `${upTo}
           const ch = upTo(arguments[1], () => {});
           fetch("ipc://localhost/http_stream", { method: "POST", headers: { "Content-Type": "application/json" },
             body: JSON.stringify({ req: { id: "old", provider: "ollama", url: arguments[0], method: "GET" }, onEvent: ch }) });
           return ch;`,
          [url, slot],
        );
        assert.match(oldRef, new RegExp(`^__CHANNEL__:[a-z0-9]+:${slot}$`));
        await sleep(300);
        await d.cmd("POST", "/refresh", {});
        await waitFor(() => d.exec("return document.readyState === 'complete' && !!window.__MAVO__"), { what: "the reload" });
        // The reloaded page's channel has the same number as the old stream's.
        const seen = await d.execAsync(
          `${upTo}
           const done = arguments[1];
           const got = [];
           const ref = upTo(arguments[0], (m) => got.push(m));
           setTimeout(() => done({ ref, got }), 1500);`,
          [slot],
        );
        assert.match(seen.ref, new RegExp(`^__CHANNEL__:[a-z0-9]+:${slot}$`));
        assert.notEqual(seen.ref, oldRef);
        assert.deepEqual(seen.got, [], "messages of the old page's stream reached the new page");
      });
    } finally {
      server.close();
    }
  },

  async "click-through says so on a display without input shapes"(ctx) {
    // The X server here always has SHAPE, so the app is started with the
    // extension's query answering "absent", as a server without it answers.
    const lib = join(ctx.root, "no-input-shapes.so");
    execFileSync("cc", ["-shared", "-fPIC", "-o", lib, join(here, "support", "no-input-shapes.c")]);
    await withApp({ ...ctx, env: { ...ctx.env, LD_PRELOAD: lib } }, async (d) => {
      const r = await callRaw(d, "set_click_through", { enabled: true });
      assert.deepEqual(r, { status: 500, text: "Click-through needs input shapes, which this display doesn't support." });
    });
    await withApp(ctx, async (d) => {
      assert.deepEqual(await callRaw(d, "set_click_through", { enabled: true }), { status: 200, text: "null" });
    });
  },
};


