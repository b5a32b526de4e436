// What a user reads on this system: every panel page (the AI page in both
// modes, with a stored key and its removal question), every step of the setup
// guide and the companion are read whole, with their option labels,
// placeholders and titles, and none of it may speak of Windows, Microsoft or
// Credential Manager as the system Mavo runs on, nor call this computer a PC.
// Program names such as "Windows Terminal" and the screen's windows are not that.
import assert from "node:assert/strict";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { buttonNamed, click, screenshot, views, visible } from "./panel.e2e.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const FOREIGN = /\bWindows\b|\bMicrosoft\b|Credential Manager|Start menu|\bPCs?\b/;
const NOT_THE_SYSTEM = /Windows Terminal|Windows with titles/g;

const ROUTES = [
  "chat", "history", "memory", "tasks", "ai", "voice", "search", "personality",
  "appearance", "awareness", "screen", "actions", "performance", "shortcuts", "about",
];

// Everything on the page a person can read: its text, hidden parts too, and
// the texts that live in attributes.
const READ_PAGE = `
  const bits = [document.title, document.body.innerText, document.body.textContent];
  for (const el of document.querySelectorAll("option, optgroup")) bits.push(el.label || el.textContent);
  for (const el of document.querySelectorAll("[placeholder], [title], [aria-label], [alt]")) {
    for (const name of ["placeholder", "title", "aria-label", "alt"]) bits.push(el.getAttribute(name) ?? "");
  }
  return bits.join("\\n");
`;

// Lines that name another system, with where they were read.
async function foreignLines(d, where) {
  const text = await d.exec(READ_PAGE);
  return [...new Set(text.split("\n").filter((line) => FOREIGN.test(line.replace(NOT_THE_SYSTEM, ""))))].map(
    (line) => `${where}: ${line.trim().slice(0, 200)}`,
  );
}

const bodyText = (d) => d.exec("return document.body.innerText");
// Waiting texts that stand in for what a page shows once it has asked.
const settled = (d) =>
  waitFor(async () => !/Checking…|Reading…|Loading…/.test(await bodyText(d)), { what: "the page's answers", timeout: 15000 }).catch(
    () => undefined,
  );

async function openRoute(d, route) {
  await d.exec("location.hash = arguments[0]; return null", [route]);
  await waitFor(
    () =>
      d.exec(
        "return !document.querySelector('.page-loading') && document.querySelector('.nav-item[aria-current=page]')?.getAttribute('href') === '#' + arguments[0] && !!document.querySelector('.content > *')",
        [route],
      ),
    { what: `the ${route} page`, timeout: 15000 },
  );
  await settled(d);
}

export const tests = {
  async "no page, setup step or companion text speaks of Windows, Microsoft or Credential Manager as this system, or of a PC"(ctx) {
    const peer = await startOllamaPeer({ port: 0 });
    try {
      seedSettings(ctx.env, {
        onboardingComplete: true,
        ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: peer.url } } },
        voice: { ttsEnabled: false, sttEngine: "whisper-native" },
        search: { provider: "brave" },
      });
      const found = [];
      let systemRow = null;
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 20000 });
        found.push(...(await foreignLines(d, "companion")));
        await callRaw(d, "open_panel", { route: "chat" });
        await waitFor(() => visible(d, "panel"), { what: "the panel to show" });
        await d.switchTo((await views(d)).panel);

        // Stored keys bring their badges. Only a keyring unlocked for this session
        // (scripts/test makes one) takes them without asking on screen.
        let keyring = Boolean(process.env.GNOME_KEYRING_CONTROL);
        if (keyring) {
          const keys = [
            await callRaw(d, "secret_set", { provider: "openai", key: "sk-wording-0123456789abcdef" }),
            await callRaw(d, "secret_set", { provider: "search-brave", key: "brave-wording-0123456789" }),
          ];
          keyring = keys.every((r) => r.status === 200);
          if (!keyring) console.log(`     the keyring refused the keys (${keys.map((r) => r.text).join("; ")})`);
        }
        if (!keyring) console.log("     no unlocked keyring in this session: the stored-key badges are not read");

        for (const route of ROUTES) {
          await openRoute(d, route);
          found.push(...(await foreignLines(d, route)));
        }
        await openRoute(d, "about");
        systemRow = await d.exec("return [...document.querySelectorAll('.facts-table th')][0]?.textContent");
        await screenshot(d, ctx, "wording-about");

        await openRoute(d, "ai");
        await click(d, await buttonNamed(d, "Cloud (your key)"));
        await waitFor(async () => (await bodyText(d)).includes("OpenAI setup"), { what: "the cloud setup" });
        await settled(d);
        found.push(...(await foreignLines(d, "ai (cloud)")));
        if (keyring) {
          assert.ok((await bodyText(d)).includes("Saved in the system keyring · only sent to api.openai.com"));
          await click(d, await buttonNamed(d, "Remove key"));
          await waitFor(() => d.exec("return !!document.querySelector('dialog[open]')"), { what: "the removal question" });
          found.push(...(await foreignLines(d, "ai (remove key)")));
          await d.exec(
            "[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent.trim() === 'Cancel').click(); return null",
          );
          await waitFor(() => d.exec("return !document.querySelector('dialog[open]')"), { what: "the question to close" });
        }
        await screenshot(d, ctx, "wording-ai-cloud");

        // The setup guide, step by step, without finishing it.
        await d.exec("location.hash = 'onboarding'; return null");
        const counter = () => d.exec("return document.querySelector('.onboarding-footer .hint')?.textContent ?? ''");
        await waitFor(async () => (await counter()) === "Step 1 of 7", { what: "the setup guide" });
        for (let step = 1; step <= 7; step++) {
          await settled(d);
          found.push(...(await foreignLines(d, `setup step ${step}`)));
          if (step === 7) break;
          const label = await d.exec(
            "return [...document.querySelectorAll('.onboarding-footer button')].at(-1).textContent.trim()",
          );
          await click(d, await buttonNamed(d, label));
          await waitFor(async () => (await counter()) === `Step ${step + 1} of 7`, { what: `step ${step + 1}` });
        }
        await sleep(100);
      });
      assert.deepEqual(found, []);
      assert.equal(systemRow, "System", "the About page's row for the system's name");
    } finally {
      await peer.close();
    }
  },
};
