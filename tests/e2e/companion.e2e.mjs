// The companion end to end: a message typed into the quick input streams its
// reply from a local Ollama stand-in into the bubble and into mavo.db; a reply
// the stand-in breaks off keeps its streamed text beside the error that says it
// was cut off, a Retry while the stand-in is away keeps it and says it tried
// again, and one once it is back asks the question once and stores it once;
// the panel opening over her sends her beside it and its closing back to her
// place; the hide shortcut hides and shows the window; a screenshot is kept as output.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, "../../frontend");

/** Settings of an onboarded user on the local Ollama stand-in. */
export function seedCompanionSettings(env, ollamaUrl) {
  seedSettings(env, {
    onboardingComplete: true,
    ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: ollamaUrl } } },
    voice: { ttsEnabled: false },
  });
}

/** The stored messages, read the way any SQLite client would. */
export function storedMessages(env) {
  const Database = createRequire(join(frontend, "package.json"))("better-sqlite3");
  const db = new Database(join(env.XDG_CONFIG_HOME, "app.mavo.companion", "mavo.db"), { readonly: true });
  try {
    return db.prepare("SELECT role, content FROM messages ORDER BY id").all();
  } finally {
    db.close();
  }
}

export function visible(driver, label) {
  return callRaw(driver, "plugin:window|is_visible", { label }).then((r) => JSON.parse(r.text));
}

const windowQuery = (d, what, label) => callRaw(d, `plugin:window|${what}`, { label }).then((r) => JSON.parse(r.text));

export const bubbleText = (d) => d.exec("return document.querySelector('[data-testid=bubble-text] .bubble-text')?.textContent ?? ''");

/** The error bubble's text, once it shows. */
export const errorBubble = (d, timeout) =>
  waitFor(() => d.exec("return document.querySelector('.bubble-error')?.textContent ?? null"), { what: "the error bubble", timeout });

/** The app on an onboarded user's settings against a local Ollama stand-in started with peerOptions, closed after. */
export async function withOllamaApp(ctx, peerOptions, fn) {
  const peer = await startOllamaPeer(peerOptions);
  try {
    seedCompanionSettings(ctx.env, peer.url);
    await withApp(ctx, (d) => fn(d, peer));
  } finally {
    await peer.close();
  }
}

/** Clicks the character (a press and release without moving) to open the quick input. */
export async function openQuickInput(d) {
  // She shows with the poster while the services still start; a click answers once they are up (the toolbar with them).
  await waitFor(() => d.exec("return !!document.querySelector('.avatar-area') && !!document.querySelector('.toolbar')"), {
    what: "the companion view with its services",
    timeout: 20000,
  });
  await d.exec(`const area = document.querySelector('.avatar-area');
    const box = area.getBoundingClientRect();
    const at = { bubbles: true, button: 0, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, pointerId: 1 };
    area.dispatchEvent(new PointerEvent('pointerdown', at));
    area.dispatchEvent(new PointerEvent('pointerup', at));
    return null;`);
  const found = await d.cmd("POST", "/element", { using: "css selector", value: "input[aria-label='Message Mavo']" });
  return Object.values(found)[0];
}

/** Types a message into the quick input and presses Enter. */
export async function typeMessage(d, input, text) {
  await d.cmd("POST", `/element/${input}/value`, { text: `${text}\uE007` });
}

/** Once she shows, opens the quick input and sends text. */
export async function sendMessage(d, text) {
  await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 15000 });
  const input = await openQuickInput(d);
  await typeMessage(d, input, text);
}

export const tests = {
  async "a typed message gets a streamed reply in the bubble and in mavo.db"(ctx) {
    await withOllamaApp(ctx, { reply: "Hello from Ollama — ok ✓", delayMs: 80 }, async (d, peer) => {
      await sendMessage(d, "Hi Mavo, how are you doing");
      const seen = new Set();
      await waitFor(
        async () => {
          const text = await bubbleText(d);
          if (text) seen.add(text);
          return text === "Hello from Ollama — ok ✓";
        },
        { what: "the whole reply in the bubble", timeout: 20000, interval: 20 },
      );
      assert.ok(seen.size > 1, `the reply arrived in pieces (${[...seen].join(" | ")})`);
      const shot = await d.cmd("GET", "/screenshot");
      const out = join(dirname(ctx.binary), "e2e-output");
      mkdirSync(out, { recursive: true });
      writeFileSync(join(out, "companion-bubble.png"), Buffer.from(shot, "base64"));
      await waitFor(
        () => storedMessages(ctx.env).some((m) => m.role === "assistant" && m.content === "Hello from Ollama — ok ✓"),
        { what: "the reply in mavo.db" },
      );
      assert.deepEqual(
        storedMessages(ctx.env).filter((m) => m.role === "user").map((m) => m.content),
        ["Hi Mavo, how are you doing"],
      );
      const chat = peer.requests.find((q) => q.url === "/api/chat");
      assert.equal(JSON.parse(chat.body).model, "llama3.2:3b");
    });
  },

  async "a reply the model server breaks off keeps its streamed text beside the error"(ctx) {
    const cut = { reply: "Roses are red, violets are blue, sugar is sweet", cutAfterWords: 3, delayMs: 40 };
    await withOllamaApp(ctx, cut, async (d) => {
      await sendMessage(d, "write me a poem");
      const alert = await errorBubble(d, 20000);
      assert.ok(alert.includes("Roses are red, …"), alert);
      // The server answered and then went away: the reply was cut off, Ollama was reachable.
      assert.ok(alert.includes("The reply was cut off before it was finished. Press Retry to ask again."), alert);
      assert.ok(!alert.includes("can't reach"), alert);
      assert.ok(alert.includes("Retry"), alert);
      const out = join(dirname(ctx.binary), "e2e-output");
      mkdirSync(out, { recursive: true });
      writeFileSync(join(out, "companion-cut-off.png"), Buffer.from(await d.cmd("GET", "/screenshot"), "base64"));
      await waitFor(
        () => storedMessages(ctx.env).some((m) => m.role === "assistant" && m.content === "Roses are red, …"),
        { what: "the cut-off reply in mavo.db" },
      );
    });
  },

  async "a Retry after the server cut a reply off asks the question once and stores it once; one while it is away keeps the cut-off reply"(ctx) {
    // Any free port: the address is taken again when the server comes back.
    let peer = await startOllamaPeer({ port: 0, reply: "Once upon a time there was a dragon", cutAfterWords: 3, delayMs: 40 });
    try {
      seedCompanionSettings(ctx.env, peer.url);
      await withApp(ctx, async (d) => {
        await sendMessage(d, "tell me a story");
        await waitFor(() => d.exec("return !!document.querySelector('.bubble-error')"), { what: "the error bubble", timeout: 20000 });
        await waitFor(() => storedMessages(ctx.env).some((m) => m.content === "Once upon a …"), { what: "the cut-off reply in mavo.db" });
        // A Retry while the server is away fails again and keeps the cut-off reply.
        await peer.close();
        const failures = () =>
          d.exec("return JSON.parse(localStorage.getItem('mavo.diagnostics') ?? '[]').filter((e) => e.source === 'chat:ollama').length");
        await d.exec("document.querySelector('.bubble-error button').click(); return null;");
        await waitFor(async () => (await failures()) >= 2, { what: "the Retry to fail while the server is away", timeout: 20000 });
        const again = await waitFor(
          () => d.exec("return document.querySelector('.bubble-error')?.textContent ?? ''").then((t) => (t.includes("Once upon a …") ? t : null)),
          { what: "the error bubble with the cut-off reply again", timeout: 20000 },
        );
        // Told as a new attempt, now against a server that is gone.
        assert.ok(again.includes("Tried again: I can't reach Ollama."), again);
        assert.deepEqual(
          storedMessages(ctx.env).map((m) => `${m.role}: ${m.content}`),
          ["user: tell me a story", "assistant: Once upon a …"],
        );
        // The server comes back on the same address, whole this time; the next Retry asks it.
        peer = await startOllamaPeer({ port: peer.port, reply: "A dragon lived in a cave. The end." });
        await sleep(1000);
        await d.exec("document.querySelector('.bubble-error button').click(); return null;");
        await waitFor(() => storedMessages(ctx.env).some((m) => m.content === "A dragon lived in a cave. The end."), {
          what: "the new reply in mavo.db",
          timeout: 20000,
        });
        assert.deepEqual(
          storedMessages(ctx.env).map((m) => `${m.role}: ${m.content}`),
          ["user: tell me a story", "assistant: A dragon lived in a cave. The end."],
        );
        // The chat turn's request, not the fact learning that follows the reply.
        const turns = peer.requests
          .filter((q) => q.url === "/api/chat")
          .map((q) => JSON.parse(q.body).messages)
          .filter((messages) => messages.at(-1)?.content === "tell me a story");
        assert.equal(turns.length, 1, "the Retry asked once");
        assert.deepEqual(
          turns[0].filter((m) => m.role !== "system"),
          [{ role: "user", content: "tell me a story" }],
        );
        assert.equal(await d.exec("return document.querySelector('.bubble-error') === null"), true);
      });
    } finally {
      await peer.close();
    }
  },

  async "the panel opening over her sends her beside it, and its closing back to the place the user gave her"(ctx) {
    const peer = await startOllamaPeer({ port: 0 });
    try {
      const home = { x: 500, y: 200 };
      seedSettings(ctx.env, {
        onboardingComplete: true,
        ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: peer.url } } },
        voice: { ttsEnabled: false },
        companion: { position: home },
      });
      const stored = () =>
        JSON.parse(readFileSync(join(ctx.env.XDG_DATA_HOME, "app.mavo.companion", "settings.json"), "utf8")).settings.companion.position;
      await withApp(ctx, async (d) => {
        const rect = async (label) => ({ ...(await windowQuery(d, "outer_position", label)), ...(await windowQuery(d, "outer_size", label)) });
        const standsAt = async (p) => {
          const me = await rect("companion");
          return me.x === p.x && me.y === p.y;
        };
        await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 15000 });
        await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
        await waitFor(() => standsAt(home), { what: "her at the place she was given" });
        // A panel over her, with room beside it on this 1280 px screen.
        await callRaw(d, "plugin:window|set_size", { label: "panel", width: 720, height: 560 });
        await callRaw(d, "plugin:window|set_position", { label: "panel", x: 400, y: 100 });
        await callRaw(d, "open_panel", { route: "chat" });
        await waitFor(() => visible(d, "panel"), { what: "the panel to show" });
        const clear = async () => {
          const [me, panel] = [await rect("companion"), await rect("panel")];
          return me.x + me.width <= panel.x || me.x >= panel.x + panel.width || me.y + me.height <= panel.y || me.y >= panel.y + panel.height;
        };
        await waitFor(clear, { what: "her beside the panel", timeout: 20000 });
        await sleep(1000);
        assert.deepEqual(stored(), home, "her place stays the user's");
        await callRaw(d, "plugin:window|hide", { label: "panel" });
        await waitFor(() => standsAt(home), { what: "her back at her place", timeout: 20000 });
        await sleep(1000);
        assert.deepEqual(stored(), home);
      });
    } finally {
      await peer.close();
    }
  },

  async "Ctrl+Alt+K hides and shows the companion"(ctx) {
    try {
      execFileSync("xdotool", ["version"], { stdio: "ignore" });
    } catch {
      console.log("     xdotool is missing: the shortcut check is skipped");
      return;
    }
    const peer = await startOllamaPeer();
    try {
      seedCompanionSettings(ctx.env, peer.url);
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 15000 });
        // The shortcuts are registered near the end of the services' start, before the toolbar joins her.
        await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
        await sleep(500);
        execFileSync("xdotool", ["key", "ctrl+alt+k"], { env: ctx.env });
        await waitFor(async () => !(await visible(d, "companion")), { what: "the companion to hide" });
        execFileSync("xdotool", ["key", "ctrl+alt+k"], { env: ctx.env });
        await waitFor(() => visible(d, "companion"), { what: "the companion to show again" });
      });
    } finally {
      await peer.close();
    }
  },
};
