// The companion under window managers other than openbox, each on a display
// of the check's own. Under icewm and fluxbox her window takes no keyboard
// focus when it maps and asks for no attention, a click on her gives her
// the keys and Escape in her quick input gives them back to the window the
// user typed in; icewm's Alt+Tab list leaves her out. Under i3, which publishes no
// work area, her window maps at her first place, and that place stands clear
// of i3bar.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { placesFromMap } from "./place.e2e.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const DESKTOP = "2060a0";
const AT = { x: 400, y: 150 }; // where the companion (300 x 470) starts when she has a place
const TORSO = 280; // a row through her arms and body, from the window's top

/**
 * An Xvfb display of the check's own with the window manager `wm` on it:
 * {env (the check's env on that display), run(command, args) (its output),
 * stop()}.
 */
export async function startDesktop(ctx, wm, args = []) {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  let number = "";
  xvfb.stdio[3].on("data", (chunk) => (number += chunk));
  const procs = [xvfb];
  const stop = async () => {
    for (const p of procs.reverse()) if (p.exitCode === null && p.signalCode === null) p.kill();
    await sleep(200);
  };
  try {
    await waitFor(() => /\d+\n/.test(number), { what: "a display of the check's own", timeout: 30000 });
    const env = { ...ctx.env, DISPLAY: `:${number.trim()}` };
    const run = (command, args) => execFileSync(command, args, { env, stdio: ["ignore", "pipe", "ignore"] }).toString();
    // A window manager now and then ends or stalls at its first start on a
    // loaded machine (fluxbox, writing its first configuration): it gets one more.
    const managing = () => tryRun(() => run("wmctrl", ["-m"]));
    for (let attempt = 1; ; attempt++) {
      const manager = spawn(wm, args, { env, stdio: "ignore" });
      procs.push(manager);
      const ended = () => (manager.exitCode ?? manager.signalCode) !== null;
      const last = attempt === 2;
      try {
        await waitFor(() => managing() || (!last && ended()), { what: `${wm} to manage the display`, timeout: last ? 30000 : 20000 });
      } catch (e) {
        if (last) throw e;
      }
      if (managing()) break;
      console.log(`     (${wm} did not manage the display at its first start (${ended() ? "it ended" : "it stalled"}); starting it again)`);
      manager.kill("SIGKILL");
      await sleep(200);
    }
    return { env, run, spawn: (command, args) => procs.push(spawn(command, args, { env, stdio: ["ignore", "pipe", "ignore"] })) && procs.at(-1), stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

export function tryRun(fn) {
  try {
    return fn();
  } catch {
    return null;
  }
}

export function build(ctx, name, libs) {
  const bin = join(ctx.root, name);
  execFileSync("cc", ["-o", bin, join(here, "support", `${name}.c`), ...libs]);
  return bin;
}

/**
 * A plain window of the check's own, named `name`, once it is on screen:
 * {id, typed() (the text typed in it so far)}.
 */
export async function startTypingWindow(desk, bin, name) {
  const proc = desk.spawn(bin, [name]);
  let out = "";
  proc.stdout.on("data", (chunk) => (out += chunk));
  const id = await waitFor(() => /^0x[0-9a-f]+\n/.test(out) && out.split("\n")[0], { what: `the window "${name}"`, timeout: 30000 });
  const typed = () =>
    out
      .split("\n")
      .filter((line) => line.startsWith("typed "))
      .map((line) => line.slice(6))
      .join("");
  return { id, typed };
}

/** A plain window of the check's own, named `name`; its X id once it is on screen. */
export async function startWindow(desk, bin, name) {
  return (await startTypingWindow(desk, bin, name)).id;
}

export const focused = (desk) => Number(desk.run("xdotool", ["getwindowfocus"]).trim());

/**
 * Her own X window, once it is on screen: the one of her size, since her tray
 * icon, docked in the panel's tray, is named Mavo too.
 */
export const herWindow = (desk) =>
  waitFor(
    () =>
      tryRun(() =>
        desk
          .run("xdotool", ["search", "--onlyvisible", "--name", "^Mavo$"])
          .trim()
          .split("\n")
          .find((id) => {
            const g = geometry(desk, id);
            return g.width === 300 && g.height === 470;
          }),
      ),
    { what: "her window on screen", timeout: 60000 },
  );

/** The height of icewm's Alt+Tab list, one row for each window it lists; the list is closed again with Escape. */
async function switcherHeight(desk) {
  desk.run("xdotool", ["keydown", "alt", "key", "Tab"]);
  try {
    const list = await waitFor(() => tryRun(() => desk.run("xdotool", ["search", "--onlyvisible", "--name", "^IceSwitch$"]).trim()), {
      what: "icewm's Alt+Tab list",
      timeout: 15000,
    });
    const info = desk.run("xwininfo", ["-id", list.split("\n")[0]]);
    return Number(/Height: (\d+)/.exec(info)[1]);
  } finally {
    desk.run("xdotool", ["key", "Escape", "keyup", "alt"]);
    await sleep(300);
  }
}

/** Her window's place and size on screen: {x, y, width, height}. */
export function geometry(desk, wid) {
  const out = desk.run("xdotool", ["getwindowgeometry", "--shell", wid]);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)`, "m").exec(out)[1]);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

export async function showCompanion(d) {
  await waitFor(async () => JSON.parse((await callRaw(d, "plugin:window|is_visible", { label: "companion" })).text), {
    what: "the companion to show",
    timeout: 60000,
  });
}

/**
 * The app on desk with her placed at `at` and staying there; fn(d, wid) runs
 * once she shows and her first 3D frame is drawn.
 */
export async function withHerDrawn(ctx, desk, at, fn) {
  seedSettings(ctx.env, {
    onboardingComplete: true,
    voice: { ttsEnabled: false },
    companion: { position: at, idle: { mode: "stay", wanderAfterMin: 2, sleepAfterMin: 10 } },
  });
  await withApp({ ...ctx, env: { ...desk.env, MAVO_STARTUP_TRACE: "1" } }, async (d) => {
    await showCompanion(d);
    const wid = await herWindow(desk);
    await waitFor(() => /mavo: first frame drawn/.test(d.log()), { what: "her first 3D frame", timeout: 90000 });
    await fn(d, wid);
  });
}

/**
 * Under the window manager `wm` (which gives a new window the keys): her map
 * leaves the keys in the window the user types in and asks for no attention;
 * a click on her body gives her the keys and opens her quick input, which
 * then gets what is typed. With `switcher`, icewm's Alt+Tab list leaves her out;
 * `args` start the window manager; with `under`, the typing window lies under her;
 * with `giveBack`, Escape in her quick input gives the typing window the keys back.
 */
export async function noFocusAtMap(ctx, wm, { switcher = false, args = [], under = false, giveBack = false } = {}) {
  const desk = await startDesktop(ctx, wm, args);
  try {
    const windowBin = build(ctx, "test-window", ["-lX11"]);
    const probe = build(ctx, "desktop-probe", ["-lX11", "-lXext", "-lpng"]);
    const typingWindow = await startTypingWindow(desk, windowBin, "typing");
    const typing = typingWindow.id;
    await waitFor(() => focused(desk) === Number(typing), { what: "the typing window to have the keys", timeout: 30000 });
    if (under) desk.run("xdotool", ["windowsize", typing, "1000", "700", "windowmove", typing, "100", "40"]);
    const alone = switcher ? await switcherHeight(desk) : 0;
    await waitFor(() => focused(desk) === Number(typing), { what: "the keys back in the typing window", timeout: 15000 });

    await withHerDrawn(ctx, desk, AT, async (d, wid) => {
      await sleep(1000);

      // The keys stay where the user was typing, and nothing asks for attention.
      assert.equal(focused(desk), Number(typing), `${wm}: the keyboard focus left the typing window when she showed`);
      const state = desk.run("xprop", ["-id", wid, "_NET_WM_STATE"]);
      assert.doesNotMatch(state, /DEMANDS_ATTENTION/);
      assert.match(state, /_NET_WM_STATE_ABOVE/);

      if (switcher) {
        // Alt+Tab lists the typing window alone.
        assert.equal(await switcherHeight(desk), alone, "Alt+Tab lists her");
        await waitFor(() => focused(desk) === Number(typing), { what: "the keys back in the typing window", timeout: 15000 });
      }

      // A click on her body opens her quick input and gives her the keys:
      // what the user types goes there.
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), {
        what: "her services, which answer a click",
        timeout: 60000,
      });
      desk.run(probe, ["root", DESKTOP]);
      await sleep(500);
      const at = geometry(desk, wid);
      const pixels = desk.run(probe, ["row", String(at.y + TORSO), String(at.x), String(at.x + at.width - 1)]).trim().split("\n");
      const hers = pixels.map((p, i) => (p === DESKTOP ? -1 : i)).filter((i) => i >= 0);
      assert.ok(hers.length > 0, "nothing of her on her torso's row");
      const x = at.x + Math.round((hers[0] + hers.at(-1)) / 2);
      desk.run("xdotool", ["mousemove", String(x), String(at.y + TORSO), "click", "1"]);
      await waitFor(() => focused(desk) === Number(wid), { what: `${wm}: her window to get the keys from a click on her`, timeout: 15000 });
      const typed = () => d.exec("return document.querySelector(\"input[aria-label='Message Mavo']\")?.value ?? null");
      await waitFor(async () => (await typed()) !== null, { what: "her quick input", timeout: 15000 });
      desk.run("xdotool", ["type", "--delay", "50", "hello"]);
      await waitFor(async () => (await typed()) === "hello", { what: "the keys typed to reach her quick input", timeout: 15000 });

      if (giveBack) {
        // Escape closes her quick input, and what is typed next lands where the user typed before.
        desk.run("xdotool", ["key", "Escape"]);
        await waitFor(async () => (await typed()) === null, { what: "her quick input to close", timeout: 15000 });
        await waitFor(() => focused(desk) === Number(typing), { what: `${wm}: the keys back in the typing window after Escape`, timeout: 15000 });
        desk.run("xdotool", ["type", "--delay", "50", "again"]);
        await waitFor(() => typingWindow.typed() === "again", {
          what: `${wm}: the keys typed after Escape to reach the typing window (it got "${typingWindow.typed()}")`,
          timeout: 15000,
        });
      }
    });

    if (switcher) {
      // The list does show each window it lists: another plain window makes it taller.
      await startWindow(desk, windowBin, "another");
      assert.ok((await switcherHeight(desk)) > alone, "Alt+Tab's list did not grow with another window");
    }
  } finally {
    await desk.stop();
  }
}

export const tests = {
  async "under icewm she takes no focus at her map and asks no attention, Alt+Tab leaves her out, a click on her gives her the keys, and Escape in her quick input gives them back"(ctx) {
    await noFocusAtMap(ctx, "icewm", { switcher: true, giveBack: true });
  },

  async "under fluxbox she takes no focus at her map and asks no attention, a click on her gives her the keys, and Escape in her quick input gives them back"(ctx) {
    await noFocusAtMap(ctx, "fluxbox", { giveBack: true });
  },

  async "under i3, which publishes no work area, her window maps at her first place, clear of i3bar"(ctx) {
    const config = join(ctx.root, "i3-config");
    writeFileSync(config, "# i3 config file (v4)\nfont pango:monospace 8\nbar {\n  position bottom\n}\n");
    const desk = await startDesktop(ctx, "i3", ["-c", config]);
    try {
      const bar = await waitFor(() => tryRun(() => desk.run("xdotool", ["search", "--onlyvisible", "--class", "^i3bar$"]).trim().split("\n")[0]), {
        what: "i3bar",
        timeout: 30000,
      });
      await waitFor(() => /_NET_WM_STRUT_PARTIAL\(CARDINAL\)/.test(desk.run("xprop", ["-id", bar, "_NET_WM_STRUT_PARTIAL"])), {
        what: "i3bar's strut",
        timeout: 30000,
      });
      assert.match(desk.run("xprop", ["-root", "_NET_WORKAREA"]), /not found/, "i3 publishes a work area here");
      const barTop = geometry(desk, bar).y;
      assert.ok(barTop > 700 && barTop < 800, `i3bar is not along the bottom (${barTop})`);

      seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false }, companion: { idle: { mode: "stay" } } });
      const places = placesFromMap(desk.env);
      try {
        await withApp({ ...ctx, env: desk.env }, async (d) => {
          await showCompanion(d);
          const wid = await herWindow(desk);
          await sleep(2000);
          const her = geometry(desk, wid);
          // i3 maps a floating window by the border and title it would have
          // (though it draws none for her) from where it was asked to, and
          // moves it where asked from then on: near her place first, then at
          // it; never elsewhere.
          const seen = await places.stop();
          assert.equal(seen.at(-1), `${her.x},${her.y}`);
          for (const place of seen) {
            const [x, y] = place.split(",").map(Number);
            assert.ok(Math.abs(x - her.x) <= 4 && y >= her.y && y - her.y <= 24, `her window was at ${seen.join(" then ")}`);
          }
          assert.ok(her.y + her.height <= barTop, `her window (${JSON.stringify(her)}) overlaps i3bar, whose top is at ${barTop}`);
          assert.ok(her.y + her.height >= barTop - 40, `her window (${JSON.stringify(her)}) does not stand on i3bar (${barTop})`);
        });
      } finally {
        await places.stop();
      }
    } finally {
      await desk.stop();
    }
  },
};
