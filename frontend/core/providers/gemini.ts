import type { Transport } from "../host/transport";
import { GEMINI_DEFAULT_URL } from "./catalog";
import { checkByListing } from "./connection";
import { ProviderError } from "./errors";
import { guardStream, joinUrl, replyBody, send, sendJson } from "./http";
import { parseSse } from "./streams";
import {
  asList,
  asNumber,
  asObject,
  asText,
  compact,
  parseObject,
  type ChatRequest,
  type ChatStreamEvent,
  type ConnectionStatus,
  type Json,
  type LlmProvider,
  type ModelInfo,
  type TokenUsage,
} from "./types";

const withoutPrefix = (name: string) => name.replace(/^models\//, "");

export function geminiChatBody(request: ChatRequest): Json {
  const system = request.messages
    .filter((m) => m.role === "system")
    .map((m) => m.content)
    .join("\n\n");
  const generationConfig = compact({
    temperature: request.temperature,
    maxOutputTokens: request.maxTokens,
    stopSequences: request.stop && request.stop.length > 0 ? request.stop.slice(0, 5) : undefined,
  });
  return compact({
    contents: request.messages
      .filter((m) => m.role !== "system")
      .map((m) => ({
        role: m.role === "assistant" ? "model" : "user",
        parts: [
          ...(m.images ?? []).map((image) => ({ inline_data: { mime_type: image.mimeType, data: image.base64 } })),
          { text: m.content },
        ],
      })),
    systemInstruction: system === "" ? undefined : { parts: [{ text: system }] },
    generationConfig: Object.keys(generationConfig).length > 0 ? generationConfig : undefined,
  });
}

export class GeminiProvider implements LlmProvider {
  readonly id = "gemini";

  constructor(
    readonly transport: Transport,
    readonly baseUrl: string = GEMINI_DEFAULT_URL,
  ) {}

  async listModels(signal?: AbortSignal): Promise<ModelInfo[]> {
    const answer = asObject(
      await sendJson(this.transport, {
        provider: this.id,
        url: joinUrl(this.baseUrl, "models?pageSize=200"),
        method: "GET",
        auth: true,
        timeoutMs: 15000,
        signal,
      }),
    );
    return asList(answer?.models)
      .map((entry) => asObject(entry) ?? {})
      .filter((model) => asList(model.supportedGenerationMethods).includes("generateContent"))
      .map((model) => compact({ id: withoutPrefix(asText(model.name) ?? ""), label: asText(model.displayName) }));
  }

  checkConnection(signal?: AbortSignal): Promise<ConnectionStatus> {
    return checkByListing(this.id, () => this.listModels(signal), (count) => `Connected. ${count} chat models available.`);
  }

  streamChat(request: ChatRequest): AsyncGenerator<ChatStreamEvent, void, undefined> {
    const { transport, id } = this;
    const model = encodeURIComponent(withoutPrefix(request.model));
    const http = {
      provider: id,
      url: joinUrl(this.baseUrl, `models/${model}:streamGenerateContent?alt=sse`),
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(geminiChatBody(request)),
      auth: true,
      timeoutMs: 60000,
      signal: request.signal,
    };
    async function* events(): AsyncGenerator<ChatStreamEvent> {
      const response = await send(transport, http);
      let stopReason: string | undefined;
      let usage: TokenUsage | undefined;
      for await (const record of parseSse(replyBody(id, http.url, response.body))) {
        const chunk = parseObject(record.data);
        if (!chunk) continue;
        if (chunk.error !== undefined && chunk.error !== null) {
          throw new ProviderError("server", id, asText(asObject(chunk.error)?.message) ?? "Stream error");
        }
        const blocked = asText(asObject(chunk.promptFeedback)?.blockReason);
        if (blocked) throw new ProviderError("bad_request", id, `The request was blocked (${blocked}).`);
        const candidate = asObject(asList(chunk.candidates)[0]);
        for (const entry of asList(asObject(candidate?.content)?.parts)) {
          const part = asObject(entry);
          const text = asText(part?.text);
          if (text && part?.thought !== true) yield { type: "delta", text };
        }
        stopReason = asText(candidate?.finishReason) ?? stopReason;
        const meta = asObject(chunk.usageMetadata);
        if (meta) {
          usage = compact({ inputTokens: asNumber(meta.promptTokenCount), outputTokens: asNumber(meta.candidatesTokenCount) });
        }
      }
      if (usage) yield { type: "usage", usage };
      yield compact({ type: "done", stopReason });
    }
    return guardStream(id, events(), request.model);
  }
}
