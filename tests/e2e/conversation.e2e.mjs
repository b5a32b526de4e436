// Conversation in the real app against the local Ollama stand-in: small talk
// placed in time ("How are you today?") is a conversation that reaches the
// model, not a web search; a reply the server ends after its answer's head but
// before any text says so, never that Ollama can't be reached.
import assert from "node:assert/strict";
import { bubbleText, errorBubble, sendMessage, storedMessages, withOllamaApp } from "./companion.e2e.mjs";
import { waitFor } from "./webdriver.mjs";

const chatsAsked = (peer) => peer.requests.filter((q) => q.url === "/api/chat").map((q) => JSON.parse(q.body));

export const tests = {
  async "small talk placed in time reaches the model, with web search on"(ctx) {
    // The settings as a new user has them: automatic research on, through Wikipedia.
    await withOllamaApp(ctx, { reply: "I'm well, thanks for asking ✓", delayMs: 5 }, async (d, peer) => {
      await sendMessage(d, "How are you today?");
      await waitFor(() => bubbleText(d).then((t) => t === "I'm well, thanks for asking ✓"), {
        what: "the model's reply in the bubble",
        timeout: 30000,
      });
      const asked = chatsAsked(peer).filter((body) => body.messages?.at(-1)?.content === "How are you today?");
      assert.ok(asked.length >= 1, JSON.stringify(chatsAsked(peer).map((b) => b.messages?.at(-1))));
      const said = storedMessages(ctx.env).map((m) => m.content).join("\n");
      assert.ok(!said.includes("Wikipedia"), said);
    });
  },

  async "a reply the model server ends before any text is not told as unreachable"(ctx) {
    await withOllamaApp(ctx, { reply: "Never sent", cutAfterWords: 0, delayMs: 40 }, async (d, peer) => {
      await sendMessage(d, "write me a poem");
      const alert = await errorBubble(d, 30000);
      assert.ok(chatsAsked(peer).length >= 1, "the request reached the server");
      assert.ok(alert.includes("Ollama ended the reply before answering. Press Retry to ask again."), alert);
      assert.ok(!alert.includes("can't reach"), alert);
      assert.ok(alert.includes("Retry"), alert);
    });
  },
};
