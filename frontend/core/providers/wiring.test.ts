import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, type Settings } from "../settings/settings";
import { createProvider } from "./create";
import type { ProviderError } from "./errors";
import { OllamaProvider } from "./ollama";
import { OpenAIProvider } from "./openai";
import { failure, scripted } from "./testing";
import type { ChatStreamEvent, ConnectionStatus, LlmProvider } from "./types";
import { benchmarkModel, ensureOllamaRunning, notifyKeysChanged, providerFromSettings } from "./wiring";

function settingsWith(change: (s: Settings) => void): Settings {
  const settings = defaultSettings();
  change(settings);
  return settings;
}

describe("providerFromSettings", () => {
  it("uses the configured address, else the provider's default", () => {
    const transport = scripted();
    const settings = settingsWith((s) => {
      s.ai.provider = "openai-compatible";
      s.ai.providers.ollama.baseUrl = "http://localhost:9999";
    });
    const chosen = providerFromSettings({ transport }, settings, undefined, false);
    expect(chosen).toBeInstanceOf(OpenAIProvider);
    expect([chosen.id, chosen.baseUrl, (chosen as OpenAIProvider).useAuth]).toEqual(["openai-compatible", "http://127.0.0.1:1234/v1", false]);
    const ollama = providerFromSettings({ transport }, settings, "ollama");
    expect(ollama).toBeInstanceOf(OllamaProvider);
    expect(ollama.baseUrl).toBe("http://localhost:9999");
    expect(providerFromSettings({ transport }, settings, "gemini").baseUrl).toBe("https://generativelanguage.googleapis.com/v1beta");
    expect(chosen.transport).toBe(transport);
  });
});

describe("benchmarkModel", () => {
  function streaming(events: ChatStreamEvent[], onRequest?: (r: unknown) => void): LlmProvider {
    return {
      id: "ollama",
      transport: scripted(),
      baseUrl: "",
      checkConnection: async () => ({ ok: true, detail: "" }),
      listModels: async () => [],
      async *streamChat(request) {
        onRequest?.(request);
        yield* events;
      },
    };
  }

  it("sends one short prompt with the local options and times the reply", async () => {
    let request: unknown;
    const settings = settingsWith((s) => {
      s.ai.device = "cpu";
      s.ai.contextSize = 8192;
      s.ai.keepAlive = "10m";
    });
    const provider = streaming(
      [{ type: "delta", text: " Hi, I'm" }, { type: "delta", text: " Mavo! " }, { type: "done", stopReason: "stop" }],
      (r) => (request = r),
    );
    const result = await benchmarkModel(provider, "llama3.2:3b", settings);
    expect(result.text).toBe("Hi, I'm Mavo!");
    expect(result.firstTokenMs).not.toBeNull();
    expect(result.totalMs).toBeGreaterThanOrEqual(result.firstTokenMs ?? 0);
    expect(request).toMatchObject({
      model: "llama3.2:3b",
      maxTokens: 40,
      temperature: 0.3,
      messages: [{ role: "user", content: "Reply with one short friendly sentence introducing yourself as Mavo." }],
      local: { device: "cpu", contextSize: 2048, keepAlive: "10m" },
    });
  });

  it("gives an empty text and no first-token time when the model says nothing", async () => {
    const result = await benchmarkModel(streaming([{ type: "done" }]), "m", defaultSettings());
    expect([result.text, result.firstTokenMs]).toEqual(["", null]);
  });

  it("passes the provider's failure on", async () => {
    const transport = scripted({ status: 404, pieces: ['{"error":"model \\"m\\" not found"}'] });
    const error = (await failure(benchmarkModel(new OllamaProvider(transport), "m", defaultSettings()))) as ProviderError;
    expect(error.code).toBe("model_not_found");
  });

  it.each([
    ["ollama", '{"error":"model \\"m:1b\\" not found, try pulling it first"}'],
    ["openai", '{"error":{"message":"The model `m:1b` does not exist","code":"model_not_found"}}'],
    ["anthropic", '{"type":"error","error":{"type":"not_found_error","message":"model: m:1b"}}'],
    ["gemini", '{"error":{"code":404,"message":"models/m:1b is not found for API version v1beta"}}'],
  ])("a missing model is named in what %s's failure says", async (id, body) => {
    const provider = createProvider(id, scripted({ status: 404, pieces: [body] }), undefined, false);
    const error = (await failure(benchmarkModel(provider, "m:1b", defaultSettings()))) as ProviderError;
    expect([error.code, error.userMessage]).toEqual([
      "model_not_found",
      "The model “m:1b” isn't available. Pick another one in Settings → AI & models.",
    ]);
  });
});

describe("ensureOllamaRunning", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A server that answers from the given moment on (never when absent). */
  function server(answersAfterMs?: number) {
    const began = Date.now();
    const calls: number[] = [];
    return {
      calls,
      async checkConnection(): Promise<ConnectionStatus> {
        calls.push(Date.now() - began);
        const ok = answersAfterMs !== undefined && Date.now() - began >= answersAfterMs;
        return { ok, detail: "" };
      },
    };
  }
  const host = (start: () => Promise<boolean>) => {
    const startOllama = vi.fn(start);
    return { startOllama, host: { system: { startOllama } } };
  };

  it.each(["http://127.0.0.1:11434", "https://ollama.example.com"])("a server already answering at %s is running", async (url) => {
    const { startOllama, host: h } = host(async () => true);
    expect(await ensureOllamaRunning(h, server(0), url)).toBe("running");
    expect(startOllama).not.toHaveBeenCalled();
  });

  it.each([
    ["HTTP://LOCALHOST:11434/", "not_installed"],
    ["http://127.0.0.1:11434", "not_installed"],
    ["http://[::1]:11434", "not_installed"],
    ["http://127.0.1.1:11434", "not_installed"],
    ["http://localhost:11434/api", "remote"],
    ["https://localhost:11434", "remote"],
    ["http://192.168.1.5:11434", "remote"],
  ])("at %s with nothing answering and nothing installed: %s", async (url, state) => {
    const { startOllama, host: h } = host(async () => false);
    expect(await ensureOllamaRunning(h, server(), url)).toBe(state);
    expect(startOllama).toHaveBeenCalledTimes(state === "remote" ? 0 : 1);
  });

  it("a refused start command gives no_response", async () => {
    const { host: h } = host(async () => {
      throw new Error("ollama could not be started");
    });
    expect(await ensureOllamaRunning(h, server(), "http://localhost:11434")).toBe("no_response");
  });

  it("a server that answers after 7 seconds is started by the eighth poll", async () => {
    const { host: h } = host(async () => true);
    const ollama = server(7000);
    const state = ensureOllamaRunning(h, ollama, "http://127.0.0.1:11434");
    await vi.advanceTimersByTimeAsync(8000);
    expect(await state).toBe("started");
    expect(ollama.calls.length).toBeLessThanOrEqual(1 + 8);
  });

  it("a server that never answers gives no_response after about 20 seconds, polled once a second", async () => {
    const { host: h } = host(async () => true);
    const ollama = server();
    let state: string | undefined;
    void ensureOllamaRunning(h, ollama, "http://127.0.0.1:11434").then((s) => (state = s));
    await vi.advanceTimersByTimeAsync(19_500);
    expect(state).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1000);
    expect(state).toBe("no_response");
    expect(ollama.calls.slice(1)).toEqual(Array.from({ length: 20 }, (_, i) => (i + 1) * 1000));
  });

  it("works with the real client over a transport that starts answering", async () => {
    let up = false;
    const transport = {
      async request() {
        if (!up) throw new Error("Couldn't connect to server");
        return { status: 200, headers: {}, body: (async function* () { yield '{"version":"0.12.3"}'; })() };
      },
    };
    const { host: h } = host(async () => {
      setTimeout(() => (up = true), 2500);
      return true;
    });
    const state = ensureOllamaRunning(h, new OllamaProvider(transport), "http://localhost:11434");
    await vi.advanceTimersByTimeAsync(3000);
    expect(await state).toBe("started");
  });
});

describe("notifyKeysChanged", () => {
  it("emits the notice with a null payload", async () => {
    const emit = vi.fn(async () => undefined);
    await notifyKeysChanged({ events: { emit, listen: vi.fn() } });
    expect(emit).toHaveBeenCalledWith("mavo://keys-changed", null);
  });
});
