// The shell plugins called from a real page: store, SQL, window operations,
// shortcuts, notifications and the scopes that refuse.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { Driver, waitFor, sleep, withApp, callRaw } from "./webdriver.mjs";

// One host call from inside the page; the parsed result, or throws the host's sentence.
async function call(driver, name, body = {}) {
  const r = await callRaw(driver, name, body);
  if (r.status !== 200) throw Object.assign(new Error(r.text), { status: r.status });
  return JSON.parse(r.text);
}

async function refused(driver, name, body) {
  try {
    await call(driver, name, body);
  } catch (e) {
    return { status: e.status, text: e.message };
  }
  throw new Error(`${name} was not refused`);
}

// Collects host events of one name in the page; read them with seen().
function collect(driver, event) {
  return driver.exec(
    `const event = arguments[0];
     window.__seen = window.__seen || {};
     window.__seen[event] = [];
     window.__MAVO__.listen(event, (e) => window.__seen[event].push(e.payload));
     return null;`,
    [event],
  );
}
const seen = (driver, event) => driver.exec("return window.__seen[arguments[0]]", [event]);

// xdotool (Debian package) sends the XTest key presses and pointer moves.
const hasXdotool = (() => {
  try {
    execFileSync("xdotool", ["version"], { stdio: "ignore" });
    return true;
  } catch {
    console.log("     xdotool is missing: the key press and pointer checks are skipped");
    return false;
  }
})();

async function windowRoundTrip(ctx, expectedScale) {
  await withApp(ctx, async (d) => {
    const label = "companion";
    await collect(d, "plugin:window://moved");
    await call(d, "plugin:window|show", { label });
    await waitFor(() => call(d, "plugin:window|is_visible", { label }), { what: "the companion to show" });
    await call(d, "plugin:window|set_size", { label, width: 200, height: 300 });
    const scale = await call(d, "plugin:window|scale_factor", { label });
    assert.equal(scale, expectedScale);
    await waitFor(async () => {
      const s = await call(d, "plugin:window|outer_size", { label });
      return s.width === 200 * scale && s.height === 300 * scale;
    }, { what: "the new size" });
    const target = { x: 100 * scale, y: 120 * scale };
    await call(d, "plugin:window|set_position", { label, ...target });
    await waitFor(async () => {
      const p = await call(d, "plugin:window|outer_position", { label });
      return p.x === target.x && p.y === target.y;
    }, { what: "the new position" });
    await waitFor(async () => (await seen(d, "plugin:window://moved")).some((m) => m.x === target.x && m.y === target.y), {
      what: "the moved event",
    });
    const monitor = await call(d, "plugin:window|current_monitor", { label });
    // The test screen is 1280 x 800 device pixels whatever the scale.
    assert.deepEqual(monitor.size, { width: 1280, height: 800 });
    assert.equal(monitor.scaleFactor, expectedScale);
    assert.ok(monitor.workArea.width > 0 && monitor.workArea.width <= 1280 && monitor.workArea.height <= 800);
    if (hasXdotool) {
      execFileSync("xdotool", ["mousemove", "333", "211"], { env: ctx.env });
      assert.deepEqual(await call(d, "plugin:window|cursor_position", {}), { x: 333, y: 211 });
    }
    await call(d, "plugin:window|hide", { label });
    await waitFor(async () => (await call(d, "plugin:window|is_visible", { label })) === false, { what: "hidden" });
  });
}

export const tests = {
  async "store round trip, change event and the file on disk"(ctx) {
    await withApp(ctx, async (d) => {
      await collect(d, "plugin:store://change");
      const rid = await call(d, "plugin:store|load", { path: "settings.json" });
      assert.deepEqual(await call(d, "plugin:store|get", { rid, key: "settings" }), [null, false]);
      const settings = { tools: { approvedApps: ["/usr/bin/true"] }, onboardingComplete: true };
      await call(d, "plugin:store|set", { rid, key: "settings", value: settings });
      await call(d, "plugin:store|save", { rid });
      assert.deepEqual(await call(d, "plugin:store|get", { rid, key: "settings" }), [settings, true]);
      await waitFor(async () => (await seen(d, "plugin:store://change")).length === 1, { what: "the change event" });
      assert.deepEqual(await seen(d, "plugin:store://change"), [
        { path: "settings.json", key: "settings", value: settings, exists: true },
      ]);
      const file = join(ctx.env.XDG_DATA_HOME, "app.mavo.companion", "settings.json");
      const text = readFileSync(file, "utf8");
      assert.deepEqual(JSON.parse(text), { settings });
      assert.match(text, /^\{\n  "settings": \{\n    "/, "one object, two-space indent");
      const other = await refused(d, "plugin:store|load", { path: "../other.json" });
      assert.equal(other.status, 403);
    });
  },

  async "a store change in one window reaches the other"(ctx) {
    await withApp(ctx, async (d) => {
      const [first, second] = await d.handles();
      const views = {};
      for (const handle of [first, second]) {
        await d.switchTo(handle);
        await waitFor(() => d.exec("return !!window.__MAVO__"), { what: "the bridge in " + handle });
        views[await d.exec("return window.__MAVO__.label")] = handle;
        await collect(d, "plugin:store://change");
      }
      await d.switchTo(views.panel);
      const panelRid = await call(d, "plugin:store|load", { path: "settings.json" });
      await d.switchTo(views.companion);
      const rid = await call(d, "plugin:store|load", { path: "settings.json" });
      await call(d, "plugin:store|set", { rid, key: "settings", value: { onboardingComplete: true } });
      await d.switchTo(views.panel);
      await waitFor(async () => (await seen(d, "plugin:store://change")).length === 1, { what: "the panel's change event" });
      assert.deepEqual(await call(d, "plugin:store|get", { rid: panelRid, key: "settings" }), [{ onboardingComplete: true }, true]);
    });
  },

  async "sql round trip in the config folder"(ctx) {
    await withApp(ctx, async (d) => {
      const db = await call(d, "plugin:sql|load", { db: "sqlite:mavo.db" });
      assert.equal(db, "sqlite:mavo.db");
      await call(d, "plugin:sql|execute", { db, query: "CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT, b INTEGER)", values: [] });
      const done = await call(d, "plugin:sql|execute", { db, query: "INSERT INTO t (s, b) VALUES (?, ?)", values: ["hi", true] });
      assert.deepEqual(done, [1, 1]);
      assert.deepEqual(await call(d, "plugin:sql|select", { db, query: "SELECT * FROM t", values: [] }), [
        { id: 1, s: "hi", b: 1 },
      ]);
      const bad = await refused(d, "plugin:sql|execute", { db, query: "ALTER TABLE t ADD COLUMN s TEXT", values: [] });
      assert.equal(bad.text, "duplicate column name: s");
      assert.ok(existsSync(join(ctx.env.XDG_CONFIG_HOME, "app.mavo.companion", "mavo.db")));
    });
  },

  async "window show, size, position and the moved event"(ctx) {
    await windowRoundTrip(ctx, 1);
  },

  async "window sizes stay logical and positions physical at scale 2"(ctx) {
    await windowRoundTrip({ ...ctx, env: { ...ctx.env, GDK_SCALE: "2" } }, 2);
  },


  async "a shortcut fires once per key press"(ctx) {
    if (!hasXdotool) return;
    await withApp(ctx, async (d) => {
      await d.exec(
        `window.__presses = [];
         window.__ref = window.__MAVO__.channel((m) => window.__presses.push(m));
         return null;`,
      );
      const ref = await d.exec("return window.__ref");
      // The companion page registers its own shortcuts at start-up, dropping every
      // earlier one first: wait for that, then take a key that is not among them.
      await waitFor(() => call(d, "plugin:global-shortcut|is_registered", { shortcut: "CommandOrControl+Alt+K" }), {
        what: "the companion's own shortcuts",
      });
      await call(d, "plugin:global-shortcut|register", { shortcut: "CommandOrControl+Alt+Y", handler: ref });
      assert.equal(await call(d, "plugin:global-shortcut|is_registered", { shortcut: "CommandOrControl+Alt+Y" }), true);
      execFileSync("xdotool", ["key", "ctrl+alt+y"], { env: ctx.env });
      await waitFor(async () => (await d.exec("return window.__presses.length")) === 1, { what: "the press" });
      // A held key repeats on the X server; the page still hears one press.
      execFileSync("xdotool", ["keydown", "ctrl+alt+y"], { env: ctx.env });
      await sleep(900);
      execFileSync("xdotool", ["keyup", "ctrl+alt+y"], { env: ctx.env });
      await sleep(200);
      assert.deepEqual(await d.exec("return window.__presses"), [
        { shortcut: "CommandOrControl+Alt+Y", state: "Pressed" },
        { shortcut: "CommandOrControl+Alt+Y", state: "Pressed" },
      ]);
      await call(d, "plugin:global-shortcut|unregister_all");
      execFileSync("xdotool", ["key", "ctrl+alt+y"], { env: ctx.env });
      await sleep(300);
      assert.equal(await d.exec("return window.__presses.length"), 2);
    });
  },

  async "notifications fail clearly without a service and show with one"(ctx) {
    await withApp(ctx, async (d) => {
      const args = { title: "Mavo · Reminder", body: "Stretch" };
      const none = await refused(d, "plugin:notification|notify", args);
      assert.equal(none.text, "No notification service is running, so the notification could not be shown.");
      const daemon = "/usr/lib/notification-daemon/notification-daemon";
      if (!existsSync(daemon)) return;
      const service = spawn(daemon, ["--replace"], { env: ctx.env, stdio: "ignore" });
      try {
        await waitFor(() => call(d, "plugin:notification|notify", args).then(() => true), { what: "the notification" });
      } finally {
        service.kill();
      }
    });
  },

  async "scopes refuse what the pages may not do"(ctx) {
    await withApp(ctx, async (d) => {
      for (const url of ["javascript:alert(1)", "file:///etc/passwd", "mailto:someone@example.com"]) {
        const r = await refused(d, "plugin:opener|open_url", { url });
        assert.equal(r.status, 403, url);
      }
      // The pages write no file themselves; the host's export only the one just chosen.
      const write = await refused(d, "plugin:fs|write_text_file", { path: join(ctx.root, "x.json"), contents: "{}" });
      assert.equal(write.status, 403);
      assert.match(write.text, /^fs\.write_text_file not allowed/);
      const exported = await refused(d, "data_export", { path: join(ctx.root, "x.json"), onProgress: "__CHANNEL__:0:1" });
      assert.equal(exported.text, "Mavo may only write the file you have just chosen in the save dialog.");
      assert.ok(!existsSync(join(ctx.root, "x.json")));
      const read = await refused(d, "plugin:fs|read_text_file", { path: "/etc/passwd" });
      assert.equal(read.status, 403);
    });
  },

  async "external link clicks are kept from the page"(ctx) {
    await withApp(ctx, async (d) => {
      // dispatchEvent answers false when the opener script took the click.
      const taken = await d.exec(
        `const click = (href, target, init = {}) => {
           const a = document.createElement("a");
           a.href = href;
           if (target) a.target = target;
           document.body.appendChild(a);
           const kept = !a.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init }));
           a.remove();
           return kept;
         };
         return [
           click("https://example.com/", "_blank"),
           click("https://example.com/", null, { ctrlKey: true }),
           click("mailto:someone@example.com", "_blank"),
           click("https://example.com/", null),
           click("https://example.com/", "_blank", { altKey: true }),
           click("javascript:void 0", "_blank"),
         ];`,
      );
      assert.deepEqual(taken, [true, true, true, false, false, false]);
    });
  },
};
