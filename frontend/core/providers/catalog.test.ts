import { describe, expect, it } from "vitest";
import { AnthropicProvider } from "./anthropic";
import { formatBytes, isWeakChatModel, PROVIDERS, recommendModel, suggestModel } from "./catalog";
import { createProvider } from "./create";
import { isLocalOllamaAddress, isLoopbackHost, validateEndpoint } from "./endpoint";
import { GeminiProvider } from "./gemini";
import { OllamaProvider } from "./ollama";
import { OpenAIProvider } from "./openai";
import { scripted } from "./testing";

const ids = (...names: string[]) => names.map((id) => ({ id }));

describe("PROVIDERS", () => {
  it("lists the five providers in order, keyed cloud ones with a key page", () => {
    expect(PROVIDERS.map((p) => [p.id, p.needsKey, Boolean(p.keyHelpUrl)])).toEqual([
      ["ollama", false, false],
      ["openai", true, true],
      ["anthropic", true, true],
      ["gemini", true, true],
      ["openai-compatible", "optional", false],
    ]);
  });
});

describe("createProvider", () => {
  it.each([
    ["ollama", OllamaProvider, "http://127.0.0.1:11434"],
    ["openai", OpenAIProvider, "https://api.openai.com/v1"],
    ["anthropic", AnthropicProvider, "https://api.anthropic.com/v1"],
    ["gemini", GeminiProvider, "https://generativelanguage.googleapis.com/v1beta"],
    ["openai-compatible", OpenAIProvider, "http://127.0.0.1:1234/v1"],
  ])("%s with a blank base URL uses the default", (id, type, base) => {
    const provider = createProvider(id, scripted(), "   ");
    expect(provider).toBeInstanceOf(type);
    expect([provider.id, provider.baseUrl]).toEqual([id, base]);
  });

  it("always attaches keys for OpenAI itself", () => {
    expect((createProvider("openai", scripted(), "", false) as OpenAIProvider).useAuth).toBe(true);
    expect((createProvider("openai-compatible", scripted(), "") as OpenAIProvider).useAuth).toBe(true);
  });

  it("joins a base URL that ends in a slash with one slash", async () => {
    const transport = scripted({ pieces: ['{"models":[]}'] });
    await createProvider("ollama", transport, " http://localhost:11434/ ").listModels();
    expect(transport.requests[0]?.url).toBe("http://localhost:11434/api/tags");
  });
});

describe("suggestModel", () => {
  it.each([
    ["openai", ids("gpt-4o-mini", "gpt-5-mini"), "gpt-5-mini"],
    ["openai", ids("gpt-5.2-mini", "gpt-5.1-mini", "gpt-4.1-mini"), "gpt-5.2-mini"],
    ["openai", ids("gpt-4.1-mini", "gpt-5.1-mini-2025"), "gpt-4.1-mini"],
    ["anthropic", ids("claude-sonnet-4-5", "claude-haiku-4-5-20251001", "claude-haiku-4-5"), "claude-haiku-4-5"],
    ["anthropic", ids("claude-opus-4-1", "claude-sonnet-4-5"), "claude-sonnet-4-5"],
    ["gemini", ids("gemini-2.0-flash-lite", "gemini-2.5-flash-image", "gemini-2.5-flash"), "gemini-2.5-flash"],
    ["gemini", ids("gemini-2.0-flash-lite", "gemini-2.5-flash-live"), "gemini-2.0-flash-lite"],
    ["gemini", ids("gemini-2.5-pro"), undefined],
    ["ollama", ids("llama3.2:3b"), undefined],
  ])("%s over %j → %s", (provider, models, expected) => {
    expect(suggestModel(provider, models)).toBe(expected);
  });
});

describe("isWeakChatModel", () => {
  it.each([
    ["tinyllama:latest", true],
    ["SmolLM2:135m", true],
    ["orca-mini:3b", true],
    ["phi", true],
    ["phi:2.7b", true],
    [" qwen2.5:0.5b ", true],
    ["qwen2:0.5b-instruct", true],
    ["smollm-360m", true],
    ["phi3:mini", false],
    ["phi4-mini", false],
    ["qwen2.5:10.5b", false],
    ["llama3.2:3b", false],
    ["x:1350m", false],
  ])("%j → %s", (id, expected) => {
    expect(isWeakChatModel(id)).toBe(expected);
  });
});

describe("recommendModel", () => {
  it.each([
    [16, 2, "llama3.2:3b"],
    [4, 1, "llama3.2:1b"],
    [2, 0.5, "gemma3:1b"],
    [64, 40, "llama3.2:3b"],
    [undefined, undefined, "llama3.2:3b"],
    [2, 3, "qwen2.5:3b"],
  ])("%s GB total, %s GB free → %s", (total, free, tag) => {
    expect(recommendModel(total, free).tag).toBe(tag);
  });

  // The page shows the note under "Recommended for this computer": it must not
  // speak of a computer of another size than the one it is shown on.
  it.each([8, 16, 24, 64])("the note of the model recommended on %i GB fits that computer", (total) => {
    const { notes } = recommendModel(total, total / 2);
    const sizes = [...notes.matchAll(/(\d+) GB machines/g)].map((m) => Number(m[1]));
    expect(sizes.filter((size) => size !== total)).toEqual([]);
  });
});

describe("formatBytes", () => {
  it.each([
    [1536, "1.5 KB"],
    [10_485_760, "10 MB"],
    [512, "512 B"],
    [0, "0 B"],
    [2019393189, "1.9 GB"],
    [5 * 1024 ** 5, "5120 TB"],
    [undefined, "—"],
    [Number.NaN, "—"],
  ])("%s → %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("endpoints", () => {
  it.each([
    ["localhost", true],
    ["[::1]", true],
    ["LOCALHOST", true],
    ["127.0.0.1", true],
    ["127.10.20.30", true],
    ["127.0.0", false],
    ["127.0.0.256", false],
    ["127.example.com", false],
    ["192.168.1.5", false],
  ])("isLoopbackHost(%s) is %s", (host, expected) => {
    expect(isLoopbackHost(host)).toBe(expected);
  });

  it.each([
    [" https://api.example.com/v1 ", { ok: true, url: "https://api.example.com/v1" }],
    ["http://127.0.0.1:1234/v1", { ok: true, url: "http://127.0.0.1:1234/v1" }],
    ["http://[::1]:8080/v1", { ok: true, url: "http://[::1]:8080/v1" }],
    ["https://user:pw@api.example.com/v1", { ok: false, reason: "Put credentials in the API key field, not the URL." }],
    ["http://192.168.1.5:1234/v1", { ok: false, reason: "Use https://, or http:// only for localhost." }],
    ["ftp://localhost/v1", { ok: false, reason: "Use https://, or http:// only for localhost." }],
  ])("validateEndpoint(%j)", (url, expected) => {
    expect(validateEndpoint(url)).toEqual(expected);
  });

  it("asks for a full URL, with an example, for text that is not one", () => {
    const check = validateEndpoint("api.example.com/v1");
    expect(check.ok).toBe(false);
    expect(!check.ok && check.reason).toMatch(/https:\/\/\S+\/v1/);
  });

  it.each([
    ["http://127.0.0.1:11434", true],
    ["HTTP://LOCALHOST:11434/", true],
    ["http://[::1]:11434", true],
    ["http://127.0.0.2:11434", true],
    ["http://127.1.2.3", true],
    ["http://localhost/api", false],
    ["https://localhost:11434", false],
    ["http://192.168.1.5:11434", false],
    ["http://127.0.0.1.example.com:11434", false],
    ["http://127.0.0.300:11434", false],
  ])("isLocalOllamaAddress(%s) is %s", (url, expected) => {
    expect(isLocalOllamaAddress(url)).toBe(expected);
  });
});
