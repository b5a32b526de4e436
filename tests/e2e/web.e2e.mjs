// Web research end to end: "search the web for …" typed into the companion
// searches a local Wikipedia stand-in, reads its pages through the host's page
// reader, and the model's reply (from a local Ollama stand-in) arrives with
// numbered citations, stored in mavo.db and listed with its sources in the
// panel. The hosts reach the local peer only because the test names them.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { openQuickInput, seedCompanionSettings, storedMessages, typeMessage } from "./companion.e2e.mjs";
import { callRaw, waitFor, withApp } from "./webdriver.mjs";

const ARTICLE = (title) =>
  `<html><head><title>${title}</title></head><body><article><h1>${title}</h1>` +
  `<p>${`${title} facts that a reader can use in an answer. `.repeat(30)}</p></article></body></html>`;

/** Wikipedia's search interface and its article pages, told apart by the Host header. */
async function startWikiPeer() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push({ host: req.headers.host, url: req.url, agent: req.headers["user-agent"] });
    const url = new URL(req.url, "http://peer");
    if (req.headers.host !== "en.wikipedia.org") return res.writeHead(421).end();
    if (url.pathname === "/w/api.php") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(
        JSON.stringify({
          query: {
            search: [
              { title: "Cat", snippet: "The <span>cat</span> is a small mammal", timestamp: "2025-04-01T00:00:00Z" },
              { title: "Cat behavior", snippet: "How cats act", timestamp: "2025-03-01T00:00:00Z" },
            ],
          },
        }),
      );
    }
    if (url.pathname.startsWith("/wiki/")) {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return res.end(ARTICLE(decodeURIComponent(url.pathname.slice(6)).replace(/_/g, " ")));
    }
    res.writeHead(404).end();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { port: server.address().port, requests, close: () => new Promise((r) => server.close(r)) };
}

const bubbleText = (d) => d.exec("return document.querySelector('[data-testid=bubble-text] .bubble-text')?.textContent ?? ''");

async function viewsByLabel(d) {
  const byLabel = {};
  for (const handle of await d.handles()) {
    await d.switchTo(handle);
    const label = await waitFor(() => d.exec("return window.__MAVO__ && window.__MAVO__.label"), { what: "a page" });
    byLabel[label] = handle;
  }
  return byLabel;
}

export const tests = {
  async "search the web for cats gives a cited reply stored with its sources"(ctx) {
    const wiki = await startWikiPeer();
    const model = await startOllamaPeer({ reply: "Cats are small mammals [1] that nap a lot [2] and fly [9].", delayMs: 5 });
    try {
      seedCompanionSettings(ctx.env, model.url);
      ctx.env.MAVO_TEST_PEERS = `en.wikipedia.org=${wiki.port}`;
      await withApp(ctx, async (d) => {
        await waitFor(() => callRaw(d, "plugin:window|is_visible", { label: "companion" }).then((r) => JSON.parse(r.text)), {
          what: "the companion to show",
          timeout: 15000,
        });
        const input = await openQuickInput(d);
        await typeMessage(d, input, "Hey Mavo, search the web for cats");
        // The source the model invented ([9]) is gone from what the user sees.
        const reply = "Cats are small mammals [1] that nap a lot [2] and fly.";
        await waitFor(async () => (await bubbleText(d)) === reply, { what: "the cited reply in the bubble", timeout: 30000, interval: 20 });

        // One search, then robots.txt and both articles through the page reader.
        const search = wiki.requests.find((r) => r.url.startsWith("/w/api.php"));
        assert.match(search.url, /srsearch=cats/);
        const pages = wiki.requests.filter((r) => r.url.startsWith("/wiki/")).map((r) => r.url).sort();
        assert.deepEqual(pages, ["/wiki/Cat", "/wiki/Cat_behavior"]);
        assert.ok(wiki.requests.some((r) => r.url === "/robots.txt"), "robots.txt was asked first");
        assert.match(wiki.requests.find((r) => r.url === "/wiki/Cat").agent, /^MavoDesktopCompanion\/0\.2\.0/);

        // The model got the numbered sources as notes.
        const chat = model.requests.find((r) => r.url === "/api/chat" && r.body.includes("web-source"));
        assert.ok(chat, "the chat request carried the research notes");
        assert.match(chat.body, /<web-source n=\\"1\\" title=\\"Cat\\" domain=\\"en.wikipedia.org\\" \| date: updated 2025-04-01>/);

        // The engine stores the model's reply as it came (the conversation record).
        await waitFor(() => storedMessages(ctx.env).some((m) => m.role === "assistant" && m.content.startsWith("Cats are small mammals [1]")), {
          what: "the reply in mavo.db",
        });
        assert.deepEqual(
          storedMessages(ctx.env).filter((m) => m.role === "user").map((m) => m.content),
          ["Hey Mavo, search the web for cats"],
        );

        await callRaw(d, "open_panel", { route: "chat" });
        const views = await viewsByLabel(d);
        await d.switchTo(views.panel);
        const sources = await waitFor(
          () =>
            d.exec(
              "const s = [...document.querySelectorAll('.sources .source')]; return s.length ? s.map((x) => x.className + ' ' + x.textContent) : null",
            ),
          { what: "the sources in the panel's chat", timeout: 15000 },
        );
        assert.equal(sources.length, 2, JSON.stringify(sources));
        assert.match(sources[0], /^source cited .*\[1\].*Cat/);
        assert.match(sources[1], /^source cited .*\[2\].*Cat behavior/);
      });
    } finally {
      await wiki.close();
      await model.close();
    }
  },
};
