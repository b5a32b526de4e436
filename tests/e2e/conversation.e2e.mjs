// Conversation in the real app against the local Ollama stand-in: small talk
// placed in time ("How are you today?") is a conversation that reaches the
// model, not a web search; a reply the server ends after its answer's head but
// before any text says so, never that Ollama can't be reached.
import assert from "node:assert/strict";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { openQuickInput, seedCompanionSettings, storedMessages, typeMessage } from "./companion.e2e.mjs";
import { callRaw, waitFor, withApp } from "./webdriver.mjs";

const visible = (d, label) => callRaw(d, "plugin:window|is_visible", { label }).then((r) => JSON.parse(r.text));
const bubbleText = (d) => d.exec("return document.querySelector('[data-testid=bubble-text] .bubble-text')?.textContent ?? ''");
const chatsAsked = (peer) => peer.requests.filter((q) => q.url === "/api/chat").map((q) => JSON.parse(q.body));

export const tests = {
  async "small talk placed in time reaches the model, with web search on"(ctx) {
    const peer = await startOllamaPeer({ reply: "I'm well, thanks for asking ✓", delayMs: 5 });
    try {
      // The settings as a new user has them: automatic research on, through Wikipedia.
      seedCompanionSettings(ctx.env, peer.url);
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 15000 });
        const input = await openQuickInput(d);
        await typeMessage(d, input, "How are you today?");
        await waitFor(() => bubbleText(d).then((t) => t === "I'm well, thanks for asking ✓"), {
          what: "the model's reply in the bubble",
          timeout: 30000,
        });
        const asked = chatsAsked(peer).filter((body) => body.messages?.at(-1)?.content === "How are you today?");
        assert.ok(asked.length >= 1, JSON.stringify(chatsAsked(peer).map((b) => b.messages?.at(-1))));
        const said = storedMessages(ctx.env).map((m) => m.content).join("\n");
        assert.ok(!said.includes("Wikipedia"), said);
      });
    } finally {
      await peer.close();
    }
  },

  async "a reply the model server ends before any text is not told as unreachable"(ctx) {
    const peer = await startOllamaPeer({ reply: "Never sent", cutAfterWords: 0, delayMs: 40 });
    try {
      seedCompanionSettings(ctx.env, peer.url);
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 15000 });
        const input = await openQuickInput(d);
        await typeMessage(d, input, "write me a poem");
        const alert = await waitFor(() => d.exec("return document.querySelector('.bubble-error')?.textContent ?? null"), {
          what: "the error bubble",
          timeout: 30000,
        });
        assert.ok(chatsAsked(peer).length >= 1, "the request reached the server");
        assert.ok(alert.includes("Ollama ended the reply before answering. Press Retry to ask again."), alert);
        assert.ok(!alert.includes("can't reach"), alert);
        assert.ok(alert.includes("Retry"), alert);
      });
    } finally {
      await peer.close();
    }
  },
};
