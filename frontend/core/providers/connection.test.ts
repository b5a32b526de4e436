import { describe, expect, it } from "vitest";
import type { Transport } from "../host/transport";
import { AnthropicProvider } from "./anthropic";
import { abortError, ProviderError } from "./errors";
import { GeminiProvider } from "./gemini";
import { OpenAIProvider } from "./openai";
import { scripted } from "./testing";
import type { LlmProvider } from "./types";

const models = (ids: string[]) => ({
  openai: JSON.stringify({ data: ids.map((id) => ({ id })) }),
  anthropic: JSON.stringify({ data: ids.map((id) => ({ id, display_name: id })) }),
  gemini: JSON.stringify({ models: ids.map((id) => ({ name: `models/${id}`, supportedGenerationMethods: ["generateContent"] })) }),
});

const CLOUD: [keyof ReturnType<typeof models>, (t: Transport) => LlmProvider, string, string][] = [
  ["openai", (t) => new OpenAIProvider(t, undefined, "openai"), "Connected. 1 model available.", "Connected. 2 models available."],
  ["anthropic", (t) => new AnthropicProvider(t), "Connected. 1 models available.", "Connected. 2 models available."],
  ["gemini", (t) => new GeminiProvider(t), "Connected. 1 chat models available.", "Connected. 2 chat models available."],
];

describe("a cloud service's connection check", () => {
  it.each(CLOUD)("%s counts its models, says a refusal in its own words and passes a cancellation on", async (id, make, one, two) => {
    const transport = scripted(
      { pieces: [models(["a"])[id]] },
      { pieces: [models(["a", "b"])[id]] },
      { status: 401, pieces: ['{"error":{"message":"bad key"}}'] },
      { error: abortError() },
    );
    const provider = make(transport);
    expect(await provider.checkConnection()).toEqual({ ok: true, detail: one });
    expect(await provider.checkConnection()).toEqual({ ok: true, detail: two });
    expect(await provider.checkConnection()).toEqual({ ok: false, detail: "The API key was rejected. Check it in Settings → AI & models." });
    const cancelled = await provider.checkConnection().catch((error: unknown) => error);
    expect(cancelled).toBeInstanceOf(ProviderError);
    expect((cancelled as ProviderError).code).toBe("cancelled");
  });
});
