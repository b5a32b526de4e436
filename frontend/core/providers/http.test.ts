import { describe, expect, it } from "vitest";
import type { Bridge } from "../host/bridge";
import { HttpBridgeTransport, type HttpStreamEvent } from "../host/http-bridge-transport";
import { ProviderError } from "./errors";
import { errorBodyMessage, guardStream, joinUrl, readAll, send, sendJson } from "./http";
import { failure, scripted } from "./testing";

const post = { provider: "openai", url: "https://api.example.test/v1/x", method: "POST" };

/** The desktop transport over a host that replays a fixed list of stream events. */
function hostReplaying(events: HttpStreamEvent[]): HttpBridgeTransport {
  const bridge: Bridge = {
    createChannel(onMessage) {
      channel = onMessage as (event: HttpStreamEvent) => void;
      return { ref: "__CHANNEL__:1", close: () => undefined };
    },
    async invoke(command) {
      // Like the host: the events first, then the command's own answer.
      if (command === "http_stream") {
        await new Promise((resolve) => setTimeout(resolve));
        events.forEach((e) => channel(e));
      }
      return null as never;
    },
  };
  let channel: (event: HttpStreamEvent) => void = () => undefined;
  return new HttpBridgeTransport(bridge);
}

describe("joinUrl", () => {
  it.each([
    ["http://h:1/", "/api/tags", "http://h:1/api/tags"],
    ["http://h:1//", "api/tags", "http://h:1/api/tags"],
    ["https://h/v1", "models", "https://h/v1/models"],
  ])("%s + %s", (base, path, url) => {
    expect(joinUrl(base, path)).toBe(url);
  });
});

describe("errorBodyMessage", () => {
  const html = `<!doctype html><html><body>${"x".repeat(400)}</body></html>`;
  it.each([
    ["", ""],
    ['{"error":"model \\"x\\" not found"}', 'model "x" not found'],
    ['{"error":{"type":"invalid_request_error","message":"bad stop"}}', "bad stop"],
    ['{"message":"Not Found"}', "Not Found"],
    ['{"error":{"code":5}}', '{"error":{"code":5}}'],
    ["[1,2]", "[1,2]"],
    [html, html.slice(0, 300)],
  ])("%#", (body, message) => {
    expect(errorBodyMessage(body)).toBe(message);
  });
});

describe("send", () => {
  it.each([
    [400, '{"error":{"message":"Incorrect API key provided: sk-abcdefghijklmnopqrstu"}}', "auth", "Incorrect API key provided: [redacted]"],
    [400, '{"error":{"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}}', "auth", "API key not valid. Please pass a valid API key."],
    [400, '{"error":{"type":"authentication_error","message":"invalid x-api-key"}}', "auth", "invalid x-api-key"],
    [400, '{"error":{"message":"max_tokens is too large"}}', "bad_request", "max_tokens is too large"],
    [404, '{"error":"model \'llama9\' not found, try pulling it first"}', "model_not_found", "model 'llama9' not found, try pulling it first"],
    [500, "no such model: x", "model_not_found", "no such model: x"],
    [404, '{"error":{"code":"model_not_found","message":"The model `gpt-9` does not exist"}}', "model_not_found", "The model `gpt-9` does not exist"],
    [404, "<html>Not here</html>", "model_not_found", "<html>Not here</html>"],
    [401, '{"error":{"type":"authentication_error","message":"invalid x-api-key"}}', "auth", "invalid x-api-key"],
    [502, "", "server", "HTTP 502"],
    [418, "short and stout", "bad_request", "short and stout"],
  ])("%i %s → %s", async (status, body, code, message) => {
    const error = (await failure(send(scripted({ status, pieces: [body] }), post))) as ProviderError;
    expect(error).toBeInstanceOf(ProviderError);
    expect([error.code, error.status, error.message, error.provider]).toEqual([code, status, message, "openai"]);
  });

  it.each([
    ["7", 7, "about 7s."],
    ["-5", 0, "about 0s."],
    ["later", undefined, "shortly."],
  ])("429 with retry-after %j", async (value, retryAfter, ending) => {
    const transport = scripted({ status: 429, headers: { "retry-after": value }, pieces: ['{"error":{"message":"Rate limit"}}'] });
    const error = (await failure(send(transport, post))) as ProviderError;
    expect([error.code, error.retryAfter]).toEqual(["rate_limit", retryAfter]);
    expect(error.userMessage.endsWith(ending)).toBe(true);
  });

  it("a 429 with a date a minute ahead waits about 60 seconds", async () => {
    const when = new Date(Date.now() + 60_000).toUTCString();
    const error = (await failure(send(scripted({ status: 429, headers: { "retry-after": when } }), post))) as ProviderError;
    expect(error.retryAfter).toBeGreaterThan(58);
    expect(error.retryAfter).toBeLessThanOrEqual(60);
  });

  it("an error body that fails to read still gives the status text", async () => {
    const transport = scripted({ status: 503, pieces: ["par"], bodyError: new Error("reset") });
    const error = (await failure(send(transport, post))) as ProviderError;
    expect([error.code, error.message]).toEqual(["server", "HTTP 503"]);
  });

  it("sendJson parses the body and reports an unreadable one", async () => {
    expect(await sendJson(scripted({ pieces: ['{"ok":', "true}"] }), post)).toEqual({ ok: true });
    const error = (await failure(sendJson(scripted({ pieces: ["<html>"] }), post))) as ProviderError;
    expect([error.code, error.message]).toEqual(["server", "The provider returned an unreadable response."]);
  });
});

describe("errors of the desktop transport", () => {
  it.each([
    ["bad_request", "Only https, or http to localhost, is allowed", "bad_request", "Only https, or http to localhost, is allowed"],
    ["auth", "No API key saved for this provider.", "auth", "No API key saved for this provider."],
    ["timeout", "Request timed out", "timeout", "Request timed out"],
    ["cancelled", "Cancelled", "cancelled", "Request cancelled"],
    ["unreachable", "Couldn't connect to server", "unreachable", "Couldn't connect to server"],
  ])("kind %s before the head", async (kind, text, code, message) => {
    const error = (await failure(send(hostReplaying([{ type: "error", kind, message: text }]), post))) as ProviderError;
    expect(error).toBeInstanceOf(ProviderError);
    expect([error.code, error.message]).toEqual([code, message]);
  });

  it.each([
    ["http://127.0.0.1:1234/v1/chat/completions", "I can't reach the model server at 127.0.0.1:1234 on this computer. Make sure it's started."],
    ["https://api.example.test/v1/chat/completions", "I can't reach the AI provider. Check your internet connection."],
  ])("nothing listening at %s", async (url, said) => {
    const refused = hostReplaying([{ type: "error", kind: "unreachable", message: "Failed to connect: Couldn't connect to server" }]);
    const error = (await failure(send(refused, { provider: "openai-compatible", url, method: "POST" }))) as ProviderError;
    expect(error.userMessage).toBe(said);
  });

  it("a refusal of the host keeps its sentence for the user", async () => {
    const text = "The saved key is for api.a.test and won't be sent to api.b.test. Re-save it for this endpoint.";
    const error = (await failure(send(hostReplaying([{ type: "error", kind: "auth", message: text }]), post))) as ProviderError;
    expect(error.userMessage).toBe(text);
  });

  it.each([
    ["timeout", "The server stopped responding", "timeout"],
    ["unreachable", "Recv failure: Connection reset by peer", "unreachable"],
    ["cancelled", "Cancelled", "cancelled"],
  ])("kind %s inside the body, through guardStream", async (kind, message, code) => {
    const response = await send(
      hostReplaying([
        { type: "start", status: 200, headers: {} },
        { type: "chunk", text: "a" },
        { type: "error", kind, message },
      ]),
      post,
    );
    const seen: string[] = [];
    const error = (await failure(
      (async () => {
        for await (const piece of guardStream("openai", response.body)) seen.push(piece);
      })(),
    )) as ProviderError;
    expect(seen).toEqual(["a"]);
    expect(error.code).toBe(code);
  });

  it("reads a whole body", async () => {
    const response = await send(
      hostReplaying([
        { type: "start", status: 200, headers: {} },
        { type: "chunk", text: "he" },
        { type: "chunk", text: "llo" },
        { type: "end" },
      ]),
      post,
    );
    expect(await readAll(response.body)).toBe("hello");
  });
});

describe("guardStream", () => {
  it("passes items through and converts what the sequence throws", async () => {
    async function* source() {
      yield 1;
      throw new SyntaxError("Unexpected token < in JSON");
    }
    const items: number[] = [];
    const error = (await failure(
      (async () => {
        for await (const item of guardStream("gemini", source())) items.push(item);
      })(),
    )) as ProviderError;
    expect(items).toEqual([1]);
    expect([error.code, error.provider]).toEqual(["unreachable", "gemini"]);
  });
});
