// The settings pages in the real panel: each one is opened, used the way a
// person would (presets, switches with their questions, the open dialog for an
// approved app, a search key saved to and removed from the keyring, a speech
// model download that fails with the host's sentence), its effect read back
// from settings.json, and a screenshot of it kept in build/e2e-output.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { hasXdotool } from "./support/pointer.mjs";
import { callRaw, pageView, panelView, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

// An Ollama with one model that reads images and one that does not.
async function startVisionPeer() {
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      res.setHeader("Content-Type", "application/json");
      if (req.url === "/api/version") return res.end(JSON.stringify({ version: "0.9.0" }));
      if (req.url === "/api/tags") return res.end(JSON.stringify({ models: [{ name: "gemma3:4b" }, { name: "llama3.2:3b" }] }));
      if (req.url === "/api/show") {
        const vision = JSON.parse(body || "{}").model === "gemma3:4b";
        return res.end(JSON.stringify({ capabilities: vision ? ["completion", "vision"] : ["completion"] }));
      }
      res.statusCode = 404;
      res.end(JSON.stringify({ error: "not found" }));
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const url = `http://127.0.0.1:${server.address().port}`;
  return { url, close: () => new Promise((r) => server.close(r)) };
}

const stored = (env) =>
  JSON.parse(readFileSync(join(env.XDG_DATA_HOME, "app.mavo.companion", "settings.json"), "utf8")).settings;

async function screenshot(d, ctx, name, { whole = true } = {}) {
  await sleep(250);
  const out = join(dirname(ctx.binary), "e2e-output");
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, `settings-${name}.png`), Buffer.from(await d.cmd("GET", "/screenshot"), "base64"));
  if (!whole) return;
  // Long pages also get a picture of their end.
  const long = await d.exec(
    "const c = document.querySelector('.content'); if (c.scrollHeight <= c.clientHeight + 40) return false; c.scrollTop = c.scrollHeight; return true;",
  );
  if (long) {
    await sleep(150);
    writeFileSync(join(out, `settings-${name}-end.png`), Buffer.from(await d.cmd("GET", "/screenshot"), "base64"));
    await d.exec("document.querySelector('.content').scrollTop = 0; return null");
  }
}

// Page actions done in the page itself, as a click or a choice would be.
const press = (d, text) =>
  waitFor(
    () =>
      d.exec(
        `const b = [...document.querySelectorAll("button")].filter((x) => x.textContent.trim() === arguments[0] && !x.disabled).at(-1);
         if (!b) return false; b.click(); return true;`,
        [text],
      ),
    { what: `the button ${text}` },
  );
const flip = (d, label) =>
  waitFor(
    () =>
      d.exec(
        `const t = [...document.querySelectorAll("label.toggle")].find((l) => l.querySelector("strong")?.textContent === arguments[0]);
         const input = t?.querySelector("input");
         if (!input || input.disabled) return false; input.click(); return true;`,
        [label],
      ),
    { what: `the switch ${label}` },
  );
const choose = (d, label, value) =>
  waitFor(
    () =>
      d.exec(
        `const l = [...document.querySelectorAll("label")].find((x) => x.textContent === arguments[0]);
         const select = l && document.getElementById(l.htmlFor);
         if (!select || ![...select.options].some((o) => o.value === arguments[1])) return false;
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, arguments[1]);
         select.dispatchEvent(new Event("change", { bubbles: true }));
         return true;`,
        [label, value],
      ),
    { what: `the choice ${value} in ${label}` },
  );
const contentText = (d) => d.exec("return document.querySelector('.content')?.innerText ?? ''");
const shows = (d, text, what = text) => waitFor(async () => (await contentText(d)).includes(text), { what });

async function openRoute(d, route) {
  await d.exec("location.hash = arguments[0]; return null", [route]);
  await waitFor(
    () =>
      d.exec(
        "return !document.querySelector('.page-loading') && document.querySelector('.nav-item[aria-current=page]')?.getAttribute('href') === '#' + arguments[0] && !!document.querySelector('.content .card')",
        [route],
      ),
    { what: `the ${route} page` },
  );
}

// Picks a file in the GTK open dialog by typing its whole path.
function pickInDialog(env, title, path) {
  const dialog = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${title}$`], { env, timeout: 10000 })
    .toString()
    .trim()
    .split("\n")[0];
  execFileSync("xdotool", ["windowactivate", "--sync", dialog], { env });
  execFileSync("sleep", ["0.3"]);
  execFileSync("xdotool", ["key", "ctrl+l"], { env });
  execFileSync("sleep", ["0.2"]);
  execFileSync("xdotool", ["type", "--delay", "5", path], { env });
  execFileSync("sleep", ["0.3"]);
  execFileSync("xdotool", ["key", "Return"], { env });
}

export const tests = {
  async "every settings page of this area can be used and is kept as a screenshot"(ctx) {
    const peer = await startVisionPeer();
    try {
      seedSettings(ctx.env, {
        onboardingComplete: true,
        ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: peer.url } } },
        voice: { ttsEnabled: false },
      });
      await withApp(ctx, async (d) => {
        await callRaw(d, "open_panel", { route: "personality" });
        await panelView(d);

        await openRoute(d, "personality");
        await press(d, "Calm & gentle");
        await waitFor(() => stored(ctx.env).personality.customInstructions.startsWith("[style] "), { what: "the preset's note" });
        await choose(d, "Mode", "gentle");
        await shows(d, "At most once every");
        await press(d, "Pause for 1 hour");
        await shows(d, "Paused until");
        await screenshot(d, ctx, "personality");

        await openRoute(d, "appearance");
        await choose(d, "When left alone", "stay");
        await waitFor(async () => !(await contentText(d)).includes("Go to sleep after"), { what: "the sleep slider to go" });
        await waitFor(() => stored(ctx.env).companion.idle.mode === "stay", { what: "the idle mode stored" });
        // Last: compact mode resizes the companion, which then stores its own window state.
        await flip(d, "Compact mode");
        await waitFor(() => stored(ctx.env).companion.compact === true, { what: "compact mode stored" });
        await screenshot(d, ctx, "appearance");

        await openRoute(d, "performance");
        await press(d, "Battery saver");
        await shows(d, "Idle frame rate: 12 fps · while talking: 20 fps.");
        await waitFor(() => stored(ctx.env).companion.performance === "battery", { what: "the performance mode stored" });
        await screenshot(d, ctx, "performance");

        await openRoute(d, "actions");
        await flip(d, "Open approved apps");
        await waitFor(() => stored(ctx.env).tools.granted.includes("open_app"), { what: "the grant stored" });
        if (hasXdotool()) {
          // An executable of the test's own, so the dialog's completion has one match.
          const app = join(ctx.root, "apps", "balcony-notes");
          mkdirSync(dirname(app), { recursive: true });
          writeFileSync(app, "#!/bin/sh\nexit 0\n", { mode: 0o755 });
          await press(d, "Add an app…");
          pickInDialog(ctx.env, "Choose an app Mavo may open", app);
          await waitFor(() => stored(ctx.env).tools.approvedApps.some((a) => a.path === app && a.name === "balcony-notes"), {
            what: "the picked app stored",
          });
          await shows(d, app);
        } else {
          console.log("     xdotool is missing: picking an app is skipped");
        }
        await screenshot(d, ctx, "actions");

        await openRoute(d, "screen");
        await flip(d, "Enable screenshots on request");
        await choose(d, "Vision model", "gemma3:4b");
        await waitFor(() => stored(ctx.env).ai.visionModel === "gemma3:4b", { what: "the vision model stored" });
        const offered = await d.exec(
          "const l = [...document.querySelectorAll('label')].find((x) => x.textContent === 'Vision model'); return [...document.getElementById(l.htmlFor).options].map((o) => o.value)",
        );
        assert.deepEqual(offered, ["", "gemma3:4b"]);
        await screenshot(d, ctx, "screen");

        await openRoute(d, "awareness");
        await flip(d, "Let Mavo see the active app");
        await waitFor(() => d.exec("return !!document.querySelector('dialog.confirm-dialog')"), { what: "the question" });
        await press(d, "Turn on");
        await waitFor(() => stored(ctx.env).awareness.enabled === true, { what: "awareness stored" });
        await shows(d, "What Mavo sees right now:");
        // A private app is kept as typed: programs here have no ".exe".
        const privateApp = Object.values(
          await waitFor(() => d.cmd("POST", "/element", { using: "css selector", value: "input[aria-label='App to keep private']" }), {
            what: "the private-app field",
          }),
        )[0];
        await d.cmd("POST", `/element/${privateApp}/value`, { text: "signal-desktop\uE007" });
        await waitFor(() => stored(ctx.env).awareness.excludedApps.join() === "signal-desktop", { what: "the private app stored" });
        await shows(d, "signal-desktop");
        await screenshot(d, ctx, "awareness");

        await openRoute(d, "voice");
        // The host's own voices (espeak-ng's) fill the voice list.
        await waitFor(
          () =>
            d.exec(
              `const l = [...document.querySelectorAll("label")].find((x) => x.textContent === "Voice");
               const select = l && document.getElementById(l.htmlFor);
               return !!select && select.options.length > 1;`,
            ),
          { what: "the host's voices in the voice list" },
        );
        await choose(d, "Speech engine", "whisper-native");
        const engineStored = () => stored(ctx.env).voice.sttEngine === "whisper-native";
        if (!(await waitFor(engineStored, { timeout: 3000 }).then(() => true, () => false))) {
          // Seen now and then right after the page loads: the scripted change event is not taken. Sent once more, and said so.
          console.log("     the speech engine choice was not taken at once; choosing again");
          await choose(d, "Speech engine", "whisper-native");
          await waitFor(engineStored, { what: "the speech engine stored" });
        }
        await press(d, "Download & enable");
        await press(d, "Download");
        // No model host is reachable here: the host's own sentence is shown.
        const failure = await waitFor(() => d.exec("return document.querySelector('.content .error-box[role=alert]')?.textContent"), {
          what: "the download's failure",
          timeout: 30000,
        });
        assert.ok(failure.length > 0);
        assert.equal(stored(ctx.env).voice.sttDownloadConsent, true);
        await screenshot(d, ctx, "voice");
        await d.exec("document.querySelector('.content .error-box[role=alert]').scrollIntoView({ block: 'center' }); return null");
        await screenshot(d, ctx, "voice-download", { whole: false });

        // The in-view engine downloads through its worker; with no model host
        // reachable its own failure replaces the host's.
        await choose(d, "Speech engine", "whisper-local");
        await waitFor(() => stored(ctx.env).voice.sttEngine === "whisper-local", { what: "the in-view engine stored" });
        await press(d, "Download & enable");
        await press(d, "Download");
        const inView = await waitFor(
          () =>
            d.exec(
              "const t = document.querySelector('.content .error-box[role=alert]')?.textContent; return t && t !== arguments[0] ? t : null",
              [failure],
            ),
          { what: "the in-view download's failure", timeout: 30000 },
        );
        assert.match(inView, /^Couldn't download the speech model/);
        await d.exec("document.querySelector('.content .error-box[role=alert]').scrollIntoView({ block: 'center' }); return null");
        await screenshot(d, ctx, "voice-in-view", { whole: false });

        await openRoute(d, "search");
        await choose(d, "Search service", "brave");
        await shows(d, "Not set.");
        const keyField = Object.values(
          await waitFor(() => d.cmd("POST", "/element", { using: "css selector", value: "input[aria-label='Brave Search API key']" }), {
            what: "the key field",
          }),
        )[0];
        await d.cmd("POST", `/element/${keyField}/value`, { text: "BSAtestkey0123456789" });
        await press(d, "Save key");
        await shows(d, "only sent to api.search.brave.com", "the stored key's host");
        await screenshot(d, ctx, "search");
        await press(d, "Remove key");
        await press(d, "Remove key");
        await shows(d, "Key removed.");
        assert.equal(JSON.parse((await callRaw(d, "secret_status", { provider: "search-brave" })).text), null);
        await screenshot(d, ctx, "search-key-removed");
      });
    } finally {
      await peer.close();
    }
  },

  async "the shortcuts page refuses keys that can't be grabbed and keeps the old ones; keys it takes work at once"(ctx) {
    if (!hasXdotool()) {
      console.log("     xdotool is missing: the shortcuts check is skipped");
      return;
    }
    seedSettings(ctx.env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    await withApp(ctx, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the companion with its services", timeout: 20000 });
      await callRaw(d, "open_panel", { route: "shortcuts" });
      await panelView(d);
      await openRoute(d, "shortcuts");
      const field = async () => {
        await d.exec(
          "const l = [...document.querySelectorAll('label')].find((x) => x.textContent === 'Show / hide Mavo'); document.getElementById(l.htmlFor).dataset.e2e = 'toggle-companion'; return null",
        );
        return Object.values(await d.cmd("POST", "/element", { using: "css selector", value: "input[data-e2e='toggle-companion']" }))[0];
      };
      // The field's text selected and typed over; Tab leaves the field, which is when it is stored.
      const enter = async (text) => {
        const id = await field();
        await d.exec("const i = document.querySelector(\"input[data-e2e='toggle-companion']\"); i.focus(); i.select(); return null");
        await d.cmd("POST", `/element/${id}/value`, { text: `${text}\uE004` });
      };

      await enter("Ctrl+Alt+K+U");
      const refused = await waitFor(() => d.exec("return document.querySelector('.content [role=alert]')?.textContent ?? null"), {
        what: "the refusal",
      });
      assert.equal(refused, 'The shortcut "Ctrl+Alt+K+U" is not a valid key combination. “Show / hide Mavo” keeps Ctrl+Alt+K.');
      // The field shows the shortcut that still holds, not the keys refused.
      assert.equal(await d.exec("return document.querySelector(\"input[data-e2e='toggle-companion']\").value"), "Ctrl+Alt+K");
      await screenshot(d, ctx, "shortcuts-refused", { whole: false });
      // Not written at all, or written as it was.
      assert.equal(stored(ctx.env).shortcuts?.toggleCompanion ?? "CommandOrControl+Alt+K", "CommandOrControl+Alt+K");

      await enter("Ctrl+Alt+U");
      await waitFor(() => stored(ctx.env).shortcuts?.toggleCompanion === "Ctrl+Alt+U", { what: "the new shortcut stored" });
      assert.equal(await d.exec("return document.querySelector('.content [role=alert]')"), null);
      await pageView(d, "companion");
      await waitFor(() => d.exec("return !!document.querySelector('button[title=\"Hide Mavo (Ctrl+Alt+U)\"]')"), {
        what: "the hide button naming the new keys",
      });
      await waitFor(async () => JSON.parse((await callRaw(d, "plugin:global-shortcut|is_registered", { shortcut: "Ctrl+Alt+U" })).text), {
        what: "the new shortcut registered",
      });
      execFileSync("xdotool", ["key", "ctrl+alt+u"], { env: ctx.env });
      await waitFor(async () => JSON.parse((await callRaw(d, "plugin:window|is_visible", { label: "companion" })).text) === false, {
        what: "the companion hidden by the new keys",
      });
    });
  },
};
