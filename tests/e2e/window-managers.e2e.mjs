// The companion under window managers that frame her, keep the keyboard focus
// to themselves or keep a panel that changes, each on a display of the
// check's own. Under fluxbox and icewm, which put her in a frame of her
// window's size, the clicks beside her and in her window's clear corners
// reach the window below with a compositor running (under icewm also once
// another icewm has replaced the first), and with click-through on so does a
// click on her body. Under i3 and jwm a click on her gives her the keys, and
// under those and openbox Escape in her quick input gives them back to the
// window the user typed in before. Under xfwm4 and openbox (also once another
// openbox replaced the first), when xfce4-panel grows, she stands on it again; under i3,
// when i3 restarts with a taller bar, she stands on the new bar; and while she
// is hidden under i3 the app writes nothing to the X server (strace counts it).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { build, geometry, herWindow, noFocusAtMap, showCompanion, startDesktop, tryRun } from "./other-desktops.e2e.mjs";
import { startSessionBus } from "./support/session-bus.mjs";
import { outputLines } from "./support/lines.mjs";
import { callRaw, childPids, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const DESKTOP = "2060a0";
const BELOW = "c04080";
const AT = { x: 400, y: 150 }; // where the companion (300 x 470) starts
const TORSO = 280; // a row through her arms and body, from the window's top
const LEGS = 400; // a row through her legs

/** A window of the check's own under all of hers, reporting its clicks. */
async function startBelow(desk, probe) {
  const proc = desk.spawn(probe, ["below", BELOW, String(AT.x - 100), String(AT.y - 50), "500", "620"]);
  const lines = outputLines(proc);
  await waitFor(() => lines[0], { what: "the window below", timeout: 30000 });
  return { clicks: () => lines.filter((l) => l.startsWith("click")).length };
}

/** What the screen shows at (x, y). */
const pixel = (desk, probe, x, y) => desk.run(probe, ["row", String(y), String(x), String(x)]).trim();

/** Her extent on a row of her window: the first and last pixel that is neither the desktop nor the window below. */
function extent(desk, probe, at, offset) {
  // The toolbar's column (the window's right 50 pixels) is left out.
  const pixels = desk.run(probe, ["row", String(at.y + offset), String(at.x), String(at.x + at.width - 51)]).trim().split("\n");
  const hers = pixels.map((p, i) => (p === DESKTOP || p === BELOW ? -1 : i)).filter((i) => i >= 0);
  return hers.length ? { left: at.x + hers[0], right: at.x + hers.at(-1) } : null;
}

/** Counts pointer presses that reach the companion page. */
async function countPresses(d) {
  await d.exec("window.__presses = 0; addEventListener('pointerdown', () => window.__presses++, true); return null;");
  return () => d.exec("return window.__presses");
}

/** Her window's parent: the window manager's frame, or the root. */
const parentOf = (desk, wid) => /Parent window id: (0x[0-9a-f]+)/.exec(desk.run("xwininfo", ["-tree", "-id", wid]))?.[1] ?? null;

/** Another `wm` takes over the display: her window `wid` is handed to the root and framed anew. */
async function anotherTakesOver(desk, wm, wid) {
  const root = /Window id: (0x[0-9a-f]+)/.exec(desk.run("xwininfo", ["-root"]))[1];
  const frame = parentOf(desk, wid);
  desk.spawn(wm, ["--replace"]);
  await waitFor(
    () => {
      const now = tryRun(() => parentOf(desk, wid));
      return now && now !== frame && now !== root && tryRun(() => desk.run("wmctrl", ["-m"]));
    },
    { what: `another ${wm} to frame her`, timeout: 60000 },
  );
}

/**
 * Under `wm` with xcompmgr: a click 20 px beside her legs and in three clear
 * corners of her window reach the window below; with `replace`, also once
 * another `wm` has replaced the first and framed her anew; with click-through
 * on, so does one on her body.
 */
async function framePassesClicks(ctx, wm, { replace = false } = {}) {
  const desk = await startDesktop(ctx, wm);
  try {
    const probe = build(ctx, "desktop-probe", ["-lX11", "-lXext", "-lpng"]);
    desk.spawn("xcompmgr", []);
    desk.run(probe, ["root", DESKTOP]);
    desk.run("xdotool", ["mousemove", "5", "5"]);
    seedSettings(ctx.env, {
      onboardingComplete: true,
      voice: { ttsEnabled: false },
      companion: { position: AT, idle: { mode: "stay", wanderAfterMin: 2, sleepAfterMin: 10 } },
    });
    await withApp({ ...ctx, env: desk.env }, async (d) => {
      await showCompanion(d);
      const wid = await herWindow(desk);
      // Composited: she is shown whole and only her outline takes the mouse.
      await waitFor(() => tryRun(() => desk.run(probe, ["shape", wid]).trim()) === "unshaped", {
        what: "her window shown whole, with the compositor",
        timeout: 60000,
      });
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "her services", timeout: 60000 });
      const below = await startBelow(desk, probe);
      const at = geometry(desk, wid);
      const presses = await countPresses(d);
      const legs = await waitFor(() => extent(desk, probe, at, LEGS), { what: "her legs over the window below", timeout: 60000 });
      const clear = [
        ["20 px beside her legs", legs.left - 20, at.y + LEGS],
        ["her window's top left corner", at.x + 4, at.y + 4],
        ["her window's bottom left corner", at.x + 4, at.y + at.height - 5],
        ["her window's bottom right corner", at.x + at.width - 5, at.y + at.height - 5],
      ];
      let clicks = 0;
      const clickClear = async (when) => {
        for (const [where, x, y] of clear) {
          assert.equal(pixel(desk, probe, x, y), BELOW, `${wm}: the window below does not show at ${where}${when}`);
          desk.run("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
          clicks += 1;
          await waitFor(() => below.clicks() === clicks, { what: `${wm}: the window below to get the click at ${where}${when}`, timeout: 15000 });
        }
        assert.equal(await presses(), 0, `${wm}: a click beside her reached her${when}`);
      };
      await clickClear("");
      if (replace) {
        await anotherTakesOver(desk, wm, wid);
        await waitFor(
          () => {
            const g = geometry(desk, wid);
            return g.x === at.x && g.y === at.y;
          },
          { what: `${wm}: her window back where it was`, timeout: 30000 },
        );
        await sleep(1000);
        await clickClear(` after ${wm} was replaced`);
      }

      // Click-through: a click on her body goes to the window below too.
      assert.equal((await callRaw(d, "set_click_through", { enabled: true })).status, 200);
      const body = await waitFor(() => extent(desk, probe, at, TORSO), { what: "her body on the screen", timeout: 15000 });
      await waitFor(() => /^input 0$/.test(tryRun(() => desk.run(probe, ["input", wid]).trim()) ?? ""), {
        what: "her window to take no clicks",
        timeout: 15000,
      });
      desk.run("xdotool", ["mousemove", String(Math.round((body.left + body.right) / 2)), String(at.y + TORSO), "click", "1"]);
      await waitFor(() => below.clicks() === clicks + 1, { what: `${wm}: the window below to get the click on her body`, timeout: 15000 });
      assert.equal(await presses(), 0, `${wm}: a click on her reached her with click-through on`);
    });
  } finally {
    await desk.stop();
  }
}

/** xfce4-panel's settings: one panel along the bottom, `size` pixels high, with a separator in it. */
function panelSettings(env, size) {
  const folder = join(env.XDG_CONFIG_HOME, "xfce4", "xfconf", "xfce-perchannel-xml");
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    join(folder, "xfce4-panel.xml"),
    `<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="${size}"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
    </property>
  </property>
</channel>
`,
  );
}

/**
 * Puts her where the user left her, standing on an edge whose top is at top, starts the app on desk
 * with settings in env and waits for her feet there and her services; then fn(wid, feet) with her
 * window and a reading of where her feet are now.
 */
async function standingOn(ctx, env, desk, top, what, fn) {
  seedSettings(env, {
    onboardingComplete: true,
    voice: { ttsEnabled: false },
    companion: { position: { x: 600, y: top - 470 }, idle: { mode: "stay" } },
  });
  await withApp({ ...ctx, env: desk.env }, async (d) => {
    await showCompanion(d);
    const wid = await herWindow(desk);
    const feet = () => {
      const g = geometry(desk, wid);
      return g.y + g.height;
    };
    await waitFor(() => feet() === top, { what, timeout: 60000 });
    await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "her services", timeout: 60000 });
    await fn(wid, feet);
  });
}

/**
 * Under `wm` with xfce4-panel along the bottom: standing on the panel, she
 * stands on it again when it grows; with `replace`, also when it grows once
 * more after another `wm` took over.
 */
async function standsOnAGrowingPanel(ctx, wm, { replace = false } = {}) {
  const bus = await startSessionBus(ctx.env);
  const env = bus.env;
  panelSettings(env, 32);
  const desk = await startDesktop({ ...ctx, env }, wm, []);
  try {
    desk.spawn("xfce4-panel", []);
    const start = await waitFor(
      () => {
        const bottom = tryRun(() => workAreaBottom(desk));
        return bottom && bottom < 800 ? bottom : null;
      },
      { what: "xfce4-panel's room along the bottom", timeout: 60000 },
    );
    assert.ok(start > 740, `the panel keeps the bottom from ${start}`);
    await standingOn(ctx, env, desk, start, `${wm}: her to stand on the panel`, async (wid, feet) => {
      const grow = async (size, when) => {
        desk.run("xfconf-query", ["-c", "xfce4-panel", "-p", "/panels/panel-1/size", "-s", String(size)]);
        await waitFor(() => workAreaBottom(desk) === start - (size - 32), { what: `the panel to grow to ${size} px${when}`, timeout: 30000 });
        await waitFor(() => feet() === start - (size - 32), { what: `${wm}: her to stand on the grown panel${when}`, timeout: 30000 });
      };
      await grow(48, "");
      if (replace) {
        await anotherTakesOver(desk, wm, wid);
        await grow(64, ` after another ${wm} took over`);
      }
    });
  } finally {
    await desk.stop();
    await bus.stop();
  }
}

/** The app's own process under the driver d: the one that runs the binary (its web processes are WebKit's). */
function appProcess(d, binary) {
  const tree = (pid) => [pid, ...childPids(pid).flatMap(tree)];
  return tree(d.proc.pid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] === binary;
    } catch {
      return false;
    }
  });
}

/**
 * What the process writes to its sockets (its X connections among them) in
 * `seconds`, by descriptor: {fd: count}; null where it cannot be traced.
 */
function socketWrites(pid, seconds) {
  const traced = spawnSync("timeout", [String(seconds), "strace", "-f", "-qq", "-e", "trace=write,writev", "-p", String(pid)], {
    encoding: "utf8",
  });
  if (traced.error || /Operation not permitted|ptrace/.test(traced.stderr)) return null;
  const writes = {};
  for (const [, fd] of traced.stderr.matchAll(/writev?\((\d+),/g)) {
    const target = (() => {
      try {
        return readlinkSync(`/proc/${pid}/fd/${fd}`);
      } catch {
        return "";
      }
    })();
    if (target.startsWith("socket:")) writes[fd] = (writes[fd] ?? 0) + 1;
  }
  return writes;
}

/** The work area's bottom edge: where a window standing on the panel ends. */
function workAreaBottom(desk) {
  const m = /=\s*(\d+), (\d+), (\d+), (\d+)/.exec(desk.run("xprop", ["-root", "_NET_WORKAREA"]));
  return m ? Number(m[2]) + Number(m[4]) : null;
}

export const tests = {
  async "under fluxbox with a compositor the clicks beside her and in her window's clear corners reach the window below, and with click-through on the click on her body does"(ctx) {
    await framePassesClicks(ctx, "fluxbox");
  },

  async "under icewm with a compositor the clicks beside her and in her window's clear corners reach the window below, also once another icewm replaced it, and with click-through on the click on her body does"(ctx) {
    await framePassesClicks(ctx, "icewm", { replace: true });
  },

  async "under i3 a click on her gives her the keys, and what is typed lands in her quick input; after Escape in it, in the window before"(ctx) {
    const config = join(ctx.root, "i3-config");
    writeFileSync(config, "# i3 config file (v4)\nfont pango:monospace 8\nbar {\n  position bottom\n}\n");
    await noFocusAtMap(ctx, "i3", { args: ["-c", config], under: true, giveBack: true });
  },

  async "under jwm a click on her gives her the keys, and what is typed lands in her quick input; after Escape in it, in the window before"(ctx) {
    await noFocusAtMap(ctx, "jwm", { under: true, giveBack: true });
  },

  async "under openbox, after a click on her and Escape in her quick input, what is typed lands in the window before"(ctx) {
    await noFocusAtMap(ctx, "openbox", { under: true, giveBack: true });
  },

  async "under xfwm4, when xfce4-panel grows, she stands on it again"(ctx) {
    await standsOnAGrowingPanel(ctx, "xfwm4");
  },

  async "under openbox, when xfce4-panel grows, she stands on it again, also once another openbox replaced it"(ctx) {
    await standsOnAGrowingPanel(ctx, "openbox", { replace: true });
  },

  async "under i3, while she is hidden, the host sends the X server nothing"(ctx) {
    if (spawnSync("strace", ["-V"]).error) return console.log("     strace is missing: the check of her X traffic is skipped");
    const config = join(ctx.root, "i3-config");
    writeFileSync(config, "# i3 config file (v4)\nfont pango:monospace 8\nbar {\n  position bottom\n}\n");
    const desk = await startDesktop(ctx, "i3", ["-c", config]);
    try {
      seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false }, companion: { idle: { mode: "stay" } } });
      await withApp({ ...ctx, env: desk.env }, async (d) => {
        await showCompanion(d);
        await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "her services", timeout: 60000 });
        await callRaw(d, "plugin:window|hide", { label: "companion" });
        await waitFor(async () => !JSON.parse((await callRaw(d, "plugin:window|is_visible", { label: "companion" })).text), {
          what: "her to hide",
        });
        await sleep(3000);
        const pid = appProcess(d, ctx.binary);
        assert.ok(pid, "no process of the app under the driver");
        const writes = socketWrites(pid, 10);
        if (!writes) return console.log("     the app cannot be traced here: the check of her X traffic is skipped");
        assert.deepEqual(writes, {}, `hidden, she wrote to her sockets (by descriptor, in 10 s): ${JSON.stringify(writes)}`);
      });
    } finally {
      await desk.stop();
    }
  },

  async "under i3, when i3 restarts with a taller bar, she stands on the new bar"(ctx) {
    const config = join(ctx.root, "i3-config");
    // No border on floating windows: her frame is her window, so she stands right on the bar.
    const write = (size) =>
      writeFileSync(config, `# i3 config file (v4)\nfont pango:monospace ${size}\ndefault_floating_border none\nbar {\n  position bottom\n}\n`);
    write(8);
    const desk = await startDesktop(ctx, "i3", ["-c", config]);
    try {
      const barTop = () => {
        const bar = tryRun(() => desk.run("xdotool", ["search", "--onlyvisible", "--class", "^i3bar$"]).trim().split("\n")[0]);
        return bar ? tryRun(() => geometry(desk, bar).y) : null;
      };
      const first = await waitFor(() => {
        const top = barTop();
        return top && top > 700 && top < 800 ? top : null;
      }, { what: "i3bar along the bottom", timeout: 30000 });
      await standingOn(ctx, ctx.env, desk, first, "her to stand on i3bar", async (_wid, feet) => {
        write(16);
        desk.run("i3-msg", ["restart"]);
        const taller = await waitFor(() => {
          const top = barTop();
          return top && top < first ? top : null;
        }, { what: "the taller bar after i3's restart", timeout: 60000 });
        await waitFor(() => feet() === taller, { what: `her to stand on the taller bar (at ${taller}; her feet at ${feet()})`, timeout: 30000 });
      });
    } finally {
      await desk.stop();
    }
  },
};
