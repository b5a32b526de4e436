// The shell: start-up, the command bridge, grants, the asset scheme, a second
// launch and close requests, on the real app.
import { spawn, execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Driver, waitFor, sleep, withApp, withAttachedApp, callRaw, seedSettings, childPids, START_TIMEOUT, WAIT_TIMEOUT } from "./webdriver.mjs";

const call = callRaw;
const here = dirname(fileURLToPath(import.meta.url));

function windowVisible(driver, label) {
  return call(driver, "plugin:window|is_visible", { label }).then((r) => JSON.parse(r.text));
}

/** When the panel's page began its navigation (wall clock), once both pages have one; null without a panel page. */
async function panelNavigationStart(d) {
  let started = null;
  for (const handle of await d.handles()) {
    await d.switchTo(handle);
    const page = await waitFor(() => d.exec("return window.__MAVO__ && [window.__MAVO__.label, performance.timeOrigin]"), {
      what: "a page in " + handle,
      timeout: 20000,
    });
    if (page[0] === "panel") started = page[1];
  }
  return started;
}

export const tests = {
  async "on a first run the companion stays hidden and the panel opens"(ctx) {
    await withApp(ctx, async (d) => {
      const page = await d.exec("return [location.href, window.__MAVO__.label, document.title, document.body.className]");
      assert.deepEqual(page, ["mavo://localhost/companion.html", "companion", "Mavo", "companion"]);
      await waitFor(() => windowVisible(d, "panel"), { what: "the panel to open for onboarding" });
      assert.equal(await windowVisible(d, "companion"), false);
    });
  },

  async "once onboarded the companion shows itself and the panel stays hidden"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true });
    await withApp(ctx, async (d) => {
      await waitFor(() => windowVisible(d, "companion"), { what: "the companion to show" });
      await sleep(300);
      assert.equal(await windowVisible(d, "panel"), false);
    });
  },

  async "answers granted, refused, unknown and malformed calls"(ctx) {
    await withApp(ctx, async (d) => {
      const granted = await call(d, "plugin:app|version");
      assert.deepEqual(granted, { status: 200, text: '"0.2.0"' });
      const refused = await call(d, "plugin:fs|read_text_file", { path: "/etc/passwd" });
      assert.equal(refused.status, 403);
      assert.match(refused.text, /^fs\.read_text_file not allowed/);
      const unknown = await call(d, "Open_web", { url: "https://example.com" });
      assert.deepEqual(unknown, { status: 404, text: "Command Open_web not found" });
      const badArg = await call(d, "sync_tray", { paused: "yes" });
      assert.equal(badArg.status, 400);
      assert.match(badArg.text, /^invalid args `paused` for command `sync_tray`: /);
      assert.doesNotMatch(badArg.text, /yes/);
      const missing = await call(d, "sync_tray", {});
      assert.equal(missing.text, "command sync_tray missing required key paused");
    });
  },

  async "a frame of another origin inside our page cannot call the host"(ctx) {
    await withApp(ctx, async (d) => {
      // A sandboxed frame's origin is opaque ("null") even when it shows one
      // of our own files (navigation elsewhere is refused anyway).
      const frame = await d.execAsync(
        `const done = arguments[0];
         window.__heard = [];
         window.__MAVO__.listen("frame-probe", (e) => window.__heard.push(e.payload));
         const f = document.createElement("iframe");
         f.sandbox = "allow-scripts";
         f.src = "/mavo-poster.webp";
         f.onload = () => done(f);
         document.body.appendChild(f);`,
      );
      await d.cmd("POST", "/frame", { id: frame });
      const calls = [
        ["system_info", {}],
        ["plugin:sql|select", { db: "sqlite:mavo.db", query: "SELECT 1 AS one", values: [] }],
        ["plugin:store|load", { path: "settings.json" }],
        ["plugin:event|emit", { event: "frame-probe", payload: "from the frame" }],
      ];
      const fromFrame = await d.execAsync(
        `const [calls, done] = arguments;
         Promise.all(calls.map(([name, body]) =>
           fetch("ipc://localhost/" + encodeURIComponent(name), {
             method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body),
           }).then(async (r) => ({ name, status: r.status, text: await r.text() }), (e) => ({ name, status: 0, text: String(e) }))))
           .then(done);`,
        [calls],
      );
      await d.cmd("POST", "/frame/parent", {});
      for (const answer of fromFrame) assert.equal(answer.status, 0, `${answer.name} answered the frame: ${answer.text}`);
      // The page itself still calls, and the frame's event never reached it.
      assert.equal((await call(d, "plugin:app|version")).status, 200);
      await call(d, "plugin:event|emit", { event: "frame-probe", payload: "from the page" });
      const heard = await waitFor(() => d.exec("return window.__heard.length ? window.__heard : null"), { what: "the page's own event" });
      assert.deepEqual(heard, ["from the page"]);
    });
  },

  async "serves the pages with the policy and runs no inline script"(ctx) {
    await withApp(ctx, async (d) => {
      const pages = await d.execAsync(
        `const done = arguments[0];
         Promise.all(["/companion.html", "/panel.html", "/index.html"].map((p) =>
           fetch(p).then((r) => ({ status: r.status, csp: r.headers.get("content-security-policy") }))))
           .then(done, (e) => done(String(e)));`,
      );
      for (const page of pages.slice(0, 2)) {
        assert.equal(page.status, 200);
        assert.match(page.csp, /default-src 'self'/);
        assert.match(page.csp, /script-src 'self' 'wasm-unsafe-eval'( 'sha256-[A-Za-z0-9+/=]+')+/);
        assert.match(page.csp, /connect-src ipc: /);
      }
      assert.equal(pages[2].status, 404);
      const inline = await d.execAsync(
        `const done = arguments[0];
         const s = document.createElement("script");
         s.textContent = "window.__inlineRan = true";
         document.head.appendChild(s);
         setTimeout(() => done(window.__inlineRan === true), 200);`,
      );
      assert.equal(inline, false, "an inline script ran despite the policy");
      // Navigation away from our own pages is refused.
      await d.exec("location.href = 'https://example.com/'; return null");
      await sleep(300);
      assert.equal(await d.exec("return location.href"), "mavo://localhost/companion.html");
    });
  },

  async "the session drives the companion view and reaches the panel"(ctx) {
    await withApp(ctx, async (d) => {
      const labels = {};
      for (const handle of await d.handles()) {
        await d.switchTo(handle);
        const page = await waitFor(() => d.exec("return window.__MAVO__ && [window.__MAVO__.label, location.pathname]"), {
          what: "a page in " + handle,
        });
        labels[page[0]] = page[1];
      }
      assert.deepEqual(labels, { companion: "/companion.html", panel: "/panel.html" });
    });
  },

  async "the panel's page starts loading only once the companion's has loaded"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true });
    await withApp(ctx, async (d) => {
      // Both pages run in one web process, whose clock their navigation times share.
      // WebKit tells the host a page has loaded some way before that page's own
      // load event has ended (by up to a few hundred ms on a busy machine), so the
      // panel's start is set against the companion's document having been read:
      // loading both at once starts the panel before that.
      const companionRead = await waitFor(
        () =>
          d.exec(`const n = performance.getEntriesByType("navigation")[0];
                  return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.domInteractive : null`),
        { what: "the companion page's load" },
      );
      const panelStarted = await panelNavigationStart(d);
      assert.ok(panelStarted !== null, "the panel page never loaded");
      assert.ok(panelStarted >= companionRead, `the panel's navigation began ${companionRead - panelStarted} ms before the companion's document was read`);
    });
  },

  async "once onboarded her poster is on screen before her page is read, and the panel's page waits for her first 3D frame"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true });
    await withApp({ ...ctx, env: { ...ctx.env, MAVO_STARTUP_TRACE: "1" } }, async (d) => {
      // Points in time on the wall clock: the host's trace and the pages' navigation times share it.
      const companion = await waitFor(
        () =>
          d.exec(`const n = performance.getEntriesByType("navigation")[0];
                  const frame = performance.getEntriesByName("mavo:avatar-drawn")[0];
                  return n && n.domInteractive > 0 && frame
                    ? { read: performance.timeOrigin + n.domInteractive, frame: performance.timeOrigin + frame.startTime }
                    : null`),
        { what: "her first 3D frame", timeout: 60000 },
      );
      const painted = Number(d.log().match(/mavo: poster painted at ([\d.]+)/)?.[1]);
      assert.ok(painted > 0, "the host never painted the poster");
      assert.ok(painted < companion.read, `the poster came ${painted - companion.read} ms after her page was read`);
      const panelStarted = await panelNavigationStart(d);
      assert.ok(panelStarted !== null, "the panel page never loaded");
      assert.ok(panelStarted >= companion.frame, `the panel's navigation began ${companion.frame - panelStarted} ms before her first frame`);
    });
  },

  async "a second launch exits at once and shows the panel"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true });
    await withApp(ctx, async (d) => {
      await waitFor(() => windowVisible(d, "companion"), { what: "the companion to show" });
      assert.equal(await windowVisible(d, "panel"), false);
      // It hands over to the running one and ends (how soon is for the start-up benchmark).
      const code = await new Promise((resolve, reject) => {
        const p = spawn(ctx.binary, [], { env: ctx.env, stdio: "ignore" });
        const timer = setTimeout(() => {
          p.kill();
          reject(new Error(`the second launch was still running after ${WAIT_TIMEOUT / 1000} s`));
        }, WAIT_TIMEOUT);
        p.on("exit", (c) => {
          clearTimeout(timer);
          resolve(c);
        });
      });
      assert.equal(code, 0);
      await waitFor(() => windowVisible(d, "panel"), { what: "the panel to be shown" });
      assert.equal(await windowVisible(d, "companion"), true, "the companion is not touched");
    });
  },

  async "two launches at once: one hands over and ends with code 0, the other shows her and opens its panel"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true });
    await withAttachedApp({ ...ctx, alongside: 1 }, async (d, { app, ended, others }) => {
      const copies = [{ app, ended }, ...others];
      // However long the one that runs on takes to come up.
      const handed = await Promise.race([
        ...copies.map((copy, i) => copy.ended.then((end) => ({ i, end }))),
        sleep(START_TIMEOUT).then(() => null),
      ]);
      assert.ok(handed, `both launches still ran after ${START_TIMEOUT / 1000} s`);
      assert.deepEqual(handed.end, { code: 0, signal: null }, "how the launch that handed over ended");
      const on = copies.find((_, i) => i !== handed.i).app;
      assert.deepEqual([on.exitCode, on.signalCode], [null, null], "the other launch runs on");
      await waitFor(() => windowVisible(d, "companion"), { what: "the companion to show", timeout: START_TIMEOUT });
      await waitFor(() => windowVisible(d, "panel"), { what: "the panel the handed-over launch opens", timeout: START_TIMEOUT });
      // The whole screen: her window and the panel.
      const out = join(dirname(ctx.binary), "e2e-output");
      mkdirSync(out, { recursive: true });
      const probe = join(ctx.root, "desktop-probe");
      execFileSync("cc", ["-o", probe, join(here, "support", "desktop-probe.c"), "-lX11", "-lXext", "-lpng"]);
      await sleep(1000);  // for the panel's page to paint
      execFileSync(probe, ["shot", join(out, "two-launches.png")], { env: ctx.env });
    });
  },

  async "a close request hides the window and the program lives on"(ctx) {
    seedSettings(ctx.env, { onboardingComplete: true });
    await withApp(ctx, async (d) => {
      await waitFor(() => windowVisible(d, "companion"), { what: "the companion to show" });
      await call(d, "open_panel", { route: null });
      await waitFor(() => windowVisible(d, "panel"), { what: "the panel to be shown" });
      // Both windows are titled Mavo: the panel is the wide one of this app's
      // process (a window of the previous test's app may still be listed).
      const pids = childPids(d.proc.pid);
      const panelId = await waitFor(() => {
        try {
          const rows = execFileSync("wmctrl", ["-l", "-p", "-G"], { env: ctx.env }).toString().trim().split("\n");
          const row = rows
            .map((r) => r.split(/\s+/))
            .find((c) => pids.includes(Number(c[2])) && c.slice(8).join(" ") === "Mavo" && Number(c[5]) >= 720);
          return row?.[0];
        } catch {
          return undefined;
        }
      }, { what: "the window manager to list the panel" });
      // A close sent while the window manager is still settling the new window
      // can be dropped by it, so the request is repeated until the panel hides.
      await waitFor(async () => {
        execFileSync("wmctrl", ["-i", "-c", panelId], { env: ctx.env });
        await sleep(400);
        return (await windowVisible(d, "panel")) === false;
      }, { what: "the panel to hide", interval: 200 });
      assert.equal(await windowVisible(d, "companion"), true);
      const alive = await call(d, "plugin:app|name");
      assert.deepEqual(alive, { status: 200, text: '"Mavo"' });
    });
  },

};
