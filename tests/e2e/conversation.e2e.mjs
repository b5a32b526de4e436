// Conversation in the real app against the local Ollama stand-in: small talk
// placed in time ("How are you today?"), a question about the clock and a
// negated move ("don't go to sleep") are a conversation that reaches the
// model, not a web search or a move; a reply the server ends after its answer's head but
// before any text says so, never that Ollama can't be reached.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { bubbleText, errorBubble, openQuickInput, sendMessage, storedMessages, typeMessage, visible, withOllamaApp } from "./companion.e2e.mjs";
import { waitFor } from "./webdriver.mjs";

const chatsAsked = (peer) => peer.requests.filter((q) => q.url === "/api/chat").map((q) => JSON.parse(q.body));

export const tests = {
  async "small talk placed in time, a clock question and a negated move reach the model, with web search on"(ctx) {
    // The settings as a new user has them: automatic research on, through Wikipedia.
    await withOllamaApp(ctx, { reply: "I'm well, thanks for asking ✓", delayMs: 5 }, async (d, peer) => {
      await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 15000 });
      const input = await openQuickInput(d);
      for (const text of ["How are you today?", "long day today…", "what time is it right now?", "don't go to sleep"]) {
        await typeMessage(d, input, text);
        await waitFor(() => chatsAsked(peer).some((body) => body.messages?.at(-1)?.content === text), {
          what: `the model asked with “${text}”`,
          timeout: 30000,
        });
        await waitFor(() => bubbleText(d).then((t) => t === "I'm well, thanks for asking ✓"), {
          what: `the model's reply to “${text}” in the bubble`,
          timeout: 30000,
        });
      }
      // Awake and answering after "don't go to sleep": kept as output to look at.
      const out = join(dirname(ctx.binary), "e2e-output");
      mkdirSync(out, { recursive: true });
      writeFileSync(join(out, "conversation-negated-move.png"), Buffer.from(await d.cmd("GET", "/screenshot"), "base64"));
      // The clock question is answered from the prompt, which holds the local date and time.
      const clock = chatsAsked(peer).find((body) => body.messages?.at(-1)?.content === "what time is it right now?");
      assert.match(clock.messages[0].content, /Current local date and time: \w+day \d{1,2} \w+ \d{4}, \d{2}:\d{2}\./);
      const said = storedMessages(ctx.env).map((m) => m.content).join("\n");
      assert.ok(!said.includes("Wikipedia"), said);
      assert.ok(!/Sleepy time|little nap/.test(said), said);
      // Neither the search classifier nor research notes: each went to the model as it was.
      const systems = chatsAsked(peer).map((body) => body.messages?.[0]?.content ?? "");
      assert.ok(!systems.some((p) => p.includes("requires up-to-date information")), "the search classifier was asked");
      assert.ok(!systems.some((p) => p.includes("You searched the web")), "a reply was given research notes");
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
