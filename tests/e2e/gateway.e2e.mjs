// The streamed gateway end to end: a page asks the host for a model reply and
// the host streams it from a local peer speaking the provider's real format.
import assert from "node:assert/strict";
import { Driver, waitFor, withApp } from "./webdriver.mjs";
import { startOllamaPeer, startOpenAiPeer } from "../peers/model-peers.mjs";

// Runs one http_stream from inside the page and collects its channel messages.
function stream(driver, req) {
  return driver.execAsync(
    `const [req, done] = arguments;
     const events = [];
     let call = null, finished = false;
     const finish = () => { if (!finished) { finished = true; done({ events, call }); } };
     const ch = window.__MAVO__.channel((m) => {
       events.push(m);
       if (m.type === "end" || m.type === "error") setTimeout(finish, 50);
     });
     fetch("ipc://localhost/http_stream", {
       method: "POST", headers: { "Content-Type": "application/json" },
       body: JSON.stringify({ req, onEvent: ch }),
     }).then(async (r) => { call = { status: r.status, text: await r.text() }; if (r.status !== 200) finish(); },
             (e) => { call = { error: String(e) }; finish(); });`,
    [req],
  );
}

const text = (events) => events.filter((e) => e.type === "chunk").map((e) => e.text).join("");

export const tests = {
  async "streams an Ollama reply through the gateway"(ctx) {
    const peer = await startOllamaPeer();
    try {
      await withApp(ctx, async (d) => {
        const body = JSON.stringify({ model: "llama3.2:3b", stream: true, messages: [{ role: "user", content: "hi" }] });
        const r = await stream(d, {
          id: "t1", provider: "ollama", url: `${peer.url}/api/chat`, method: "POST",
          headers: { Authorization: "Bearer page-supplied" }, body, auth: false, timeoutMs: null,
        });
        assert.equal(r.events[0].type, "start", JSON.stringify(r));
        assert.equal(r.events[0].status, 200);
        assert.equal(r.events.at(-1).type, "end");
        const lines = text(r.events).trim().split("\n").map((l) => JSON.parse(l));
        assert.equal(lines.map((l) => l.message.content).join(""), "Hello from Ollama — ok ✓");
        assert.equal(lines.at(-1).done, true);
        const seen = peer.requests.find((q) => q.url === "/api/chat");
        assert.equal(seen.body, body);
        assert.equal(seen.headers.authorization, undefined, "a page-supplied authorization header is dropped");
        assert.equal(seen.headers["user-agent"], "Mavo/0.2.0");
      });
    } finally {
      await peer.close();
    }
  },

  async "streams OpenAI-style events from a compatible server without a key"(ctx) {
    const peer = await startOpenAiPeer();
    try {
      await withApp(ctx, async (d) => {
        const r = await stream(d, {
          id: "t2", provider: "openai-compatible", url: `${peer.url}/chat/completions`, method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ model: "local-model", stream: true, messages: [{ role: "user", content: "hi" }] }),
          auth: true, timeoutMs: 5000,
        });
        assert.equal(r.events[0].type, "start", JSON.stringify(r));
        assert.equal(r.events[0].headers["content-type"], "text/event-stream");
        assert.equal(r.events[0].headers["x-request-id"], "req-42");
        assert.equal(r.events.at(-1).type, "end");
        const deltas = text(r.events)
          .split("\n\n").filter((b) => b.startsWith("data: {"))
          .map((b) => JSON.parse(b.slice(6)).choices[0].delta.content ?? "").join("");
        assert.equal(deltas, "Hello from the compatible server ✓");
        assert.equal(peer.requests.at(-1).headers.authorization, undefined);
      });
    } finally {
      await peer.close();
    }
  },

  async "refuses plain http to another machine before sending"(ctx) {
    await withApp(ctx, async (d) => {
      const r = await stream(d, {
        id: "t3", provider: "openai-compatible", url: "http://192.0.2.1/v1/chat/completions", method: "POST",
        headers: {}, body: "{}", auth: false, timeoutMs: null,
      });
      assert.equal(r.events.length, 1, JSON.stringify(r));
      assert.equal(r.events[0].type, "error");
      assert.equal(r.events[0].kind, "bad_request");
    });
  },
};
