// The tray end to end, driven as a tray host would drive it over the session
// bus. The test session runs no StatusNotifierWatcher, so nothing registers
// the item; Mavo still exports it under the bus name
// "org.kde.StatusNotifierItem-<pid>-1", with the item at /StatusNotifierItem
// and its menu (com.canonical.dbusmenu) at /MenuBar, and the test calls it there.
// Where only an XEmbed tray runs (trayer, as on the panels of icewm, fluxbox,
// jwm or i3bar), her icon sits in it and is clicked as a person would.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { decodePng } from "./support/png.mjs";
import { companionAt, dragCompanion, hasXdotool } from "./support/pointer.mjs";
import { startSessionBus } from "./support/session-bus.mjs";
import { visibleMenu } from "./support/tray-item.mjs";
import { callRaw, childPids, seedSettings, sleep, START_TIMEOUT, waitFor, withApp, withAttachedApp, WAIT_TIMEOUT } from "./webdriver.mjs";

const run = promisify(execFile);

const visible = (d, label) => callRaw(d, "plugin:window|is_visible", { label }).then((r) => JSON.parse(r.text));

// Arguments follow "--" so that a negative number is not read as an option.
async function gdbus(env, dest, path, method, ...args) {
  const seconds = String(WAIT_TIMEOUT / 1000);
  const call = ["call", "--session", "--timeout", seconds, "--dest", dest, "--object-path", path, "--method", method, "--", ...args];
  const { stdout } = await run("gdbus", call, { env, timeout: WAIT_TIMEOUT + 5000 });
  return stdout.trim();
}

/** The tray item's bus name for the app with this pid, once the app has taken it. */
async function trayName(env, pid) {
  const name = `org.kde.StatusNotifierItem-${pid}-1`;
  await waitFor(
    async () => (await gdbus(env, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", name)) === "(true,)",
    { what: `the bus name ${name}` },
  );
  return name;
}

/** The app WebKitWebDriver started for this session. */
function appPid(d) {
  const pids = childPids(d.proc.pid);
  assert.equal(pids.length, 1, `one app under the driver, found ${pids}`);
  return pids[0];
}

/** Menu item ids by label, read from the dbusmenu layout: the entries a user sees. */
const menuIds = (env, name) => visibleMenu(env, name);

const choose = (env, name, id) =>
  gdbus(env, name, "/MenuBar", "com.canonical.dbusmenu.Event", String(id), "clicked", "<0>", "0");

async function toggleState(env, name, id) {
  const out = await gdbus(env, name, "/MenuBar", "com.canonical.dbusmenu.GetProperty", String(id), "toggle-state");
  return Number(/<(\d+)>/.exec(out)?.[1]);
}

/** Records host events in the page that is current in the session. */
const recordEvents = (d, events) =>
  d.exec(
    `window.__seen = {};
     for (const e of arguments[0]) { window.__seen[e] = []; window.__MAVO__.listen(e, (m) => window.__seen[e].push(m.payload)); }
     return null;`,
    [events],
  );
function storedSettings(env) {
  try {
    return JSON.parse(readFileSync(join(env.XDG_DATA_HOME, "app.mavo.companion", "settings.json"), "utf8")).settings;
  } catch {
    return null;
  }
}

const seen = (d, event) => d.exec("return window.__seen[arguments[0]]", [event]);

// Any text that sends the user to a tray icon.
const TRAY_TEXT = /tray icon for more|or the tray|use the tray/i;
const bodyText = (d) => d.exec("return document.body.innerText");

/** Switches the session to the window whose page has that label. */
async function switchToPage(d, label) {
  for (const handle of await d.handles()) {
    await d.switchTo(handle);
    if ((await d.exec("return window.__MAVO__ ? window.__MAVO__.label : null").catch(() => null)) === label) return;
  }
  throw new Error(`no ${label} page`);
}

/** A tray host stand-in of our own (support/tray-watcher.c): prints each item that registers. */
function startWatcher(ctx, env) {
  const binary = join(ctx.root, "tray-watcher");
  const source = join(dirname(fileURLToPath(import.meta.url)), "support", "tray-watcher.c");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "gio-2.0"], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("cc", ["-o", binary, source, ...flags]);
  const proc = spawn(binary, [], { env, stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  proc.stdout.on("data", (chunk) => (out += chunk));
  return { proc, text: () => out };
}

const here = dirname(fileURLToPath(import.meta.url));

function outputDir(ctx) {
  const out = join(dirname(ctx.binary), "e2e-output");
  mkdirSync(out, { recursive: true });
  return out;
}

/** The whole screen as a PNG, through desktop-probe. */
function screenshot(ctx, name) {
  const probe = join(ctx.root, "desktop-probe");
  execFileSync("cc", ["-o", probe, join(here, "support", "desktop-probe.c"), "-lX11", "-lXext", "-lpng"]);
  const file = join(outputDir(ctx), name);
  execFileSync(probe, ["shot", file], { env: ctx.env });
  return file;
}

/** trayer, a small XEmbed tray manager from Debian, at the screen's top right. */
async function startTrayer(env) {
  const proc = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"], {
    env,
    stdio: "ignore",
  });
  await waitFor(() => trayerPanel(env), { what: "trayer's panel", timeout: 20000 });
  return proc;
}

// One window of `xwininfo -root -tree`: its depth in the tree, name, class and place on screen.
function windowTree(env) {
  const out = execFileSync("xwininfo", ["-root", "-tree"], { env, encoding: "utf8" });
  const rows = [];
  for (const line of out.split("\n")) {
    const m = /^(\s*)0x[0-9a-f]+ ("[^"]*"|\(has no name\)):?\s*(\([^)]*\))?\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(line);
    if (m) rows.push({ depth: m[1].length, name: m[2], cls: m[3] ?? "", width: +m[4], height: +m[5], x: +m[6], y: +m[7] });
  }
  return rows;
}

const trayerPanel = (env) => windowTree(env).find((w) => w.cls === '("panel" "trayer")') ?? null;

/** Her icon, where it is docked inside trayer's panel; null while it is not. */
function iconInTrayer(env) {
  const rows = windowTree(env);
  const panel = rows.findIndex((w) => w.cls === '("panel" "trayer")');
  if (panel < 0) return null;
  for (let i = panel + 1; i < rows.length && rows[i].depth > rows[panel].depth; i++)
    if (rows[i].name === '"Mavo"' && rows[i].cls.includes('"app.mavo.companion"')) return rows[i];
  return null;
}

const mapped = (env) =>
  execFileSync("xdotool", ["search", "--onlyvisible", "--classname", "app.mavo.companion"], { env, encoding: "utf8" })
    .split("\n")
    .filter(Boolean);

function geometry(env, id) {
  const out = execFileSync("xwininfo", ["-id", id], { env, encoding: "utf8" });
  const n = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
  return { x: n("Absolute upper-left X"), y: n("Absolute upper-left Y"), width: n("Width"), height: n("Height") };
}

/** The pixels of box that differ between two screenshots, as a bounding box relative to box; null when none. */
function changedWithin(fileA, fileB, box) {
  const [a, b] = [fileA, fileB].map((f) => decodePng(readFileSync(f)));
  let found = null;
  for (let y = box.y; y < box.y + box.height; y++)
    for (let x = box.x; x < box.x + box.width; x++) {
      const i = (y * a.width + x) * 4;
      if (a.pixels[i] === b.pixels[i] && a.pixels[i + 1] === b.pixels[i + 1] && a.pixels[i + 2] === b.pixels[i + 2]) continue;
      const [rx, ry] = [x - box.x, y - box.y];
      found ??= { left: rx, right: rx, top: ry, bottom: ry };
      found = { left: Math.min(found.left, rx), right: Math.max(found.right, rx), top: Math.min(found.top, ry), bottom: Math.max(found.bottom, ry) };
    }
  return found;
}

const clickAt = (env, { x, y }, button) =>
  execFileSync("xdotool", ["mousemove", String(Math.round(x)), String(Math.round(y)), "click", String(button)], { env });

/** A change in the menu that is one check box in its middle rows, not another row or a highlight. */
function assertMarkOnly(change, box) {
  const where = JSON.stringify({ change, box });
  assert.ok(change.right < 40, `beside the labels: ${where}`);
  assert.ok(change.bottom - change.top < 30, `within one row: ${where}`);
  assert.ok(change.top > box.height * 0.3 && change.bottom < box.height * 0.7, `a middle row: ${where}`);
}

export const tests = {
  async "Activate on the tray item toggles the companion and its page hears each change"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion to show" });
      // Once her start is through (it ends by showing her, which would undo a hide made before).
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services" });
      await recordEvents(d, ["mavo://companion-visibility"]);
      const name = await trayName(ctx.env, appPid(d));
      const item = await gdbus(ctx.env, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem");
      assert.match(item, /'Id': <'mavo'>/);
      assert.match(item, /'ItemIsMenu': <false>/);
      assert.match(item, /'Menu': <objectpath '\/MenuBar'>/);
      assert.match(item, /'IconPixmap': <\[.*\(128, 128, \[/s, "the icon is the configured one");

      await gdbus(ctx.env, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "10", "10");
      await waitFor(async () => (await visible(d, "companion")) === false, { what: "the companion to hide" });
      // A right click is the tray host's menu, never a toggle.
      await gdbus(ctx.env, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", "10", "10");
      await sleep(300);
      assert.equal(await visible(d, "companion"), false);
      await gdbus(ctx.env, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "10", "10");
      await waitFor(() => visible(d, "companion"), { what: "the companion to show again" });
      // The page's own visibility flag never went false for good: the last word is "shown".
      const heard = await waitFor(async () => {
        const events = await seen(d, "mavo://companion-visibility");
        return events.at(-1) === true && events.includes(false) ? events : null;
      }, { what: "the visibility events" });
      assert.equal(heard[0], false);
    });
  },

  async "menu choices through dbusmenu open the panel, pause check-ins and flip click-through"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion to show" });
      // She shows with the poster while her services start; the tray's choices reach her once they are up (the toolbar with them).
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
      await recordEvents(d, ["mavo://click-through"]);
      const name = await trayName(ctx.env, appPid(d));
      const ids = await menuIds(ctx.env, name);
      assert.deepEqual(Object.keys(ids), [
        "Show / hide Mavo",
        "Open chat",
        "Click-through",
        "Pause check-ins",
        "Pause / resume desktop awareness",
        "Settings\u2026",
        "Quit Mavo",
      ]);

      assert.equal(await visible(d, "panel"), false);
      await choose(ctx.env, name, ids["Open chat"]);
      await waitFor(() => visible(d, "panel"), { what: "the panel to open" });

      // The companion sets the pause and reports it back with sync_tray, which marks the item.
      const pause = ids["Pause check-ins"];
      assert.equal(await toggleState(ctx.env, name, pause), 0);
      await choose(ctx.env, name, pause);
      await waitFor(async () => (await toggleState(ctx.env, name, pause)) === 1, { what: "the pause mark" });
      await choose(ctx.env, name, pause);
      await waitFor(async () => (await toggleState(ctx.env, name, pause)) === 0, { what: "the pause mark to clear" });

      const click = ids["Click-through"];
      await choose(ctx.env, name, click);
      await waitFor(async () => (await toggleState(ctx.env, name, click)) === 1, { what: "the click-through mark" });
      // As a person would: the next choice comes once the page has stored the first.
      await waitFor(() => storedSettings(ctx.env)?.companion?.clickThrough === true, { what: "the stored click-through" });
      await choose(ctx.env, name, click);
      await waitFor(async () => (await toggleState(ctx.env, name, click)) === 0, { what: "the click-through mark to clear" });
      assert.deepEqual(await seen(d, "mavo://click-through"), [true, false]);
      assert.equal(await toggleState(ctx.env, name, pause), 0, "click-through leaves the pause mark alone");
    });
  },

  async "a place the companion is dragged to survives a tray hide and show and a restart"(ctx) {
    if (!hasXdotool()) {
      console.log("     xdotool is missing: the drag check is skipped");
      return;
    }
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    let dragged;
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 15000 });
      await waitFor(() => d.exec("return !!document.querySelector('.avatar-area')"), { what: "the view", timeout: 15000 });
      // Up and left: she first stands near the bottom right.
      dragged = await dragCompanion(d, ctx.env, { x: -360, y: -90 });
      await waitFor(() => JSON.stringify(storedSettings(ctx.env)?.companion?.position) === JSON.stringify(dragged), {
        what: `the dragged place ${JSON.stringify(dragged)} stored`,
      });
      const name = await trayName(ctx.env, appPid(d));
      await gdbus(ctx.env, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "10", "10");
      await waitFor(async () => (await visible(d, "companion")) === false, { what: "the companion to hide" });
      assert.deepEqual(await companionAt(d), dragged, "a hidden companion reports the place it will come back at");
      await gdbus(ctx.env, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "10", "10");
      await waitFor(() => visible(d, "companion"), { what: "the companion to show again" });
      // Past the position saver's 400 ms: a show that put it elsewhere would be stored by now.
      await sleep(1000);
      assert.deepEqual(await companionAt(d), dragged, "shown again where it was dragged");
      assert.deepEqual(storedSettings(ctx.env).companion.position, dragged);
    });
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion to show after the restart", timeout: 15000 });
      await waitFor(async () => JSON.stringify(await companionAt(d)) === JSON.stringify(dragged), {
        what: `the companion at ${JSON.stringify(dragged)} after the restart`,
      });
    });
  },

  async "a second launch maps the hidden panel again"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    await withApp(ctx, async (d) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion to show" });
      await callRaw(d, "open_panel", { route: null });
      await waitFor(() => visible(d, "panel"), { what: "the panel to open" });
      await callRaw(d, "plugin:window|hide", { label: "panel" });
      await waitFor(async () => (await visible(d, "panel")) === false, { what: "the panel to hide" });
      const second = spawn(ctx.binary, [], { env: ctx.env, stdio: "ignore" });
      const code = await new Promise((resolve) => second.on("exit", resolve));
      assert.equal(code, 0);
      await waitFor(() => visible(d, "panel"), { what: "the panel to be mapped again" });
    });
  },

  async "Quit Mavo tells the pages and ends the program with code 0, with no tray host running"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    const app = spawn(ctx.binary, [], { env: ctx.env, stdio: ["ignore", "ignore", "pipe"] });
    let log = "";
    app.stderr.on("data", (b) => (log += b));
    const exited = new Promise((resolve) => app.on("exit", (code, signal) => resolve({ code, signal })));
    try {
      const name = await trayName(ctx.env, app.pid);
      const ids = await menuIds(ctx.env, name);
      await choose(ctx.env, name, ids["Quit Mavo"]).catch(() => "");  // the answer may race the exit
      const end = await Promise.race([exited, sleep(10000).then(() => ({ code: "still running" }))]);
      assert.deepEqual(end, { code: 0, signal: null });
      assert.equal(log.match(/no tray icon/g)?.length, 1, `said once that there is no tray host:\n${log}`);
    } finally {
      app.kill("SIGKILL");
    }
  },

  async "with no tray host no page points at the tray, the setup guide names the way back, and a later tray host gets the icon"(ctx) {
    const bus = await startSessionBus(ctx.env);
    try {
      // A first run: the panel opens at the setup guide.
      seedSettings(ctx.env, { voice: { ttsEnabled: false } });
      await withApp({ ...ctx, env: bus.env }, async (d) => {
        await waitFor(() => visible(d, "panel"), { what: "the panel with the setup guide", timeout: 15000 });
        await switchToPage(d, "panel");
        await waitFor(async () => (await bodyText(d)).includes("Hi, I'm Mavo."), { what: "the welcome step" });
        for (let step = 1; step < 7; step++) {
          const before = await d.exec("return document.querySelector('.onboarding-footer .hint')?.textContent");
          await d.exec("document.querySelectorAll('.onboarding-footer button')[1].click(); return null;");
          await waitFor(
            async () => (await d.exec("return document.querySelector('.onboarding-footer .hint')?.textContent")) !== before,
            { what: `the step after ${before}` },
          );
          assert.doesNotMatch(await bodyText(d), TRAY_TEXT, `step ${step + 1}`);
        }
        const last = await bodyText(d);
        assert.match(last, /All set!/);
        assert.match(last, /There's no tray icon on this desktop\. To come back to this window, start Mavo again or press Ctrl\+Alt\+J\./);
        const out = join(dirname(ctx.binary), "e2e-output");
        mkdirSync(out, { recursive: true });
        writeFileSync(join(out, "no-tray-setup-guide-done.png"), Buffer.from(await d.cmd("GET", "/screenshot"), "base64"));
        await switchToPage(d, "companion");
        assert.doesNotMatch(await bodyText(d), TRAY_TEXT);

        // A tray host that starts later gets the icon, and the pages speak of it again.
        const watcher = bus.own(startWatcher(ctx, bus.env).proc);
        const registered = () => new Promise((resolve) => {
          let out = "";
          watcher.stdout.on("data", (chunk) => {
            out += chunk;
            if (out.includes("registered org.kde.StatusNotifierItem-")) resolve(out);
          });
        });
        const done = await Promise.race([registered(), sleep(15000).then(() => "")]);
        assert.match(done, /registered org\.kde\.StatusNotifierItem-\d+-1/, "the icon never registered with the new tray host");
        await switchToPage(d, "panel");
        await waitFor(async () => (await bodyText(d)).includes("Right-click the tray icon for more options."), {
          what: "the setup guide to point at the tray icon",
        });
      });
    } finally {
      await bus.stop();
    }
  },

  async "with only an XEmbed tray her icon is in it: a left click shows and hides her, a right click opens the menu, whose Quit ends Mavo with code 0"(ctx) {
    if (!hasXdotool()) {
      console.log("     xdotool is missing: the XEmbed tray check is skipped");
      return;
    }
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    const trayer = await startTrayer(ctx.env);
    try {
      await withAttachedApp(ctx, async (d, { ended, log }) => {
        await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: START_TIMEOUT });
        await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: START_TIMEOUT });
        assert.equal(await d.exec("return window.__MAVO__.trayIcon"), true, "the pages know of the icon from their start");
        const icon = await waitFor(() => iconInTrayer(ctx.env), { what: "her icon in trayer" });
        const middle = { x: icon.x + icon.width / 2, y: icon.y + icon.height / 2 };
        screenshot(ctx, "xembed-tray-icon.png");

        clickAt(ctx.env, middle, 1);
        await waitFor(async () => (await visible(d, "companion")) === false, { what: "a left click to hide her" });
        clickAt(ctx.env, middle, 1);
        await waitFor(() => visible(d, "companion"), { what: "a left click to show her again" });

        const openMenu = async () => {
          const before = new Set(mapped(ctx.env));
          clickAt(ctx.env, middle, 3);
          const menu = await waitFor(() => mapped(ctx.env).find((w) => !before.has(w)), { what: "the menu to open" });
          return geometry(ctx.env, menu);
        };
        const box = await openMenu();
        const plain = screenshot(ctx, "xembed-tray-menu.png");
        assert.ok(box.height > box.width / 3, `a menu of nine entries, not a tooltip: ${JSON.stringify(box)}`);
        assert.equal(await visible(d, "companion"), true, "a right click leaves her be");

        // "Pause check-ins", the fourth item, chosen from the keyboard; she
        // pauses and sets its mark, which the menu shows when opened again.
        execFileSync("xdotool", ["key", "Down", "Down", "Down", "Down", "Return"], { env: ctx.env });
        await waitFor(() => storedSettings(ctx.env)?.proactive?.pausedUntil, { what: "the check-ins paused" });
        await waitFor(async () => {
          const again = await openMenu();
          const paused = screenshot(ctx, "xembed-tray-menu-paused.png");
          const same = JSON.stringify(again) === JSON.stringify(box);
          const change = same ? changedWithin(plain, paused, box) : null;
          if (!change) execFileSync("xdotool", ["key", "Escape"], { env: ctx.env });
          return change ? (assertMarkOnly(change, box), true) : false;
        }, { what: "the pause mark in the menu", interval: 500 });

        // "Quit Mavo" is the last row.
        clickAt(ctx.env, { x: box.x + box.width / 3, y: box.y + box.height - 16 }, 1);
        const end = await Promise.race([ended, sleep(20000).then(() => ({ code: "still running" }))]);
        assert.deepEqual(end, { code: 0, signal: null });
        assert.doesNotMatch(log(), /no tray icon/, "said there was no tray");
      });
    } finally {
      trayer.kill();
    }
  },
};
