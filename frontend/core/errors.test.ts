import { describe, expect, it } from "vitest";
import { ProviderError, redactSecrets } from "./errors";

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
    expect(error.userMessage).toBe("The API key was rejected. Check it in AI settings.");
    expect(new ProviderError("rate_limit", "openai", "slow", 429, 6.2).userMessage).toMatch(/about 7s\.$/);
    expect(new ProviderError("unreachable", "ollama", "down").userMessage).toMatch(/^I can't reach Ollama/);
  });
});
