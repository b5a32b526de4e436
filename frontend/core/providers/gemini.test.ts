import { describe, expect, it } from "vitest";
import { ProviderError } from "./errors";
import { GeminiProvider, geminiChatBody } from "./gemini";
import { charByChar, collect, failure, scripted, splitAt } from "./testing";
import type { ChatRequest } from "./types";

const sse = (value: object) => `data: ${JSON.stringify(value)}\r\n\r\n`;
const candidate = (parts: object[], finishReason?: string) => ({
  candidates: [{ content: { role: "model", parts }, ...(finishReason ? { finishReason } : {}), index: 0 }],
  modelVersion: "gemini-2.5-flash",
});
const chat = (extra: Partial<ChatRequest> = {}): ChatRequest => ({
  model: "models/gemini-2.5-flash",
  messages: [{ role: "user", content: "hi" }],
  ...extra,
});

describe("GeminiProvider.streamChat", () => {
  const wire =
    sse(candidate([{ text: "planning", thought: true }, { text: "Hi" }])) +
    sse({ ...candidate([{ text: " there 👋" }]), usageMetadata: { promptTokenCount: 8, totalTokenCount: 9 } }) +
    sse({ ...candidate([{ text: "" }], "STOP"), usageMetadata: { promptTokenCount: 8, candidatesTokenCount: 4, totalTokenCount: 12 } });

  it.each([
    ["whole", [wire]],
    ["one character at a time", charByChar(wire)],
    ["inside an emoji and a key", splitAt(wire, wire.indexOf("👋") + 1, wire.indexOf("candidatesTokenCount") + 5)],
  ])("reads the reply delivered %s", async (_how, pieces) => {
    const transport = scripted({ pieces });
    const events = await collect(new GeminiProvider(transport).streamChat(chat()));
    expect(events).toEqual([
      { type: "delta", text: "Hi" },
      { type: "delta", text: " there 👋" },
      { type: "usage", usage: { inputTokens: 8, outputTokens: 4 } },
      { type: "done", stopReason: "STOP" },
    ]);
    expect(transport.requests[0]).toMatchObject({
      provider: "gemini",
      url: "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse",
      method: "POST",
      headers: { "content-type": "application/json" },
      auth: true,
      timeoutMs: 60000,
    });
  });

  it("sends no usage when none came and encodes the model id", async () => {
    const transport = scripted({ pieces: ["data: not json\n\n", sse(candidate([{ text: "a" }]))] });
    const events = await collect(new GeminiProvider(transport, "http://localhost:8080/v1beta/").streamChat(chat({ model: "tuned/a b" })));
    expect(events).toEqual([{ type: "delta", text: "a" }, { type: "done" }]);
    expect(transport.requests[0]?.url).toBe("http://localhost:8080/v1beta/models/tuned%2Fa%20b:streamGenerateContent?alt=sse");
  });

  it.each([
    [{ pieces: [sse({ promptFeedback: { blockReason: "SAFETY" } })] }, "bad_request", "The request was blocked (SAFETY)."],
    [{ pieces: [sse(candidate([{ text: "a" }])), sse({ error: { code: 503, message: "The model is overloaded.", status: "UNAVAILABLE" } })] }, "server", "The model is overloaded."],
    [{ pieces: [sse({ error: {} })] }, "server", "Stream error"],
    [{ status: 400, pieces: ['[{"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}}]'] }, "auth", '[{"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}}]'],
    [{ status: 404, pieces: ['{"error":{"code":404,"message":"models/gemini-9 is not found for API version v1beta","status":"NOT_FOUND"}}'] }, "model_not_found", "models/gemini-9 is not found for API version v1beta"],
  ])("raises %#", async (reply, code, message) => {
    const error = (await failure(collect(new GeminiProvider(scripted(reply)).streamChat(chat())))) as ProviderError;
    expect([error.code, error.message]).toEqual([code, message]);
  });
});

describe("geminiChatBody", () => {
  it("keeps every turn, puts images before the text and caps the stop list at five", () => {
    const body = geminiChatBody(
      chat({
        temperature: 0.5,
        maxTokens: 200,
        stop: ["a", "b", "c", "d", "e", "f"],
        messages: [
          { role: "system", content: "You are Mavo." },
          { role: "system", content: "Be brief." },
          { role: "user", content: "one" },
          { role: "user", content: "two", images: [{ mimeType: "image/png", base64: "iVBOR" }] },
          { role: "assistant", content: "ok" },
        ],
      }),
    );
    expect(body).toEqual({
      contents: [
        { role: "user", parts: [{ text: "one" }] },
        { role: "user", parts: [{ inline_data: { mime_type: "image/png", data: "iVBOR" } }, { text: "two" }] },
        { role: "model", parts: [{ text: "ok" }] },
      ],
      systemInstruction: { parts: [{ text: "You are Mavo.\n\nBe brief." }] },
      generationConfig: { temperature: 0.5, maxOutputTokens: 200, stopSequences: ["a", "b", "c", "d", "e"] },
    });
  });

  it("leaves out an empty system text and configuration", () => {
    expect(geminiChatBody(chat({ stop: [] }))).toEqual({ contents: [{ role: "user", parts: [{ text: "hi" }] }] });
  });
});

describe("GeminiProvider models", () => {
  it("keeps the chat models and names them without their prefix", async () => {
    const page = JSON.stringify({
      models: [
        { name: "models/gemini-2.5-flash", displayName: "Gemini 2.5 Flash", supportedGenerationMethods: ["generateContent", "countTokens"] },
        { name: "models/text-embedding-004", displayName: "Text Embedding 004", supportedGenerationMethods: ["embedContent"] },
        { name: "models/aqa" },
      ],
    });
    const transport = scripted({ pieces: [page] }, { pieces: [page] }, { status: 403, pieces: ['{"error":{"message":"Permission denied"}}'] });
    const gemini = new GeminiProvider(transport);
    expect(await gemini.listModels()).toEqual([{ id: "gemini-2.5-flash", label: "Gemini 2.5 Flash" }]);
    expect(await gemini.checkConnection()).toEqual({ ok: true, detail: "Connected. 1 chat models available." });
    expect(await gemini.checkConnection()).toEqual({ ok: false, detail: "The API key was rejected. Check it in Settings → AI & models." });
    expect(transport.requests[0]).toMatchObject({
      method: "GET",
      url: "https://generativelanguage.googleapis.com/v1beta/models?pageSize=200",
      timeoutMs: 15000,
      auth: true,
    });
  });
});
