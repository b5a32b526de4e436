import { afterEach, describe, expect, it, vi } from "vitest";
import {
  abortError,
  asCutOff,
  atEndpoint,
  parseRetryAfter,
  ProviderError,
  redactSecrets,
  statusToCode,
  TimeoutError,
  toProviderError,
} from "./errors";

describe("ProviderError.userMessage", () => {
  it.each([
    [new ProviderError("auth", "openai", "Incorrect API key provided", 401), "The API key was rejected. Check it in Settings → AI & models."],
    [new ProviderError("auth", "gemini", "API key not valid", 400), "The API key was rejected. Check it in Settings → AI & models."],
    // Refusals of the host itself come without a status and keep their sentence.
    [new ProviderError("auth", "openai", "No API key saved for this provider."), "No API key saved for this provider."],
    [
      new ProviderError("auth", "openai", "The saved key is for a.test and won't be sent to b.test. Re-save it for this endpoint."),
      "The saved key is for a.test and won't be sent to b.test. Re-save it for this endpoint.",
    ],
    [new ProviderError("rate_limit", "openai", "x", 429, 6.2), "The provider is rate-limiting requests. Try again in about 7s."],
    [new ProviderError("rate_limit", "openai", "x", 429), "The provider is rate-limiting requests. Try again shortly."],
    [new ProviderError("unreachable", "ollama", "x"), "I can't reach Ollama. Make sure it's installed and running."],
    [new ProviderError("unreachable", "gemini", "x"), "I can't reach the AI provider. Check your internet connection."],
    [
      new ProviderError("unreachable", "openai-compatible", "x", undefined, undefined, undefined, "127.0.0.1:1234"),
      "I can't reach the model server at 127.0.0.1:1234 on this computer. Make sure it's started.",
    ],
    [new ProviderError("cut_off", "gemini", "x"), "The reply was cut off before it was finished. Press Retry to ask again."],
    [new ProviderError("server", "openai", "Upstream failed sk-abcdefghijklmnopqrst"), "OpenAI answered with an error: Upstream failed [redacted]"],
    [new ProviderError("server", "ollama", "peer says no", 500), "Ollama answered with an error (HTTP 500): peer says no"],
    [new ProviderError("server", "anthropic", "HTTP 502", 502), "Anthropic answered with an error (HTTP 502)."],
    [
      new ProviderError("server", "openai-compatible", "overloaded", 503, undefined, undefined, "127.0.0.1:1234"),
      "The model server at 127.0.0.1:1234 on this computer answered with an error (HTTP 503): overloaded",
    ],
    [new ProviderError("server", "openai-compatible", "overloaded", 503), "The model server answered with an error (HTTP 503): overloaded"],
    [new ProviderError("server", "ollama", "The provider returned an unreadable response."), "The provider returned an unreadable response."],
    [new ProviderError("bad_request", "ollama", "Only https, or http to localhost, is allowed"), "Only https, or http to localhost, is allowed"],
    // A missing model is named where the request named one; none chosen is its own sentence.
    [new ProviderError("model_not_found", "ollama", "x", 404), "That model isn't available. Pick another one in Settings → AI & models."],
    [
      new ProviderError("model_not_found", "ollama", "x", 404, undefined, "llama3.2:3b"),
      "The model “llama3.2:3b” isn't available. Pick another one in Settings → AI & models.",
    ],
    [new ProviderError("model_not_found", "openai", "x", undefined, undefined, ""), "No model selected. Choose one in Settings → AI & models."],
  ])("%#: %s", (error, expected) => {
    expect(error.userMessage).toBe(expected);
  });
});

describe("the failure of a new attempt", () => {
  const down = (provider: string, address?: string) => new ProviderError("unreachable", provider, "x", undefined, undefined, undefined, address);
  it.each([
    // the failure, the attempt, the code the attempt before failed with, what it says
    [down("ollama"), 2, "unreachable", "Still can't reach Ollama. Make sure it's installed and running."],
    [down("ollama"), 4, "unreachable", "Still can't reach Ollama after 4 tries. Make sure it's installed and running."],
    [down("openai"), 2, "unreachable", "Still can't reach the AI provider. Check your internet connection."],
    [
      down("openai-compatible", "localhost:1234"),
      3,
      "unreachable",
      "Still can't reach the model server at localhost:1234 on this computer after 3 tries. Make sure it's started.",
    ],
    // Reached before, gone now: not "still".
    [down("ollama"), 2, "cut_off", "Tried again: I can't reach Ollama. Make sure it's installed and running."],
    [new ProviderError("cut_off", "ollama", "x"), 2, "cut_off", "The reply was cut off again. Press Retry to ask once more."],
    [new ProviderError("cut_off", "ollama", "x"), 3, "cut_off", "The reply was cut off again after 3 tries. Press Retry to ask once more."],
    [new ProviderError("ended_early", "ollama", "x"), 2, "ended_early", "Ollama ended the reply early again. Press Retry to ask once more."],
    [new ProviderError("ended_early", "ollama", "x"), 2, "unreachable", "Tried again: Ollama ended the reply before answering. Press Retry to ask again."],
    [new ProviderError("timeout", "gemini", "x"), 2, "timeout", "Tried again: The request timed out."],
    [new ProviderError("auth", "openai", "x", 401), 3, "unreachable", "Tried 3 times: The API key was rejected. Check it in Settings → AI & models."],
  ])("%#: %s, attempt %i after %s", (error, attempt, before, expected) => {
    expect(error.againMessage(attempt, before)).toBe(expected);
  });
});

describe("atEndpoint", () => {
  const down = () => new ProviderError("unreachable", "openai-compatible", "Couldn't connect to server");
  it.each([
    ["http://127.0.0.1:1234/v1/chat/completions", "127.0.0.1:1234"],
    ["http://localhost:8080/v1/models", "localhost:8080"],
    ["http://[::1]:5000/v1/models", "[::1]:5000"],
    ["http://127.0.0.1/v1/models", "127.0.0.1"],
    ["https://api.example.test/v1/models", undefined],
    ["http://192.168.1.20:1234/v1/models", undefined],
    ["not a url", undefined],
  ])("%s gives the address %s", (url, address) => {
    expect(atEndpoint(down(), url).address).toBe(address);
  });

  it("leaves other failures as they are", () => {
    const refused = new ProviderError("auth", "openai-compatible", "x", 401);
    expect(atEndpoint(refused, "http://127.0.0.1:1234/v1")).toBe(refused);
  });
});

describe("asCutOff", () => {
  it("tells an unreachable failure as cut off, keeping what it was about", () => {
    const down = new ProviderError("unreachable", "ollama", "connection closed", undefined, undefined, "llama3.2:3b");
    expect(asCutOff(down)).toMatchObject({ code: "cut_off", provider: "ollama", message: "connection closed", model: "llama3.2:3b" });
  });

  it.each(["server", "timeout", "rate_limit", "auth"] as const)("leaves a %s failure as it is", (code) => {
    const error = new ProviderError(code, "openai", "x");
    expect(asCutOff(error)).toBe(error);
  });
});

describe("statusToCode", () => {
  it.each([
    [401, "auth"],
    [403, "auth"],
    [404, "model_not_found"],
    [408, "timeout"],
    [429, "rate_limit"],
    [500, "server"],
    [503, "server"],
    [400, "bad_request"],
    [422, "bad_request"],
    [302, "unknown"],
  ] as const)("%i → %s", (status, code) => {
    expect(statusToCode(status)).toBe(code);
  });
});

describe("parseRetryAfter", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    [undefined, undefined],
    ["", undefined],
    ["7", 7],
    ["1.5", 1.5],
    ["-5", 0],
    ["soon", undefined],
  ])("%j → %j", (value, expected) => {
    expect(parseRetryAfter(value)).toBe(expected);
  });

  it("reads a date as the seconds until it, never below zero", () => {
    vi.useFakeTimers({ now: Date.parse("2025-03-01T10:00:00Z") });
    expect(parseRetryAfter("Sat, 01 Mar 2025 10:01:00 GMT")).toBe(60);
    expect(parseRetryAfter("Sat, 01 Mar 2025 09:00:00 GMT")).toBe(0);
  });

  it("a negative delay reads as 0 in the user's sentence", () => {
    const error = new ProviderError("rate_limit", "openai", "slow down", 429, parseRetryAfter("-5"));
    expect(error.userMessage).toBe("The provider is rate-limiting requests. Try again in about 0s.");
  });
});

describe("toProviderError", () => {
  const named = (name: string, message = "m") => Object.assign(new Error(message), { name });

  it.each([
    [new TimeoutError(), "timeout", "Request timed out"],
    [abortError(), "cancelled", "Request cancelled"],
    [named("CancelledError"), "cancelled", "Request cancelled"],
    [new DOMException("The user aborted a request.", "AbortError"), "cancelled", "Request cancelled"],
    [new Error("operation timed out after 10s"), "timeout", "operation timed out after 10s"],
    [new Error("Connection Timeout"), "timeout", "Connection Timeout"],
    [new Error("error sending request: connection refused"), "unreachable", "error sending request: connection refused"],
    [new TypeError("Failed to fetch"), "unreachable", "Failed to fetch"],
    [new Error(""), "unreachable", "Network error"],
    ["socket closed", "unreachable", "socket closed"],
    [undefined, "unreachable", "Network error"],
  ])("%#: %s → %s", (thrown, code, message) => {
    const error = toProviderError("openai", thrown);
    expect(error).toBeInstanceOf(ProviderError);
    expect([error.code, error.message, error.provider]).toEqual([code, message, "openai"]);
  });

  it("passes a ProviderError through unchanged", () => {
    const original = new ProviderError("auth", "anthropic", "No API key saved for this provider.");
    expect(toProviderError("openai", original)).toBe(original);
  });
});

describe("redactSecrets", () => {
  it.each([
    ["key sk-ant-abcdefgh123 here", "key [redacted] here"],
    ["sk-abcdefghijklmnop1", "[redacted]"],
    ["sk-short", "sk-short"],
    ["AIzaabcdefghijklmnopqrstu", "[redacted]"],
    ["Authorization: Bearer abcdefgh", "Authorization: Bearer [redacted]"],
    ["bearer abcdefg", "bearer abcdefg"],
    ['{"x-api-key": "secret123"}', '{"x-api-key": "[redacted]"}'],
    ["x-goog-api-key=zzz, next", "x-goog-api-key=[redacted], next"],
    ["https://x.test/v1?Key=abc&alt=sse", "https://x.test/v1?Key=[redacted]&alt=sse"],
  ])("%j becomes %j", (text, expected) => {
    expect(redactSecrets(text)).toBe(expected);
  });
});

describe("ProviderError", () => {
  it("carries a redacted message and the user sentence of its code", () => {
    const error = new ProviderError("auth", "openai", "bad key sk-abcdefghijklmnopqrst", 401);
    expect(error.name).toBe("ProviderError");
    expect(error.message).toBe("bad key [redacted]");
    expect(error.userMessage).toBe("The API key was rejected. Check it in Settings → AI & models.");
    expect(new ProviderError("rate_limit", "openai", "slow", 429, 6.2).userMessage).toMatch(/about 7s\.$/);
    expect(new ProviderError("unreachable", "ollama", "down").userMessage).toMatch(/^I can't reach Ollama/);
  });
});
