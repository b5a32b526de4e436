import { describe, expect, it } from "vitest";
import { abortError, ProviderError } from "./errors";
import { OllamaProvider, ollamaChatBody } from "./ollama";
import { charByChar, collect, failure, scripted, splitAt } from "./testing";
import type { ChatRequest } from "./types";

const line = (value: unknown) => `${JSON.stringify(value)}\n`;
const part = (content: string) => line({ model: "llama3.2:3b", created_at: "2025-01-01T00:00:00Z", message: { role: "assistant", content }, done: false });
const last = line({
  model: "llama3.2:3b",
  created_at: "2025-01-01T00:00:01Z",
  message: { role: "assistant", content: "" },
  done_reason: "stop",
  done: true,
  total_duration: 5_000_000,
  prompt_eval_count: 26,
  eval_count: 5,
});
const chat = (extra: Partial<ChatRequest> = {}): ChatRequest => ({
  model: "llama3.2:3b",
  messages: [{ role: "user", content: "hi" }],
  ...extra,
});

describe("OllamaProvider.streamChat", () => {
  const wire = part("Hel") + part("lo 😀") + part("") + part("!") + last;

  it.each([
    ["whole", [wire]],
    ["one character at a time", charByChar(wire)],
    ["inside a token and an emoji", splitAt(wire, wire.indexOf("Hel") + 2, wire.indexOf("😀") + 1, wire.indexOf("eval_count") + 4)],
  ])("reads the reply delivered %s", async (_how, pieces) => {
    const transport = scripted({ pieces });
    const events = await collect(new OllamaProvider(transport, "http://127.0.0.1:11434/").streamChat(chat()));
    expect(events).toEqual([
      { type: "delta", text: "Hel" },
      { type: "delta", text: "lo 😀" },
      { type: "delta", text: "!" },
      { type: "usage", usage: { inputTokens: 26, outputTokens: 5 } },
      { type: "done", stopReason: "stop" },
    ]);
    const [request] = transport.requests;
    expect(request).toMatchObject({ provider: "ollama", url: "http://127.0.0.1:11434/api/chat", method: "POST", timeoutMs: 180000 });
    expect(request?.auth).toBeFalsy();
    expect(request?.headers).toBeUndefined();
  });

  it("stops reading at the done line", async () => {
    const transport = scripted({ pieces: [part("a"), last, part("ignored")] });
    const events = await collect(new OllamaProvider(transport).streamChat(chat()));
    expect(events.map((e) => e.type)).toEqual(["delta", "usage", "done"]);
    expect(transport.abandoned).toBe(1);
  });

  it("ends with done without a reason when the stream just stops", async () => {
    const events = await collect(new OllamaProvider(scripted({ pieces: [part("a")] })).streamChat(chat()));
    expect(events).toEqual([{ type: "delta", text: "a" }, { type: "done" }]);
  });

  it.each([
    ["an error line", { pieces: [part("a"), line({ error: "model runner has unexpectedly stopped" })] }, "server", "model runner has unexpectedly stopped"],
    ["a missing model", { status: 404, pieces: ['{"error":"model \\"nope\\" not found, try pulling it first"}'] }, "model_not_found", 'model "nope" not found, try pulling it first'],
    // The answer had come: the server was reached, and ended its reply early.
    ["a body that breaks off", { pieces: [part("a")], bodyError: new Error("Recv failure: Connection reset by peer") }, "ended_early", "Recv failure: Connection reset by peer"],
    ["a body that ends before any text", { pieces: [], bodyError: new Error("transfer closed with outstanding read data remaining") }, "ended_early", "transfer closed with outstanding read data remaining"],
    ["a server nobody answers at", { error: new Error("Failed to connect: Couldn't connect to server") }, "unreachable", "Failed to connect: Couldn't connect to server"],
    ["a cancellation", { error: abortError() }, "cancelled", "Request cancelled"],
  ])("raises a ProviderError for %s", async (_name, reply, code, message) => {
    const error = (await failure(collect(new OllamaProvider(scripted(reply)).streamChat(chat())))) as ProviderError;
    expect(error).toBeInstanceOf(ProviderError);
    expect([error.code, error.message, error.provider]).toEqual([code, message, "ollama"]);
  });
});

describe("ollamaChatBody", () => {
  const six = ["a", "b", "c", "d", "e", "f"];
  it.each([
    [{}, { model: "llama3.2:3b", stream: true, messages: [{ role: "user", content: "hi" }], options: {} }],
    [
      { temperature: 0.3, maxTokens: 40, stop: six, local: { device: "cpu", contextSize: 2048, keepAlive: "300" } },
      { options: { num_gpu: 0, num_ctx: 2048, temperature: 0.3, num_predict: 40, stop: six }, keep_alive: 300 },
    ],
    [{ stop: [], local: { device: "gpu", keepAlive: "-1" } }, { options: { num_gpu: 999 }, keep_alive: -1 }],
    [{ local: { device: "auto", keepAlive: "5m" } }, { options: {}, keep_alive: "5m" }],
    [
      { messages: [{ role: "user" as const, content: "see", images: [{ mimeType: "image/png", base64: "AAA" }] }] },
      { messages: [{ role: "user", content: "see", images: ["AAA"] }] },
    ],
  ])("%#", (extra, expected) => {
    const body = ollamaChatBody(chat(extra));
    expect(body).toMatchObject(expected);
    if (!("keep_alive" in expected)) expect(body).not.toHaveProperty("keep_alive");
  });
});

describe("OllamaProvider requests", () => {
  it("checkConnection reports the version, or how to start Ollama", async () => {
    const ok = await new OllamaProvider(scripted({ pieces: ['{"version":"0.12.3"}'] })).checkConnection();
    expect(ok).toEqual({ ok: true, detail: "Ollama 0.12.3 is running", version: "0.12.3" });
    expect((await new OllamaProvider(scripted({ pieces: ["{}"] })).checkConnection()).detail).toBe("Ollama is running");

    for (const error of [new Error("Couldn't connect to server"), new Error("Connection timed out")]) {
      const down = await new OllamaProvider(scripted({ error }), "http://localhost:11434").checkConnection();
      expect(down.ok).toBe(false);
      expect(down.detail).toMatch(/^Ollama isn't responding at http:\/\/localhost:11434\. \S/);
    }
    const refused = await new OllamaProvider(scripted({ status: 500, pieces: ["boom"] })).checkConnection();
    expect(refused).toEqual({ ok: false, detail: "Ollama answered with an error (HTTP 500): boom" });
  });

  it("checkConnection passes a cancellation on", async () => {
    const error = (await failure(new OllamaProvider(scripted({ error: abortError() })).checkConnection())) as ProviderError;
    expect(error.code).toBe("cancelled");
  });

  it("lists installed and running models", async () => {
    const tags = {
      models: [
        {
          name: "llama3.2:3b",
          model: "llama3.2:3b",
          size: 2019393189,
          digest: "a80c4f17acd5",
          details: { format: "gguf", family: "llama", parameter_size: "3.2B", quantization_level: "Q4_K_M" },
        },
        { name: "bare:latest" },
      ],
    };
    const ps = { models: [{ name: "llama3.2:3b", size: 3e9, size_vram: 2e9, expires_at: "2025-01-01T00:05:00Z" }] };
    const transport = scripted({ pieces: [JSON.stringify(tags)] }, { pieces: [JSON.stringify(ps)] }, { pieces: ["{}"] });
    const ollama = new OllamaProvider(transport);
    expect(await ollama.listModels()).toEqual([
      { id: "llama3.2:3b", sizeBytes: 2019393189, parameterSize: "3.2B", quantization: "Q4_K_M", family: "llama" },
      { id: "bare:latest" },
    ]);
    expect(await ollama.listRunning()).toEqual([
      { name: "llama3.2:3b", sizeBytes: 3e9, sizeVramBytes: 2e9, expiresAt: "2025-01-01T00:05:00Z" },
    ]);
    expect(await ollama.listModels()).toEqual([]);
    expect(transport.requests.map((r) => [r.method, r.url, r.timeoutMs])).toEqual([
      ["GET", "http://127.0.0.1:11434/api/tags", 8000],
      ["GET", "http://127.0.0.1:11434/api/ps", 8000],
      ["GET", "http://127.0.0.1:11434/api/tags", 8000],
    ]);
  });

  it.each([
    [{ pieces: ['{"capabilities":["completion","vision"]}'] }, true],
    [{ pieces: ['{"capabilities":["completion"],"projector_info":{}}'] }, false],
    [{ pieces: ['{"projector_info":{"clip.has_vision_encoder":true}}'] }, true],
    [{ pieces: ['{"modelfile":"FROM x"}'] }, undefined],
    [{ status: 404, pieces: ['{"error":"model \'x\' not found"}'] }, false],
  ])("supportsVision %#", async (reply, expected) => {
    const transport = scripted(reply);
    expect(await new OllamaProvider(transport).supportsVision("x")).toBe(expected);
    expect(transport.bodies()).toEqual([{ model: "x" }]);
  });

  it("supportsVision passes other failures on", async () => {
    const error = (await failure(new OllamaProvider(scripted({ status: 500, pieces: ["busy"] })).supportsVision("x"))) as ProviderError;
    expect(error.code).toBe("server");
  });

  it("pull reports each progress line with its share done", async () => {
    const lines = [
      { status: "pulling manifest" },
      { status: "pulling a80c", digest: "sha256:a80c", total: 0 },
      { status: "pulling a80c", digest: "sha256:a80c", total: 200, completed: 50 },
      { status: "pulling a80c", total: 100 },
      { status: "pulling a80c", total: 100, completed: 150 },
      { status: "success" },
    ];
    const wire = lines.map(line).join("");
    const transport = scripted({ pieces: splitAt(wire, 7, 40, 41) });
    const progress = await collect(new OllamaProvider(transport).pull("llama3.2:3b"));
    expect(progress.map((p) => p.fraction)).toEqual([undefined, undefined, 0.25, 0, 1, undefined]);
    expect(progress[2]).toMatchObject({ status: "pulling a80c", digest: "sha256:a80c", total: 200, completed: 50 });
    expect(transport.requests[0]).toMatchObject({ method: "POST", url: "http://127.0.0.1:11434/api/pull", timeoutMs: 30000 });
    expect(transport.bodies()).toEqual([{ model: "llama3.2:3b", stream: true }]);
  });

  it.each([
    ["pull model manifest: file does not exist", "model_not_found"],
    ["model Not Found", "model_not_found"],
    ["max retries exceeded: unexpected EOF", "server"],
  ])("a pull error line %j raises %s", async (text, code) => {
    const transport = scripted({ pieces: [line({ status: "pulling manifest" }), line({ error: text })] });
    const error = (await failure(collect(new OllamaProvider(transport).pull("x")))) as ProviderError;
    expect([error.code, error.message]).toEqual([code, text]);
  });

  it("deletes and unloads a model", async () => {
    const transport = scripted({ pieces: [""] }, { pieces: ['{"model":"x","done":true}'] });
    const ollama = new OllamaProvider(transport);
    await ollama.deleteModel("x");
    await ollama.unload("x");
    expect(transport.requests.map((r) => [r.method, r.url, r.timeoutMs])).toEqual([
      ["DELETE", "http://127.0.0.1:11434/api/delete", 15000],
      ["POST", "http://127.0.0.1:11434/api/generate", 15000],
    ]);
    expect(transport.bodies()).toEqual([{ model: "x" }, { model: "x", keep_alive: 0 }]);
  });
});
