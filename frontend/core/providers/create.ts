import type { Transport } from "../host/transport";
import { AnthropicProvider } from "./anthropic";
import { providerInfo } from "./catalog";
import { GeminiProvider } from "./gemini";
import { OllamaProvider } from "./ollama";
import { OpenAIProvider } from "./openai";
import type { LlmProvider } from "./types";

export function createProvider(id: string, transport: Transport, baseUrl?: string | null, useAuth = true): LlmProvider {
  const info = providerInfo(id);
  if (!info) throw new Error(`Unknown model provider: ${id}`);
  const base = baseUrl?.trim() || info.defaultBaseUrl;
  switch (info.id) {
    case "ollama":
      return new OllamaProvider(transport, base);
    case "openai":
      return new OpenAIProvider(transport, base, "openai", true);
    case "openai-compatible":
      return new OpenAIProvider(transport, base, "openai-compatible", useAuth);
    case "anthropic":
      return new AnthropicProvider(transport, base);
    case "gemini":
      return new GeminiProvider(transport, base);
  }
}
