import { describe, expect, it } from "vitest";
import { AnthropicProvider, anthropicChatBody } from "./anthropic";
import { ProviderError } from "./errors";
import { charByChar, collect, failure, scripted, splitAt } from "./testing";
import type { ChatRequest } from "./types";

const event = (type: string, data: object) => `event: ${type}\r\ndata: ${JSON.stringify({ type, ...data })}\r\n\r\n`;
const textDelta = (text: string) => event("content_block_delta", { index: 0, delta: { type: "text_delta", text } });
const chat = (extra: Partial<ChatRequest> = {}): ChatRequest => ({
  model: "claude-haiku-4-5",
  messages: [{ role: "user", content: "hi" }],
  ...extra,
});

describe("AnthropicProvider.streamChat", () => {
  const wire =
    event("message_start", {
      message: { id: "msg_1", type: "message", role: "assistant", content: [], model: "claude-haiku-4-5", stop_reason: null, usage: { input_tokens: 25, output_tokens: 1 } },
    }) +
    event("content_block_start", { index: 0, content_block: { type: "text", text: "" } }) +
    event("ping", {}) +
    textDelta("Hello") +
    event("content_block_delta", { index: 0, delta: { type: "thinking_delta", thinking: "hmm" } }) +
    textDelta("") +
    textDelta(", wörld") +
    event("content_block_stop", { index: 0 }) +
    event("message_delta", { delta: { stop_reason: "end_turn", stop_sequence: null }, usage: { output_tokens: 15 } }) +
    event("message_stop", {});

  it.each([
    ["whole", [wire]],
    ["one character at a time", charByChar(wire)],
    ["between carriage return and line feed", splitAt(wire, wire.indexOf("\r") + 1, wire.indexOf("Hello") + 2)],
  ])("reads the reply delivered %s", async (_how, pieces) => {
    const transport = scripted({ pieces });
    const events = await collect(new AnthropicProvider(transport).streamChat(chat()));
    expect(events).toEqual([
      { type: "delta", text: "Hello" },
      { type: "delta", text: ", wörld" },
      { type: "usage", usage: { inputTokens: 25, outputTokens: 15 } },
      { type: "done", stopReason: "end_turn" },
    ]);
    expect(transport.requests[0]).toMatchObject({
      provider: "anthropic",
      url: "https://api.anthropic.com/v1/messages",
      method: "POST",
      headers: { "content-type": "application/json", "anthropic-version": "2023-06-01" },
      auth: true,
      timeoutMs: 60000,
    });
  });

  it("keeps the first output count when no later one comes", async () => {
    const transport = scripted({
      pieces: [event("message_start", { message: { usage: { input_tokens: 3, output_tokens: 1 } } }), event("message_delta", { delta: { stop_reason: "max_tokens" } })],
    });
    const events = await collect(new AnthropicProvider(transport).streamChat(chat()));
    expect(events).toEqual([
      { type: "usage", usage: { inputTokens: 3, outputTokens: 1 } },
      { type: "done", stopReason: "max_tokens" },
    ]);
  });

  it.each([
    ["overloaded_error", "Overloaded", "rate_limit"],
    ["rate_limit_error", "Number of request tokens has exceeded your per-minute rate limit", "rate_limit"],
    ["api_error", "Internal server error", "server"],
  ])("an error event of type %s raises %s", async (type, message, code) => {
    const transport = scripted({ pieces: [textDelta("a"), event("error", { error: { type, message } })] });
    const error = (await failure(collect(new AnthropicProvider(transport).streamChat(chat())))) as ProviderError;
    expect([error.code, error.message]).toEqual([code, message]);
  });

  it("a rejected key before the stream is an auth error", async () => {
    const body = '{"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"},"request_id":"req_1"}';
    const error = (await failure(collect(new AnthropicProvider(scripted({ status: 401, pieces: [body] })).streamChat(chat())))) as ProviderError;
    expect([error.code, error.status, error.message]).toEqual(["auth", 401, "invalid x-api-key"]);
  });
});

describe("anthropicChatBody", () => {
  const image = { mimeType: "image/png", base64: "iVBOR" };

  it("puts system texts apart and merges consecutive turns of one role", () => {
    const body = anthropicChatBody(
      chat({
        temperature: 0.2,
        stop: ["a", "b", "c", "d", "e", "f"],
        messages: [
          { role: "system", content: "You are Mavo." },
          { role: "user", content: "first" },
          { role: "system", content: "Notes." },
          { role: "user", content: "second", images: [image] },
          { role: "assistant", content: "ok" },
        ],
      }),
    );
    expect(body).toEqual({
      model: "claude-haiku-4-5",
      max_tokens: 1024,
      stream: true,
      messages: [
        {
          role: "user",
          content: [
            { type: "image", source: { type: "base64", media_type: "image/png", data: "iVBOR" } },
            { type: "text", text: "first\n\nsecond" },
          ],
        },
        { role: "assistant", content: "ok" },
      ],
      system: "You are Mavo.\n\nNotes.",
      temperature: 0.2,
      stop_sequences: ["a", "b", "c", "d", "e", "f"],
    });
  });

  it("leaves out an empty system text and stop list", () => {
    const body = anthropicChatBody(chat({ maxTokens: 40, stop: [] }));
    expect(body).toEqual({ model: "claude-haiku-4-5", max_tokens: 40, stream: true, messages: [{ role: "user", content: "hi" }] });
  });
});

describe("AnthropicProvider models", () => {
  it("lists models with their labels and always counts in the plural", async () => {
    const page = '{"data":[{"type":"model","id":"claude-haiku-4-5","display_name":"Claude Haiku 4.5","created_at":"2025-10-01T00:00:00Z"}],"has_more":false}';
    const transport = scripted({ pieces: [page] }, { pieces: [page] });
    const anthropic = new AnthropicProvider(transport, "https://api.anthropic.com/v1/");
    expect(await anthropic.listModels()).toEqual([{ id: "claude-haiku-4-5", label: "Claude Haiku 4.5", supportsVision: true }]);
    expect(await anthropic.checkConnection()).toEqual({ ok: true, detail: "Connected. 1 models available." });
    expect(transport.requests[0]).toMatchObject({
      method: "GET",
      url: "https://api.anthropic.com/v1/models?limit=100",
      headers: { "anthropic-version": "2023-06-01" },
      timeoutMs: 15000,
      auth: true,
    });
    expect(anthropic.supportsVision()).toBe(true);
  });
});
