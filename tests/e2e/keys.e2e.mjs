// Where the keys go after the user's own pointer on her, while another
// program has them, each on a display of the check's own: after a drag of her
// (under openbox and fluxbox), what is typed next lands in the window the user
// typed in; after a click on her toolbar's "Open chat" (under openbox and
// jwm), in the panel.
import assert from "node:assert/strict";
import { build, focused, geometry, startDesktop, startTypingWindow, withHerDrawn } from "./other-desktops.e2e.mjs";
import { dragCompanion, hasXdotool } from "./support/pointer.mjs";
import { callRaw, pageView, sleep, waitFor } from "./webdriver.mjs";

const AT = { x: 500, y: 150 }; // where the companion (300 x 470) starts; the typing window is at 40, 40

/**
 * Under `wm`: a plain window with the keys, and her at AT with her services
 * up; fn({desk, d, typing, her}) runs with them.
 */
async function withTypingAndHer(ctx, wm, fn) {
  const desk = await startDesktop(ctx, wm);
  try {
    const windowBin = build(ctx, "test-window", ["-lX11"]);
    const typing = await startTypingWindow(desk, windowBin, "typing");
    await waitFor(() => focused(desk) === Number(typing.id), { what: "the typing window to have the keys", timeout: 30000 });
    await withHerDrawn(ctx, desk, AT, async (d, her) => {
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "her services", timeout: 60000 });
      await waitFor(() => focused(desk) === Number(typing.id), { what: `${wm}: the keys left in the typing window`, timeout: 15000 });
      await fn({ desk, d, typing, her });
    });
  } finally {
    await desk.stop();
  }
}

/** Under `wm`, two drags of her with the pointer, each leaving the keys where the user typed before. */
async function dragLeavesTheKeys(ctx, wm) {
  if (!hasXdotool()) return console.log("     xdotool is missing: the drag check is skipped");
  await withTypingAndHer(ctx, wm, async ({ desk, d, typing }) => {
    let expected = "";
    for (const [i, by] of [
      [1, { x: -120, y: 60 }],
      [2, { x: 160, y: -40 }],
    ]) {
      const before = (await callRaw(d, "plugin:window|outer_position", { label: "companion" })).text;
      const after = await dragCompanion(d, desk.env, by);
      assert.notEqual(JSON.stringify(after), before, `${wm}: drag ${i} did not move her`);
      await waitFor(() => focused(desk) === Number(typing.id), { what: `${wm}: the keys back in the typing window after drag ${i}`, timeout: 15000 });
      // Past the moment in which she would ask the window manager for them again.
      await sleep(1500);
      const word = `drag${i}`;
      desk.run("xdotool", ["type", "--delay", "50", word]);
      expected += word;
      await waitFor(() => typing.typed() === expected, {
        what: `${wm}: the keys typed after drag ${i} to reach the typing window (it got "${typing.typed()}")`,
        timeout: 15000,
      });
    }
  });
}

/** The panel's composer, as the page has it: its text, or null while there is none. */
const composerText = (d) => d.exec("return document.querySelector(\"textarea[aria-label='Message Mavo']\")?.value ?? null");

/**
 * Under `wm`, "Open chat" clicked with the pointer on her toolbar: the panel
 * keeps the keys it is given. jwm's focus follows the pointer as set up here:
 * a crossing of her that it hears after the panel got them focuses her, if
 * she still takes the focus then.
 */
async function openChatKeepsTheKeys(ctx, wm) {
  if (!hasXdotool()) return console.log("     xdotool is missing: the toolbar check is skipped");
  await withTypingAndHer(ctx, wm, async ({ desk, d, typing, her }) => {
    const at = geometry(desk, her);
    // The toolbar shows while the pointer is over her.
    desk.run("xdotool", ["mousemove", String(at.x + 150), String(at.y + 320)]);
    const button = await waitFor(
      () =>
        d.exec(`const b = [...document.querySelectorAll('.toolbar button')].find((e) => (e.title || '').startsWith('Open chat'));
                if (!b) return null;
                const r = b.getBoundingClientRect();
                return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`),
      { what: "her toolbar's Open chat", timeout: 15000 },
    );
    desk.run("xdotool", ["mousemove", String(Math.round(at.x + button.x)), String(Math.round(at.y + button.y))]);
    await sleep(300);
    desk.run("xdotool", ["click", "1"]);
    await waitFor(async () => JSON.parse((await callRaw(d, "plugin:window|is_visible", { label: "panel" })).text), {
      what: `${wm}: the panel to show`,
      timeout: 30000,
    });
    await pageView(d, "panel");
    await waitFor(async () => (await composerText(d)) !== null, { what: "the panel's chat", timeout: 30000 });
    // Where in the page typed keys go; which window gets them is the window manager's.
    await d.exec("document.querySelector(\"textarea[aria-label='Message Mavo']\").focus(); return null;");
    // Past the moment in which she would ask the window manager for them back.
    await sleep(2000);
    const holder = focused(desk);
    assert.notEqual(holder, Number(her), `${wm}: she took the keys back from the panel`);
    assert.notEqual(holder, Number(typing.id), `${wm}: the keys went back to the typing window, not to the panel`);
    desk.run("xdotool", ["type", "--delay", "50", "hello"]);
    await waitFor(async () => (await composerText(d)) === "hello", {
      what: `${wm}: the keys typed to reach the panel's chat`,
      timeout: 15000,
    });
    assert.equal(typing.typed(), "", `${wm}: the typing window got keys meant for the panel`);
  });
}

export const tests = {
  async "under openbox, after a drag of her with the pointer, what is typed lands in the window the user typed in"(ctx) {
    await dragLeavesTheKeys(ctx, "openbox");
  },

  async "under fluxbox, after a drag of her with the pointer, what is typed lands in the window the user typed in"(ctx) {
    await dragLeavesTheKeys(ctx, "fluxbox");
  },

  async "under openbox, Open chat clicked with the pointer on her toolbar leaves the keys in the panel"(ctx) {
    await openChatKeepsTheKeys(ctx, "openbox");
  },

  async "under jwm, Open chat clicked with the pointer on her toolbar leaves the keys in the panel"(ctx) {
    await openChatKeepsTheKeys(ctx, "jwm");
  },
};
