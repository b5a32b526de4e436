// Desktop awareness on the real app under the session's window manager: the
// window in front reaches the prompt the model receives, a private window's
// title never does, titles can be left out, a program an interpreter runs is
// named by its window's class and fires that program's reminders, and a screen
// capture hides the visible companion for the moment of the copy.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));

/** The window helper built under each program name the test needs. */
function buildWindows(root, names) {
  const bin = join(root, "bin");
  mkdirSync(bin, { recursive: true });
  for (const name of names) execFileSync("cc", ["-o", join(bin, name), join(here, "support", "test-window.c"), "-lX11"]);
  return bin;
}

/** Opens a window of the program `name` (of the window class given, if any); resolves once it is mapped, with its id and a way to close it. */
function openWindow(env, bin, name, title, windowClass) {
  const args = windowClass ? [title, windowClass] : [title];
  const proc = spawn(join(bin, name), args, { env, stdio: ["ignore", "pipe", "ignore"] });
  return new Promise((resolve, reject) => {
    let out = "";
    proc.stdout.on("data", (chunk) => {
      out += chunk;
      const id = out.split("\n")[0];
      if (out.includes("\n")) resolve({ id, close: () => proc.kill() });
    });
    proc.on("exit", (code) => reject(new Error(`${name} window ended (${code})`)));
  });
}

const activate = (env, id) => execFileSync("wmctrl", ["-i", "-a", id], { env });

function seed(env, ollamaUrl, awareness) {
  seedSettings(env, {
    onboardingComplete: true,
    ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: ollamaUrl } } },
    voice: { ttsEnabled: false },
    awareness: { enabled: true, paused: false, includeTitles: true, excludedApps: [], ...awareness },
  });
}

/**
 * Sends a message as the panel would and returns the system prompt of the
 * reply's model request (a turn may first ask the model whether to search the
 * web; that request carries no work context).
 */
async function promptFor(d, peer, text) {
  const systemPrompts = () =>
    peer.requests
      .filter((r) => r.url === "/api/chat")
      .map((r) => JSON.parse(r.body).messages.find((m) => m.role === "system")?.content ?? "");
  const before = systemPrompts().length;
  const replyPrompt = () => systemPrompts().slice(before).find((p) => !p.startsWith("Decide if answering"));
  await callRaw(d, "plugin:event|emit", { event: "mavo://chat-command", payload: { type: "send", text } });
  await waitFor(() => replyPrompt() !== undefined, { what: "the model request", timeout: 15000 });
  return replyPrompt();
}

/** Waits until the companion's work context names the program. */
const seenApp = (d, name) =>
  waitFor(
    () =>
      d.exec(
        "const t = [...document.querySelectorAll('.status-dot')].map((e) => e.title).join(' '); return t.includes(arguments[0]);",
        [name],
      ),
    { what: `awareness to see ${name}`, timeout: 10000 },
  );

async function awareApp(ctx, awareness, fn) {
  const bin = buildWindows(ctx.root, ["gedit", "keepassxc", "python3"]);
  const peer = await startOllamaPeer({ reply: "Noted.", delayMs: 1 });
  const windows = [];
  try {
    seed(ctx.env, peer.url, awareness);
    await withApp(ctx, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
      const open = async (name, title, windowClass) => {
        const w = await openWindow(ctx.env, bin, name, title, windowClass);
        windows.push(w);
        return w;
      };
      await fn(d, peer, open);
    });
  } finally {
    for (const w of windows) w.close();
    await peer.close();
  }
}

export const tests = {
  async "switching the window in front changes the work context the model is told"(ctx) {
    await awareApp(ctx, { excludedApps: ["keepassxc.exe"] }, async (d, peer, open) => {
      const report = await open("gedit", "Quarterly report.odt");
      activate(ctx.env, report.id);
      await seenApp(d, "gedit");
      const first = await promptFor(d, peer, "What am I working on?");
      assert.match(first, /the user is in gedit \(code editor\) for about \d+ minutes?\. Window title:/);
      assert.ok(first.includes("Quarterly report.odt"), first);

      const vault = await open("keepassxc", "Bank logins - KeePassXC");
      activate(ctx.env, vault.id);
      await seenApp(d, "a private app");
      const second = await promptFor(d, peer, "And now?");
      assert.ok(second.includes("The user is in an app they marked private (Keepassxc). Do not ask about it."), second);
      assert.ok(!second.includes("Bank logins"), second);
      assert.ok(!second.includes("Quarterly report"), second);
      assert.ok(!second.includes("Window title"), second);
    });
  },

  async "with titles off no window title reaches the model"(ctx) {
    await awareApp(ctx, { includeTitles: false }, async (d, peer, open) => {
      const report = await open("gedit", "Salary review.odt");
      activate(ctx.env, report.id);
      await seenApp(d, "gedit");
      const prompt = await promptFor(d, peer, "What am I working on?");
      assert.ok(prompt.includes("the user is in gedit (code editor)"), prompt);
      assert.ok(prompt.includes("(Window titles are not shared.)"), prompt);
      assert.ok(!prompt.includes("Salary"), prompt);
    });
  },

  async "a terminal an interpreter runs is named by its window, and “when I open the terminal” fires for it"(ctx) {
    await awareApp(ctx, {}, async (d, peer, open) => {
      await callRaw(d, "plugin:event|emit", {
        event: "mavo://chat-command",
        payload: { type: "send", text: "when I open the terminal remind me to stand up" },
      });
      await waitFor(async () => (await d.exec("return document.body.innerText")).includes("when you open Terminal"), {
        what: "the reminder to be set",
        timeout: 15000,
      });
      // Opened only now: the window manager puts a new window in front.
      const shell = await open("python3", "~/src", "Terminator");
      activate(ctx.env, shell.id);
      await seenApp(d, "Terminator");
      await waitFor(
        () => d.exec("return document.querySelector('.bubble-reminder')?.textContent.includes('stand up') ?? false"),
        { what: "the reminder in the bubble", timeout: 15000 },
      );
      const prompt = await promptFor(d, peer, "What am I working on?");
      assert.ok(prompt.includes("the user is in Terminator (terminal)"), prompt);
    });
  },

  async "a screen capture hides the visible companion and shows it again"(ctx) {
    const peer = await startOllamaPeer();
    try {
      seed(ctx.env, peer.url, { enabled: false });
      await withApp(ctx, async (d) => {
        await waitFor(async () => JSON.parse((await callRaw(d, "plugin:window|is_visible", { label: "companion" })).text), {
          what: "the companion to show",
          timeout: 15000,
        });
        await d.exec(`window.__seenVisibility = [];
          window.__MAVO__.listen("mavo://companion-visibility", (e) => window.__seenVisibility.push(e.payload));
          return null;`);
        const shot = await callRaw(d, "capture_screen", {});
        assert.equal(shot.status, 200, shot.text);
        const image = JSON.parse(shot.text);
        assert.equal(image.mimeType, "image/png");
        assert.ok(image.width <= 1600 && image.width > 0 && image.height > 0, shot.text.slice(0, 200));
        assert.ok(Buffer.from(image.base64, "base64").subarray(0, 8).equals(Buffer.from("\x89PNG\r\n\x1a\n", "latin1")));
        await waitFor(() => d.exec("return window.__seenVisibility.length >= 2"), { what: "hide and show" });
        assert.deepEqual(await d.exec("return window.__seenVisibility"), [false, true]);
        await sleep(100);
        assert.equal(JSON.parse((await callRaw(d, "plugin:window|is_visible", { label: "companion" })).text), true);
      });
    } finally {
      await peer.close();
    }
  },
};
