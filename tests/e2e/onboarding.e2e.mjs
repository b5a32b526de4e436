// A first run end to end: with no settings at all the setup guide is the
// first window; it walks its seven steps against a scripted Ollama (list,
// pull with progress, test), hands over to the companion, which answers a
// typed message from the pulled model; the next start skips the guide.
// Every step and the settings pages are kept as screenshots in build/e2e-output.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startOllamaPeer, startOpenAiPeer } from "../peers/model-peers.mjs";
import { openQuickInput, typeMessage } from "./companion.e2e.mjs";
import { buttonNamed, click, element, screenshot, views, visible } from "./panel.e2e.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const REPLY = "Hello, I'm running on the model you just pulled ✓";

const bodyText = (d) => d.exec("return document.body.innerText");
// A step that shows another page's view waits for it to load.
const loaded = (d) => waitFor(async () => !(await bodyText(d)).includes("Loading…"), { what: "the step's views" });
const counter = (d) => d.exec("return document.querySelector('.onboarding-footer .hint')?.textContent ?? ''");
const storedSettings = (env) =>
  JSON.parse(readFileSync(join(env.XDG_DATA_HOME, "app.mavo.companion", "settings.json"), "utf8")).settings;

async function forward(d, label = "Continue") {
  const before = await counter(d);
  await click(d, await buttonNamed(d, label));
  await waitFor(async () => (await counter(d)) !== before, { what: `the step after ${before}` });
}

// The one button whose text begins with `prefix` followed by more (not the catalog's bare "Download").
async function buttonStarting(d, prefix) {
  const text = await waitFor(
    () =>
      d.exec(
        "return [...document.querySelectorAll('button')].map((b) => b.textContent.trim()).find((t) => t.startsWith(arguments[0]) && t !== arguments[0].trim()) ?? null",
        [prefix],
      ),
    { what: `a button starting ${prefix}` },
  );
  return { text, id: await buttonNamed(d, text) };
}

async function dialogButton(d, label) {
  await waitFor(() => d.exec("return !!document.querySelector('dialog[open]')"), { what: "the confirmation" });
  await d.exec(
    `const b = [...document.querySelectorAll('dialog[open] button')].find((x) => x.textContent.trim() === arguments[0]);
     b.dataset.e2e = 'dialog-' + arguments[0]; return null;`,
    [label],
  );
  const found = await d.cmd("POST", "/element", { using: "css selector", value: `button[data-e2e="dialog-${label}"]` });
  await click(d, Object.values(found)[0]);
}

export const tests = {
  async "a first run walks the setup guide, pulls and tests a model, and the companion answers from it; the next start skips the guide"(ctx) {
    const peer = await startOllamaPeer({ models: [], reply: REPLY, pullSteps: 8, pullDelayMs: 250 });
    try {
      let pulled = "";
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "panel"), { what: "the panel to open for the setup guide", timeout: 15000 });
        assert.equal(await visible(d, "companion"), false);
        await d.switchTo((await views(d)).panel);
        await waitFor(async () => (await bodyText(d)).includes("Hi, I'm Mavo."), { what: "the welcome step" });
        assert.equal(await d.exec("return document.querySelector('nav.sidebar')"), null);
        assert.equal(await counter(d), "Step 1 of 7");
        await screenshot(d, ctx, "wizard-1-welcome");

        await forward(d);
        await waitFor(async () => (await bodyText(d)).includes("Where should my thinking happen?"), { what: "the mode step" });
        assert.equal(await d.exec("return document.querySelector('.choice.selected strong').textContent"), "On this computer (Ollama)");
        await screenshot(d, ctx, "wizard-2-mode");

        await forward(d);
        await waitFor(async () => (await bodyText(d)).includes("Ollama 0.9.0 is running"), { what: "Ollama found", timeout: 15000 });
        await waitFor(async () => (await bodyText(d)).includes("No models yet."), { what: "the empty model list" });
        assert.ok((await bodyText(d)).includes("Skip for now"));
        await screenshot(d, ctx, "wizard-3-model");

        const offer = await buttonStarting(d, "Download ");
        await click(d, offer.id);
        await dialogButton(d, "Download");
        await waitFor(() => d.exec("return Number(document.querySelector('[role=progressbar]')?.getAttribute('aria-valuenow') ?? 0) > 0"), {
          what: "the download's progress",
        });
        await d.exec("document.querySelector('.download-card')?.scrollIntoView({ block: 'center' }); return null");
        await screenshot(d, ctx, "wizard-3-model-downloading");
        const test = await buttonStarting(d, "Test ");
        pulled = test.text.slice("Test ".length);
        assert.ok(peer.installed.some((m) => m.name === pulled), `pulled ${pulled}`);
        await click(d, test.id);
        await waitFor(async () => (await bodyText(d)).includes(`“${REPLY}” — first word after`), { what: "the test reply", timeout: 20000 });
        assert.ok((await bodyText(d)).includes("Unload from memory"));
        await screenshot(d, ctx, "wizard-3-model-tested");

        await forward(d);
        await waitFor(async () => (await bodyText(d)).includes("Should I talk?"), { what: "the voice step" });
        await loaded(d);
        await screenshot(d, ctx, "wizard-4-voice");
        await forward(d);
        await waitFor(async () => (await bodyText(d)).includes("How should I behave on your desktop?"), { what: "the behaviour step" });
        await loaded(d);
        await screenshot(d, ctx, "wizard-5-behaviour");
        await forward(d);
        await waitFor(async () => (await bodyText(d)).includes("Privacy & permissions"), { what: "the privacy step" });
        await screenshot(d, ctx, "wizard-6-privacy");
        await forward(d);
        await waitFor(async () => (await bodyText(d)).includes("All set!"), { what: "the last step" });
        assert.ok((await bodyText(d)).includes(`I'll use ${pulled} via Ollama (local).`));
        assert.equal(await counter(d), "Step 7 of 7");
        await screenshot(d, ctx, "wizard-7-done");

        await click(d, await buttonNamed(d, "Meet Mavo"));
        await waitFor(() => visible(d, "companion"), { what: "the companion after the guide", timeout: 15000 });
        await waitFor(() => d.exec("return !!document.querySelector('nav.sidebar') && location.hash === '#chat'"), {
          what: "the chat after the guide",
        });
        const settings = storedSettings(ctx.env);
        assert.equal(settings.onboardingComplete, true);
        assert.equal(settings.ai.provider, "ollama");
        assert.equal(settings.ai.providers.ollama.model, pulled);

        // The settings pages this guide reuses, as a user finds them afterwards.
        await d.exec("location.hash = 'ai'; return null");
        await waitFor(async () => (await bodyText(d)).includes("Your models"), { what: "the AI page" });
        await sleep(300);
        await screenshot(d, ctx, "settings-ai-local");
        await click(d, await buttonNamed(d, "Cloud (your key)"));
        await waitFor(async () => (await bodyText(d)).includes("OpenAI setup") && (await bodyText(d)).includes("Not set."), {
          what: "the cloud setup",
        });
        await screenshot(d, ctx, "settings-ai-cloud");
        await d.exec("location.hash = 'about'; return null");
        await waitFor(async () => (await bodyText(d)).includes("Recent errors (secrets redacted):"), { what: "the about page" });
        await waitFor(async () => !(await bodyText(d)).includes("Reading…"), { what: "this computer's facts" });
        assert.ok((await bodyText(d)).includes(`model ${pulled}`));
        await screenshot(d, ctx, "settings-about");

        // The companion answers a typed message from the model the guide pulled.
        await d.switchTo((await views(d)).companion);
        const input = await openQuickInput(d);
        const before = peer.requests.filter((r) => r.url === "/api/chat").length;
        await typeMessage(d, input, "Hi Mavo, are you there?");
        await waitFor(
          () => d.exec("return document.querySelector('[data-testid=bubble-text] .bubble-text')?.textContent ?? ''").then((t) => t === REPLY),
          { what: "the reply in the bubble", timeout: 20000 },
        );
        const chats = peer.requests.filter((r) => r.url === "/api/chat").slice(before);
        assert.ok(chats.length >= 1);
        assert.equal(JSON.parse(chats.at(-1).body).model, pulled);
      });

      // Same folders, second start: straight to the companion.
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "companion"), { what: "the companion on the second start", timeout: 15000 });
        await sleep(1500);
        assert.equal(await visible(d, "panel"), false);
      });
    } finally {
      await peer.close();
    }
  },

  async "a compatible endpoint's key goes to the keyring bound to its host, is sent only by the host and can be removed"(ctx) {
    const peer = await startOpenAiPeer({ reply: "Compatible hello ✓" });
    const KEY = "local-key-0123456789abcdef";
    try {
      seedSettings(ctx.env, { onboardingComplete: true, ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b" } } }, voice: { ttsEnabled: false } });
      await withApp(ctx, async (d) => {
        await callRaw(d, "open_panel", { route: "ai" });
        await waitFor(() => visible(d, "panel"), { what: "the panel" });
        await d.switchTo((await views(d)).panel);
        await d.exec("location.hash = 'ai'; return null");
        await waitFor(async () => (await bodyText(d)).includes("Choose where Mavo's thinking happens."), { what: "the AI page" });
        await click(d, await buttonNamed(d, "Cloud (your key)"));
        await click(d, await buttonNamed(d, "OpenAI-compatible endpoint"));
        await waitFor(async () => (await bodyText(d)).includes("Optional for local servers."), { what: "the endpoint's key status" });
        await d.exec(
          "const l = [...document.querySelectorAll('label')].find((x) => x.textContent === 'Endpoint URL'); document.getElementById(l.htmlFor).dataset.e2e = 'endpoint'; return null",
        );
        const endpoint = await element(d, "input[data-e2e='endpoint']");
        await d.cmd("POST", `/element/${endpoint}/clear`, {});
        await d.cmd("POST", `/element/${endpoint}/value`, { text: peer.url });
        const key = await element(d, "input[type=password]");
        await d.cmd("POST", `/element/${key}/value`, { text: `${KEY}\uE007` });
        await waitFor(async () => (await bodyText(d)).includes("only sent to 127.0.0.1"), { what: "the stored key's host" });
        await waitFor(async () => (await bodyText(d)).includes("Connected. 1 models available."), { what: "the connection test" });
        const listed = peer.requests.filter((r) => r.url === "/v1/models").at(-1);
        assert.equal(listed.headers.authorization, `Bearer ${KEY}`);
        assert.equal(await d.exec("return document.documentElement.outerHTML.includes(arguments[0])", [KEY]), false);
        assert.equal(await d.exec("return document.querySelector('input[type=password]').value"), "");
        const model = await element(d, "input[placeholder='Model id']");
        await d.cmd("POST", `/element/${model}/value`, { text: "local-model" });
        await click(d, await buttonNamed(d, "Send a test message"));
        await waitFor(async () => (await bodyText(d)).includes("“Compatible hello ✓”"), { what: "the test reply" });
        await click(d, await buttonNamed(d, "Use OpenAI-compatible endpoint"));
        await waitFor(async () => (await bodyText(d)).includes("Mavo is using OpenAI-compatible endpoint"), { what: "the switch" });
        await screenshot(d, ctx, "settings-ai-compatible");
        const settings = storedSettings(ctx.env);
        assert.equal(settings.ai.provider, "openai-compatible");
        assert.equal(settings.ai.providers["openai-compatible"].baseUrl, peer.url);
        assert.equal(settings.ai.providers["openai-compatible"].model, "local-model");
        assert.equal(JSON.stringify(settings).includes(KEY), false);
        const status = await callRaw(d, "secret_status", { provider: "openai-compatible" });
        assert.equal(JSON.parse(status.text), "127.0.0.1");

        await click(d, await buttonNamed(d, "Remove key"));
        const remove = await waitFor(
          () =>
            d.exec(
              "const b = [...document.querySelectorAll('dialog[open] button')].find((x) => x.textContent.trim() === 'Remove'); if (!b) return null; b.dataset.e2e = 'confirm-remove'; return true;",
            ),
          { what: "the removal question" },
        );
        assert.ok(remove);
        await click(d, await element(d, "button[data-e2e='confirm-remove']"));
        await waitFor(async () => (await bodyText(d)).includes("Optional for local servers."), { what: "the key gone" });
        assert.equal(JSON.parse((await callRaw(d, "secret_status", { provider: "openai-compatible" })).text), null);
      });
    } finally {
      await peer.close();
    }
  },
};
