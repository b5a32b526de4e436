// Screen help from her side (the shortcut, her camera button) with the panel
// hidden, and from the panel's own camera button with the panel open: the
// screenshot offered for review must hold no pixel of Mavo's windows. It is
// compared with a capture made just before, which hides the companion and
// finds the panel hidden.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { outputFolder } from "./panel.e2e.mjs";
import { hasXdotool } from "./support/pointer.mjs";
import { callRaw, pageView, seedSettings, waitFor, withApp } from "./webdriver.mjs";

const WIDTH = 1280;

/** The review card's image, once the panel shows one (or the capture's error). */
async function reviewedShot(d) {
  await pageView(d, "panel");
  const shown = await waitFor(
    () =>
      d.exec(
        "const e = document.querySelector('.capture-error'); if (e) return { error: e.textContent };" +
          "const img = document.querySelector('.shot-review img'); return img ? { src: img.getAttribute('src') } : null;",
      ),
    { what: "the screenshot review", timeout: 20000 },
  );
  assert.ok(!shown.error, `the capture failed: ${shown.error}`);
  return shown.src.slice(shown.src.indexOf(",") + 1);
}

async function companionReady(d) {
  await pageView(d, "companion");
  await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the companion with its services", timeout: 20000 });
}

const TRIGGERS = {
  "Ctrl+Alt+S": (d, ctx) => execFileSync("xdotool", ["key", "ctrl+alt+s"], { env: ctx.env }),
  "her camera button": (d) => d.exec("document.querySelector(\"button[title='Share a screenshot']\").click(); return null;"),
};

const SETTINGS = {
  onboardingComplete: true,
  ai: { provider: "ollama", providers: { ollama: { model: "llava:7b", baseUrl: "http://127.0.0.1:9" } } },
  screen: { enabled: true, maxWidth: WIDTH },
};

/** The screen without Mavo, then the screenshot `trigger` brings to the review, which must be the same picture. */
async function capturesNoneOfMavo(ctx, name, trigger) {
  if (!hasXdotool()) {
    console.log("     xdotool is missing: the screen help check is skipped");
    return;
  }
  seedSettings(ctx.env, SETTINGS);
  await withApp(ctx, async (d) => {
    await companionReady(d);
    const before = await callRaw(d, "capture_screen", { maxWidth: WIDTH });
    assert.equal(before.status, 200, before.text);
    const reference = JSON.parse(before.text).base64;
    await trigger(d, ctx);
    const shot = await reviewedShot(d);
    if (shot !== reference) {
      const out = outputFolder(ctx);
      const tag = name.replace(/\W+/g, "-");
      writeFileSync(join(out, `screen-help-${tag}-reference.png`), Buffer.from(reference, "base64"));
      writeFileSync(join(out, `screen-help-${tag}-sent.png`), Buffer.from(shot, "base64"));
    }
    assert.ok(shot === reference, "the screenshot differs from the screen without Mavo (both pictures are in e2e-output)");
  });
}

/** The panel open at the chat, in front, then its own camera button pressed. */
async function panelCameraButton(d) {
  await callRaw(d, "open_panel", { route: "chat" });
  await pageView(d, "panel");
  await waitFor(() => d.exec("return !!document.querySelector(\"button[aria-label='Capture a screenshot']\")"), {
    what: "the chat view's camera button",
    timeout: 20000,
  });
  await d.exec("document.querySelector(\"button[aria-label='Capture a screenshot']\").click(); return null;");
}

export const tests = {
  ...Object.fromEntries(
    Object.entries(TRIGGERS).map(([name, trigger]) => [
      `screen help by ${name} with the panel hidden captures none of Mavo's windows`,
      (ctx) => capturesNoneOfMavo(ctx, name, trigger),
    ]),
  ),
  "the panel's own camera button with the panel open captures none of Mavo's windows": (ctx) =>
    capturesNoneOfMavo(ctx, "the panel's camera button", panelCameraButton),
};
