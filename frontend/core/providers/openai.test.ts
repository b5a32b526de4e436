import { describe, expect, it } from "vitest";
import { createProvider } from "./create";
import { ProviderError } from "./errors";
import { isReasoningModel, OpenAIProvider, openAIChatBody } from "./openai";
import { charByChar, collect, failure, scripted, splitAt } from "./testing";
import type { ChatRequest } from "./types";

const sse = (value: unknown) => `data: ${typeof value === "string" ? value : JSON.stringify(value)}\n\n`;
const chunk = (delta: object, finish: string | null = null) =>
  sse({ id: "chatcmpl-1", object: "chat.completion.chunk", created: 1, model: "m", choices: [{ index: 0, delta, finish_reason: finish }] });
const chat = (extra: Partial<ChatRequest> = {}): ChatRequest => ({
  model: "gpt-5-mini",
  messages: [
    { role: "system", content: "Be brief." },
    { role: "user", content: "hi" },
  ],
  ...extra,
});

describe("OpenAIProvider.streamChat", () => {
  const wire =
    chunk({ role: "assistant", content: "" }) +
    chunk({ content: "Hel" }) +
    ": keep-alive\n\n" +
    chunk({ content: "lo ✨" }) +
    chunk({}, "stop") +
    sse({ id: "chatcmpl-1", choices: [], usage: { prompt_tokens: 12, completion_tokens: 3, total_tokens: 15 } }) +
    sse("[DONE]");

  it.each([
    ["whole", [wire]],
    ["one character at a time", charByChar(wire)],
    ["across data lines and inside JSON", splitAt(wire, wire.indexOf("data:", 10) + 3, wire.indexOf("Hel") + 1, wire.indexOf("✨"))],
  ])("reads the reply delivered %s", async (_how, pieces) => {
    const transport = scripted({ pieces });
    const events = await collect(new OpenAIProvider(transport, "https://api.openai.com/v1/").streamChat(chat()));
    expect(events).toEqual([
      { type: "delta", text: "Hel" },
      { type: "delta", text: "lo ✨" },
      { type: "usage", usage: { inputTokens: 12, outputTokens: 3 } },
      { type: "done", stopReason: "stop" },
    ]);
    expect(transport.requests[0]).toMatchObject({
      provider: "openai",
      url: "https://api.openai.com/v1/chat/completions",
      method: "POST",
      headers: { "content-type": "application/json" },
      auth: true,
      timeoutMs: 60000,
    });
  });

  it("stops at [DONE], skips data that is not JSON and ends without a reason when none came", async () => {
    const transport = scripted({ pieces: [sse("not json"), chunk({ content: "a" }), sse("[DONE]"), chunk({ content: "late" })] });
    const events = await collect(new OpenAIProvider(transport, undefined, "openai-compatible").streamChat(chat()));
    expect(events).toEqual([{ type: "delta", text: "a" }, { type: "done" }]);
    expect(transport.abandoned).toBe(1);
  });

  it.each([
    [{ pieces: [chunk({ content: "a" }), sse({ error: { message: "The server had an error", type: "server_error" } })] }, "server", "The server had an error"],
    [{ pieces: [sse({ error: { code: 500 } })] }, "server", "Stream error"],
    [{ status: 401, pieces: ['{"error":{"message":"Incorrect API key provided: sk-proj-abcdefghijklmnopqrstuvwx","type":"invalid_request_error","code":"invalid_api_key"}}'] }, "auth", "Incorrect API key provided: [redacted]"],
    [{ status: 404, pieces: ['{"error":{"message":"The model `gpt-9` does not exist or you do not have access to it.","code":"model_not_found"}}'] }, "model_not_found", "The model `gpt-9` does not exist or you do not have access to it."],
    [{ status: 429, headers: { "retry-after": "20" }, pieces: ['{"error":{"message":"Rate limit reached","type":"requests"}}'] }, "rate_limit", "Rate limit reached"],
  ])("raises %#", async (reply, code, message) => {
    const error = (await failure(collect(new OpenAIProvider(scripted(reply)).streamChat(chat())))) as ProviderError;
    expect([error.code, error.message]).toEqual([code, message]);
  });
});

describe("openAIChatBody", () => {
  const six = ["a", "b", "c", "d", "e", "f"];
  const image = { mimeType: "image/jpeg", base64: "/9j/AA" };
  it.each([
    ["openai", chat({ temperature: 0.7, stop: six, maxTokens: 100 }), {
      reasoning_effort: "low",
      max_completion_tokens: 100,
      stream_options: { include_usage: true },
    }, ["temperature", "stop", "max_tokens"]],
    ["openai", chat({ model: "gpt-5-chat-latest", temperature: 0.7, stop: six }), {
      temperature: 0.7,
      stop: ["a", "b", "c", "d"],
    }, ["reasoning_effort"]],
    ["openai", chat({ model: "o3", temperature: 0.7 }), { reasoning_effort: "low" }, ["temperature"]],
    ["openai-compatible", chat({ temperature: 0.7, stop: six, maxTokens: 100 }), {
      temperature: 0.7,
      stop: ["a", "b", "c", "d"],
      max_tokens: 100,
    }, ["reasoning_effort", "stream_options", "max_completion_tokens"]],
    ["openai-compatible", chat({ stop: [] }), { stream: true }, ["stop", "temperature", "max_tokens"]],
  ] as const)("%s %#", (id, request, present, absent) => {
    const body = openAIChatBody(id, request);
    expect(body).toMatchObject({ model: request.model, stream: true, ...present });
    for (const key of absent) expect(body).not.toHaveProperty(key);
  });

  it("sends images as content parts after the text", () => {
    const body = openAIChatBody("openai", chat({ messages: [{ role: "user", content: "what is this?", images: [image, image] }] }));
    expect(body.messages).toEqual([
      {
        role: "user",
        content: [
          { type: "text", text: "what is this?" },
          { type: "image_url", image_url: { url: "data:image/jpeg;base64,/9j/AA" } },
          { type: "image_url", image_url: { url: "data:image/jpeg;base64,/9j/AA" } },
        ],
      },
    ]);
  });

  it.each([
    ["gpt-5", true],
    ["GPT-5-mini", true],
    ["gpt-5-chat-latest", false],
    ["o1-preview", true],
    ["o3", true],
    ["omni", false],
    ["gpt-4o", false],
  ])("isReasoningModel(%s) is %s", (id, expected) => {
    expect(isReasoningModel(id)).toBe(expected);
  });
});

describe("OpenAIProvider.listModels", () => {
  it("lists ids in order and counts them for the connection check", async () => {
    const models = '{"object":"list","data":[{"id":"gpt-5-mini","object":"model","owned_by":"system"},{"id":"babbage-002"}]}';
    const transport = scripted({ pieces: [models] }, { pieces: ['{"data":[{"id":"only"}]}'] }, { status: 401, pieces: ['{"error":{"message":"bad"}}'] });
    const openai = new OpenAIProvider(transport);
    expect(await openai.listModels()).toEqual([{ id: "babbage-002" }, { id: "gpt-5-mini" }]);
    expect(await openai.checkConnection()).toEqual({ ok: true, detail: "Connected. 1 model available." });
    expect(await openai.checkConnection()).toEqual({ ok: false, detail: "The API key was rejected. Check it in Settings → AI & models." });
    expect(transport.requests[0]).toMatchObject({ method: "GET", url: "https://api.openai.com/v1/models", timeoutMs: 15000, auth: true });
  });

  it("a compatible server without a stored key is asked without one", async () => {
    const transport = scripted({ pieces: ['{"data":[{"id":"a"},{"id":"b"}]}'] }, { pieces: [sse("[DONE]")] });
    const local = createProvider("openai-compatible", transport, "  http://127.0.0.1:1234/v1/  ", false);
    expect(await local.checkConnection()).toEqual({ ok: true, detail: "Connected. 2 models available." });
    await collect(local.streamChat(chat()));
    expect(transport.requests.map((r) => [r.provider, r.url, r.auth])).toEqual([
      ["openai-compatible", "http://127.0.0.1:1234/v1/models", false],
      ["openai-compatible", "http://127.0.0.1:1234/v1/chat/completions", false],
    ]);
  });
});
