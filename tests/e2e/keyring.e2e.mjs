// The system keyring on the real app, in a D-Bus session of the check's own
// with gnome-keyring running and its collection locked: asking whether a key
// is stored never prompts, a key read and a save wait on the unlock prompt
// without holding anything else up (another provider's status read among
// it), a dismissed prompt is said in a sentence, and the companion's start
// (reminders, chat) never waits on the keyring.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { openQuickInput, typeMessage } from "./companion.e2e.mjs";
import { nameOwned, startKeyring, startSessionBus } from "./support/session-bus.mjs";
import { callRaw, seedSettings, waitFor, withApp } from "./webdriver.mjs";

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const Database = createRequire(join(resolve(here, "../../frontend"), "package.json"))("better-sqlite3");
const NOTIFIER = "/usr/lib/notification-daemon/notification-daemon";
const LOCKED = "The system keyring is locked, so Mavo couldn't use the saved key. Unlock the keyring when asked, then try again.";
const NOT_SAVED = "The system keyring is locked, so the key was not saved. Unlock the keyring when asked, then try again.";
const NOT_SAVED_IN_TIME = "The system keyring isn't answering, so the key was not saved. Try again in a moment.";
const SCHEMA = { "xdg:schema": "app.mavo.companion", service: "app.mavo.companion" };

const dbFile = (env) => join(env.XDG_CONFIG_HOME, "app.mavo.companion", "mavo.db");

/** What a bus monitor printed for these matches, so far. */
function monitor(env, ...matches) {
  const proc = spawn("dbus-monitor", ["--session", ...matches], { env, stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  proc.stdout.on("data", (chunk) => (out += chunk));
  return { text: () => out, stop: () => proc.kill() };
}

/** The unlock prompt's window, if the prompter shows one. */
async function promptWindows(env) {
  const { stdout } = await run("wmctrl", ["-lx"], { env }).catch(() => ({ stdout: "" }));
  return stdout.split("\n").filter((line) => line.includes("gcr-prompter"));
}

/** Types the keyring's password into the unlock prompt that is up, as the user would. */
async function unlockAtPrompt(env, password) {
  const { stdout } = await run("xdotool", ["search", "--class", "gcr-prompter"], { env });
  const windows = stdout.split("\n").filter(Boolean);
  assert.ok(windows.length > 0, "no prompter window to type into");
  const window = windows[windows.length - 1];
  await run("xdotool", ["windowactivate", "--sync", window], { env }).catch(() => null);
  await run("xdotool", ["type", "--delay", "30", password], { env });
  await run("xdotool", ["key", "Return"], { env });
}

/** A host call started in the page; its answer is read with `answerOf`, as it may come after a script's own time limit. */
const startCall = (d, slot, name, body) =>
  d.exec(
    `const [slot, name, body] = arguments;
     window[slot] = null;
     fetch("ipc://localhost/" + name, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })
       .then(async (r) => (window[slot] = { status: r.status, text: await r.text() }), (e) => (window[slot] = { status: 0, text: String(e) }));
     return null;`,
    [slot, name, body],
  );
const answerOf = (d, slot, what, timeout) =>
  waitFor(() => d.exec("return window[arguments[0]]", [slot]), { what, timeout, interval: 250 });

/** One host call, timed inside the page. */
const ipcCall = (d, name, body) =>
  d.execAsync(
    `const [name, body, done] = arguments;
     fetch("ipc://localhost/" + name, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })
       .then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ status: 0, text: String(e) }));`,
    [name, body],
  );

async function addReminder(env, text, dueAt) {
  await waitFor(
    () => {
      if (!existsSync(dbFile(env))) return false;
      const db = new Database(dbFile(env), { readonly: true });
      try {
        // Migrated as far as the reminder's columns go.
        return db.prepare("SELECT name FROM pragma_table_info('reminders')").all().some((c) => c.name === "status");
      } finally {
        db.close();
      }
    },
    { what: "mavo.db with its reminders", timeout: 30000, interval: 50 },
  );
  const db = new Database(dbFile(env));
  try {
    db.prepare("INSERT INTO reminders (text, due_at, fired, created_at, status) VALUES (?, ?, 0, ?, 'pending')").run(text, dueAt, Date.now());
  } finally {
    db.close();
  }
}

function outputDir(ctx) {
  const out = join(dirname(ctx.binary), "e2e-output");
  mkdirSync(out, { recursive: true });
  return out;
}

export const tests = {
  async "a save left at the unlock prompt past its bound is answered, the prompt stays up, and the keyring goes on working"(ctx) {
    const bus = await startSessionBus(ctx.env);
    try {
      const keyring = await startKeyring(bus, ctx.root);
      const entry = { ...SCHEMA, account: "provider:openai" };
      const before = JSON.stringify({ key: "sk-before-0123456789", host: "api.openai.com" });
      await keyring.store({ ...entry, host: "api.openai.com" }, before);
      await keyring.lock();
      const prompts = monitor(bus.env, "interface='org.freedesktop.Secret.Prompt'");
      bus.own({ kill: () => prompts.stop() });
      seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
      await withApp({ ...ctx, env: bus.env }, async (d) => {
        // The save asks to unlock; nobody answers the prompt until the vault's bound has passed.
        await startCall(d, "__late", "secret_set", { provider: "openai", key: "sk-late-0123456789", baseUrl: null });
        await waitFor(() => promptWindows(bus.env).then((w) => w.length > 0), { what: "the prompter's window", timeout: 30000 });
        const late = await answerOf(d, "__late", "the save's answer at the vault's bound", 90000);
        assert.deepEqual(late, { status: 504, text: NOT_SAVED_IN_TIME });

        // The keyring lives on, its prompt still up for the user: nothing dismissed it.
        assert.equal(keyring.daemon.exitCode, null, "gnome-keyring-daemon ended");
        assert.equal(keyring.daemon.signalCode, null, "gnome-keyring-daemon was killed");
        assert.ok(await nameOwned(bus.env, "org.freedesktop.secrets"), "the Secret Service left the bus");
        assert.ok((await promptWindows(bus.env)).length > 0, "the unlock prompt went");
        assert.doesNotMatch(prompts.text(), /member=Dismiss/, "the prompt was dismissed");

        // The user unlocks at that prompt: the save given up writes nothing then.
        await unlockAtPrompt(bus.env, "mavo-test");
        await waitFor(async () => !(await keyring.locked()), { what: "the keyring unlocked at the prompt", timeout: 30000 });
        assert.equal(await keyring.lookup(entry), before, "the save given up wrote its key after all");

        // A later save is stored, and the keyring still runs.
        await startCall(d, "__later", "secret_set", { provider: "openai", key: "sk-later-0123456789", baseUrl: null });
        const later = await answerOf(d, "__later", "the later save's answer", 40000);
        assert.deepEqual(later, { status: 200, text: "null" });
        assert.deepEqual(JSON.parse(await keyring.lookup(entry)), { key: "sk-later-0123456789", host: "api.openai.com" });
        const status = await ipcCall(d, "secret_status", { provider: "openai" });
        assert.deepEqual(status, { status: 200, text: '"api.openai.com"' });
        assert.equal(keyring.daemon.exitCode, null, "gnome-keyring-daemon ended");
      });
    } finally {
      await bus.stop();
    }
  },

  async "a locked keyring is never asked just to tell a key is stored, and its prompt holds nothing up"(ctx) {
    const bus = await startSessionBus(ctx.env);
    const peer = await startOllamaPeer({ port: 0, reply: "Still here, keyring or not ✓" });
    try {
      const keyring = await startKeyring(bus, ctx.root);
      // A key saved with its host kept beside it, and one saved before that was done.
      const endpoint = new URL(peer.url);
      await keyring.store({ ...SCHEMA, account: "provider:openai-compatible", host: endpoint.hostname },
        JSON.stringify({ key: "sk-local-0123456789", host: endpoint.hostname }));
      await keyring.store({ ...SCHEMA, account: "provider:anthropic" }, JSON.stringify({ key: "sk-ant-0123456789", host: "api.anthropic.com" }));
      await keyring.lock();
      assert.ok(await keyring.locked());
      if (existsSync(NOTIFIER)) bus.own(spawn(NOTIFIER, ["--replace"], { env: bus.env, stdio: "ignore" }));
      const notes = monitor(bus.env, "interface='org.freedesktop.Notifications',member='Notify'");
      const prompts = monitor(bus.env, "interface='org.freedesktop.Secret.Prompt',member='Prompt'");
      const aliases = monitor(bus.env, "interface='org.freedesktop.Secret.Service',member='ReadAlias'");
      bus.own({ kill: () => (notes.stop(), prompts.stop(), aliases.stop()) });
      seedSettings(ctx.env, {
        onboardingComplete: true,
        ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: peer.url } } },
        voice: { ttsEnabled: false },
      });
      const startedAt = Date.now();
      await withApp({ ...ctx, env: bus.env }, async (d) => {
        await addReminder(ctx.env, "Water the plants", startedAt + 10000);
        await callRaw(d, "plugin:event|emit", { event: "mavo://data-changed", payload: "reminders" });

        // Whether a key is stored: told from what the keyring shows while locked, without a
        // prompt (and so, below, while one is open).
        const cases = [
          ["openai-compatible", JSON.stringify(endpoint.hostname)],
          ["anthropic", '"api.anthropic.com"'],
          ["openai", "null"],
        ];
        for (const [provider, answer] of cases) {
          const r = await ipcCall(d, "secret_status", { provider });
          assert.equal(r.status, 200, `${provider}: ${r.text}`);
          assert.equal(r.text, answer, provider);
        }
        assert.equal(prompts.text().match(/member=Prompt/g), null, "asking raised an unlock prompt");
        assert.ok(await keyring.locked(), "asking unlocked the keyring");

        // A keyed request reads the key: the prompt comes up, and the program answers meanwhile.
        await d.exec(
          `window.__stream = [];
           const ch = window.__MAVO__.channel((m) => window.__stream.push(m));
           fetch("ipc://localhost/http_stream", { method: "POST", headers: { "Content-Type": "application/json" },
             body: JSON.stringify({ req: { id: "keyed", provider: "openai-compatible", url: arguments[0], method: "GET", auth: true },
                                    onEvent: ch }) });
           return null;`,
          [new URL("/v1/models", peer.url).href],
        );
        await waitFor(() => /member=Prompt/.test(prompts.text()), { what: "the unlock prompt", timeout: 20000 });
        for (const [name, body, answer] of [
          ["plugin:app|version", {}],
          ["secret_status", { provider: "anthropic" }, '"api.anthropic.com"'],
          ["plugin:window|is_visible", { label: "companion" }],
        ]) {
          const r = await ipcCall(d, name, body);
          assert.equal(r.status, 200, `${name} while the prompt waits: ${r.text}`);
          if (answer !== undefined) assert.equal(r.text, answer, `${name} while the prompt waits`);
        }
        assert.deepEqual(await d.exec("return window.__stream"), [], "the keyed request went on before the keyring answered");
        const shown = await waitFor(() => promptWindows(bus.env).then((w) => w.length > 0), { what: "the prompter's window", timeout: 20000 });
        assert.ok(shown);

        // A save waits on the keyring behind the prompt (it reads the default collection, which is
        // locked); a status read of another provider is still answered meanwhile.
        await d.exec(
          `window.__save = null;
           fetch("ipc://localhost/secret_set", { method: "POST", headers: { "Content-Type": "application/json" },
             body: JSON.stringify({ provider: "openai-compatible", key: "sk-local-9876543210", baseUrl: arguments[0] }) })
             .then(async (r) => (window.__save = { status: r.status, text: await r.text() }));
           return null;`,
          [peer.url],
        );
        await waitFor(() => /member=ReadAlias/.test(aliases.text()), { what: "the save on the keyring", timeout: 20000 });
        const other = await ipcCall(d, "secret_status", { provider: "anthropic" });
        assert.equal(other.status, 200, `another provider's status while a save waits on the prompt: ${other.text}`);
        assert.equal(other.text, '"api.anthropic.com"');
        assert.equal(await d.exec("return window.__save"), null, "the save went on before the keyring answered");

        // Dismissed: the request and the save end with their sentences, never a hang.
        await waitFor(
          async () => {
            if ((await promptWindows(bus.env)).length > 0) await run("wmctrl", ["-x", "-c", "gcr-prompter.Gcr-prompter"], { env: bus.env }).catch(() => null);
            return (await d.exec("return window.__stream.length > 0 && window.__save !== null"));
          },
          { what: "the dismissed prompt's answers", timeout: 30000, interval: 500 },
        );
        assert.deepEqual(await d.exec("return window.__stream"), [{ type: "error", kind: "auth", message: LOCKED }]);
        assert.deepEqual(await d.exec("return window.__save"), { status: 423, text: NOT_SAVED });
        assert.equal(peer.requests.filter((r) => r.url === "/v1/models").length, 0, "the request was sent without its key");

        // The start went on: the reminder fires, and a typed turn is answered.
        await waitFor(
          () => d.exec("return document.querySelector('[aria-label=Reminder]')?.textContent ?? ''").then((t) => t.includes("Water the plants")),
          { what: "the reminder in the bubble", timeout: 40000 },
        );
        if (existsSync(NOTIFIER)) {
          await waitFor(() => notes.text().includes("Water the plants"), { what: "the reminder's notification", timeout: 20000 });
        } else {
          console.log("     notification-daemon is missing: the reminder's notification is not checked");
        }
        // Its bubble goes first, so that the reply can be read in the bubble.
        await d.exec("[...document.querySelectorAll('[aria-label=Reminder] button')].find((e) => e.textContent === 'Dismiss').click(); return null;");
        const input = await openQuickInput(d);
        await typeMessage(d, input, "Are you still there?");
        await waitFor(
          () => d.exec("return document.querySelector('[data-testid=bubble-text] .bubble-text')?.textContent ?? ''").then((t) => t === "Still here, keyring or not ✓"),
          { what: "the reply in the bubble", timeout: 30000 },
        );
        const shot = await d.cmd("GET", "/screenshot");
        writeFileSync(join(outputDir(ctx), "keyring-locked-reply.png"), Buffer.from(shot, "base64"));
      });
    } finally {
      await peer.close();
      await bus.stop();
    }
  },
};
