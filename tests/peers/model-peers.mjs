// Local stand-ins for model servers, speaking their real wire formats: Ollama's
// newline-delimited JSON and the OpenAI-style server-sent events. Each peer
// records the requests it got so tests can check what the gateway sent.
import { createServer } from "node:http";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function readBody(req) {
  return new Promise((resolve) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => resolve(body));
  });
}

function listen(server, port, host = "127.0.0.1") {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve(server.address().port));
  });
}

// Splits a reply into awkward pieces: mid-word and inside multi-byte characters.
export function pieces(text) {
  const bytes = Buffer.from(text, "utf8");
  const out = [];
  for (let i = 0; i < bytes.length; i += 5) out.push(bytes.subarray(i, i + 5));
  return out;
}

const DEFAULT_MODELS = [{ name: "llama3.2:3b", size: 2019393189, details: { family: "llama" } }];

// `models` is the installed list; a pull streams `pullSteps` progress lines
// `pullDelayMs` apart and then lists the model. With `cutAfterWords`, a chat
// reply stops after that many words (0: right after its head): the connection
// is dropped mid-stream, as a server that crashed or was stopped drops it. `reply` may be a function of
// the chat request's number (from 0), for replies that differ turn by turn.
export async function startOllamaPeer({
  port = 11434,
  reply = "Hello from Ollama — ok ✓",
  delayMs = 10,
  models = DEFAULT_MODELS,
  pullSteps = 4,
  pullDelayMs = 50,
  cutAfterWords = null,
} = {}) {
  const requests = [];
  const installed = models.map((m) => ({ ...m }));
  let running = [];
  let chats = 0;
  const server = createServer(async (req, res) => {
    const at = Date.now();
    const body = await readBody(req);
    const record = { method: req.method, url: req.url, headers: req.headers, body, at };
    requests.push(record);
    if (req.method === "GET" && req.url === "/api/version") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ version: "0.9.0" }));
    }
    if (req.method === "GET" && req.url === "/api/tags") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ models: installed }));
    }
    if (req.method === "GET" && req.url === "/api/ps") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ models: running }));
    }
    if (req.method === "POST" && req.url === "/api/pull") {
      const { model } = JSON.parse(body || "{}");
      const total = 1_900_000_000;
      res.writeHead(200, { "Content-Type": "application/x-ndjson" });
      res.write(JSON.stringify({ status: "pulling manifest" }) + "\n");
      for (let i = 1; i <= pullSteps; i++) {
        await sleep(pullDelayMs);
        if (res.destroyed) return;
        res.write(JSON.stringify({ status: "pulling 6a0746a1ec1a", digest: "sha256:6a0746a1ec1a", total, completed: Math.round((total * i) / pullSteps) }) + "\n");
      }
      if (res.destroyed) return;
      installed.push({ name: model, size: total, details: { family: "llama", parameter_size: "3.2B", quantization_level: "Q4_K_M" } });
      res.write(JSON.stringify({ status: "success" }) + "\n");
      return res.end();
    }
    if (req.method === "POST" && req.url === "/api/generate") {
      const { model } = JSON.parse(body || "{}");
      running = running.filter((m) => m.name !== model);
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ model, done: true }));
    }
    if (req.method === "POST" && req.url === "/api/chat") {
      const asked = JSON.parse(body || "{}").model;
      if (asked) running = [{ name: asked, size: 2019393189, size_vram: 0 }];
      res.writeHead(200, { "Content-Type": "application/x-ndjson" });
      const text = typeof reply === "function" ? reply(chats++) : reply;
      const words = text.split(/(?<= )/);
      if (cutAfterWords !== null) {
        // The answer's head goes out first, so a cut before any word is one
        // after the 200 answer, never a server that did not answer.
        res.flushHeaders();
        await sleep(delayMs);
        for (const w of words.slice(0, cutAfterWords)) {
          res.write(JSON.stringify({ model: "llama3.2:3b", message: { role: "assistant", content: w }, done: false }) + "\n");
          await sleep(delayMs);
        }
        return res.socket.destroy();
      }
      let stream = "";
      for (const w of words) stream += JSON.stringify({ model: "llama3.2:3b", message: { role: "assistant", content: w }, done: false }) + "\n";
      stream += JSON.stringify({ model: "llama3.2:3b", message: { role: "assistant", content: "" }, done: true, done_reason: "stop", prompt_eval_count: 12, eval_count: words.length }) + "\n";
      // When the first byte, the end of the first line (the first piece a
      // client can parse) and the last byte were written, for timing.
      for (const piece of pieces(stream)) {
        res.write(piece);
        record.firstByteAt ??= Date.now();
        if (record.firstLineAt === undefined && piece.includes(10)) record.firstLineAt = Date.now();
        await sleep(delayMs);
      }
      record.endAt = Date.now();
      return res.end();
    }
    res.writeHead(404, { "Content-Type": "text/plain" });
    res.end("404 page not found");
  });
  const bound = await listen(server, port);
  return { port: bound, url: `http://127.0.0.1:${bound}`, requests, installed, close: () => new Promise((r) => server.close(r)) };
}

export async function startOpenAiPeer({ port = 0, reply = "Hello from the compatible server ✓", delayMs = 10 } = {}) {
  const requests = [];
  const server = createServer(async (req, res) => {
    const body = await readBody(req);
    requests.push({ method: req.method, url: req.url, headers: req.headers, body });
    if (req.method === "GET" && req.url === "/v1/models") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ object: "list", data: [{ id: "local-model", object: "model" }] }));
    }
    if (req.method === "POST" && req.url === "/v1/chat/completions") {
      res.writeHead(200, { "Content-Type": "text/event-stream", "x-request-id": "req-42" });
      let stream = "";
      for (const w of reply.split(/(?<= )/))
        stream += `data: ${JSON.stringify({ id: "c1", object: "chat.completion.chunk", choices: [{ index: 0, delta: { content: w }, finish_reason: null }] })}\n\n`;
      stream += `data: ${JSON.stringify({ id: "c1", choices: [{ index: 0, delta: {}, finish_reason: "stop" }], usage: { prompt_tokens: 9, completion_tokens: 6 } })}\n\n`;
      stream += "data: [DONE]\n\n";
      for (const piece of pieces(stream)) {
        res.write(piece);
        await sleep(delayMs);
      }
      return res.end();
    }
    res.writeHead(404, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ error: { message: "Unknown route", type: "invalid_request_error" } }));
  });
  const bound = await listen(server, port);
  return { port: bound, url: `http://127.0.0.1:${bound}/v1`, requests, close: () => new Promise((r) => server.close(r)) };
}
