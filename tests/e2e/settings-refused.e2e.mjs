// A settings change the host cannot save, in the real panel: settings.json is
// made impossible to replace, or its folder read-only, a switch is flipped,
// and the page shows the saved value again with one line that says why (the
// cause and the folder), which the diagnostics keep; the line floats, so
// nothing on the page moves when it comes or goes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, rmdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { callRaw, panelView, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const appFolder = (env) => join(env.XDG_DATA_HOME, "app.mavo.companion");
const LINE = (env) =>
  "Your change wasn't saved: The file settings.json could not be saved because a folder of that name is in its place in " +
  `${appFolder(env)}. Move that folder away, then try again.`;
// Lazy pages and a shared machine: generous, bounded waits.
const WAIT = { timeout: 30000 };

const settingsFile = (env) => join(env.XDG_DATA_HOME, "app.mavo.companion", "settings.json");

const alwaysOnTop = (d) =>
  d.exec(
    `const t = [...document.querySelectorAll("label.toggle")].find((l) => l.querySelector("strong")?.textContent === "Always on top");
     const input = t?.querySelector("input");
     return input ? input.checked : null;`,
  );
const flipAlwaysOnTop = (d) =>
  d.exec(
    `const t = [...document.querySelectorAll("label.toggle")].find((l) => l.querySelector("strong")?.textContent === "Always on top");
     t.querySelector("input").click(); return null;`,
  );
const line = (d) => d.exec("return document.querySelector('.settings-not-saved')?.textContent ?? null");
// Where the switch is on the page: the same before, while and after the line shows.
const switchTop = (d) =>
  d.exec(
    `const t = [...document.querySelectorAll("label.toggle")].find((l) => l.querySelector("strong")?.textContent === "Always on top");
     return t ? Math.round(t.getBoundingClientRect().top) : null;`,
  );

/**
 * The app's data folder made read-only while the app runs, its web view data
 * left writable: as root (whom permissions do not stop) a read-only bind
 * mount over it, otherwise its write permission taken away. Returns the
 * sentence the host gives for it and the way back.
 */
function readOnlyFolder(env) {
  const folder = appFolder(env);
  const webview = join(folder, "webview");
  const head = "Your change wasn't saved: The file settings.json could not be saved because ";
  if (process.getuid?.() === 0) {
    execFileSync("mount", ["--bind", folder, folder]);
    execFileSync("mount", ["-o", "remount,bind,ro", folder, folder]);
    execFileSync("mount", ["--bind", webview, webview]);
    return {
      line: `${head}the folder ${folder} is on a read-only file system. Make it writable, then try again.`,
      undo: () => {
        execFileSync("umount", [webview]);
        execFileSync("umount", [folder]);
      },
    };
  }
  chmodSync(folder, 0o555);
  return {
    line: `${head}Mavo may not write in the folder ${folder} (permission denied). Give your user write permission on it, then try again.`,
    undo: () => chmodSync(folder, 0o755),
  };
}

// The text field under a label, marked so that WebDriver can type into it.
async function fieldLabelled(d, label) {
  await waitFor(
    () =>
      d.exec(
        `const l = [...document.querySelectorAll("label")].find((x) => x.textContent === arguments[0]);
         const input = l && document.getElementById(l.htmlFor);
         if (input) input.dataset.e2e = "typed";
         return !!input;`,
        [label],
      ),
    { what: `the field ${label}`, ...WAIT },
  );
  return Object.values(await d.cmd("POST", "/element", { using: "css selector", value: "input[data-e2e='typed']" }))[0];
}
const typedValue = (d) => d.exec("return document.querySelector(\"input[data-e2e='typed']\")?.value ?? null");

/** settings.json replaced by a folder, so that the store's rename onto it fails; returns the way back. */
function refuseSaves(env) {
  const file = settingsFile(env);
  const saved = readFileSync(file, "utf8");
  rmSync(file);
  mkdirSync(file);
  return () => {
    rmdirSync(file);
    writeFileSync(file, saved);
  };
}

export const tests = {
  async "a write into a read-only folder says so with the folder, and the page stays where it is"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    await withApp(ctx, async (d) => {
      await callRaw(d, "open_panel", { route: "appearance" });
      await panelView(d, WAIT);
      await waitFor(async () => (await alwaysOnTop(d)) === true, { what: "the appearance page", ...WAIT });
      const top = await switchTop(d);

      const readOnly = readOnlyFolder(ctx.env);
      try {
        await flipAlwaysOnTop(d);
        await waitFor(async () => (await line(d)) === readOnly.line, { what: "the line saying why", ...WAIT });
        await waitFor(async () => (await alwaysOnTop(d)) === true, { what: "the switch back at the saved value", ...WAIT });
        assert.equal(await switchTop(d), top, "the switch moved when the line came");
        const out = join(dirname(ctx.binary), "e2e-output");
        mkdirSync(out, { recursive: true });
        writeFileSync(join(out, "settings-read-only.png"), Buffer.from(await d.cmd("GET", "/screenshot"), "base64"));
      } finally {
        readOnly.undo();
      }

      // Writable again: the next change is saved, the line goes, and the switch is where it was.
      await flipAlwaysOnTop(d);
      await waitFor(async () => (await line(d)) === null, { what: "the line to go", ...WAIT });
      assert.equal(await alwaysOnTop(d), false);
      assert.equal(await switchTop(d), top, "the switch moved when the line went");
    });
  },

  async "a refused settings write shows the saved value again and one line that says why"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    await withApp(ctx, async (d) => {
      await callRaw(d, "open_panel", { route: "appearance" });
      await panelView(d, WAIT);
      await waitFor(async () => (await alwaysOnTop(d)) === true, { what: "the appearance page", ...WAIT });

      // A folder where the file goes: the store's rename onto it fails, whoever runs the test.
      const file = settingsFile(ctx.env);
      const allowSaves = refuseSaves(ctx.env);
      await flipAlwaysOnTop(d);
      await waitFor(async () => (await line(d)) === LINE(ctx.env), { what: "the line saying the change was not saved", ...WAIT });
      await waitFor(async () => (await alwaysOnTop(d)) === true, { what: "the switch back at the saved value", ...WAIT });
      const diagnostics = await d.exec("return JSON.parse(localStorage.getItem('mavo.diagnostics') ?? '[]')");
      assert.ok(
        diagnostics.some((e) => e.source === "settings" && e.message === LINE(ctx.env)),
        `diagnostics: ${JSON.stringify(diagnostics)}`,
      );
      const out = join(dirname(ctx.binary), "e2e-output");
      mkdirSync(out, { recursive: true });
      writeFileSync(join(out, "settings-refused.png"), Buffer.from(await d.cmd("GET", "/screenshot"), "base64"));

      // Writable again: the next change is saved and the line goes.
      allowSaves();
      await sleep(100);
      await flipAlwaysOnTop(d);
      await waitFor(async () => (await line(d)) === null, { what: "the line to go", ...WAIT });
      await waitFor(
        () => {
          try {
            return JSON.parse(readFileSync(file, "utf8")).settings.companion.alwaysOnTop === false;
          } catch {
            return false;
          }
        },
        { what: "the change stored", ...WAIT },
      );
      assert.equal(await alwaysOnTop(d), false);
    });
  },

  async "a refused write of a typed text shows the saved text again"(ctx) {
    // The endpoint is stored when the connection is tested; until then the field keeps what is typed.
    const STORED = "http://127.0.0.1:1234/v1";
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false }, ai: { provider: "openai-compatible" } });
    await withApp(ctx, async (d) => {
      await callRaw(d, "open_panel", { route: "ai" });
      await panelView(d, WAIT);
      // Asked again from the page: a route sent while the panel's page still loads may not reach it.
      await d.exec("location.hash = 'ai'; return null");
      const field = await fieldLabelled(d, "Endpoint URL");
      assert.equal(await typedValue(d), STORED);
      const allowSaves = refuseSaves(ctx.env);
      await d.exec("const i = document.querySelector(\"input[data-e2e='typed']\"); i.focus(); i.select(); return null");
      await d.cmd("POST", `/element/${field}/value`, { text: "http://127.0.0.1:1235/v1" });
      await d.exec(
        "[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Test connection')).click(); return null",
      );
      await waitFor(async () => (await line(d)) === LINE(ctx.env), { what: "the line saying the change was not saved", ...WAIT });
      await waitFor(async () => (await typedValue(d)) === STORED, { what: "the field back at the saved endpoint", ...WAIT });
      allowSaves();
    });
  },
};
