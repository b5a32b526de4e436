import type { Transport } from "../host/transport";
import { OPENAI_DEFAULT_URL } from "./catalog";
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
  type ProviderMessage,
} from "./types";

export type OpenAIProviderId = "openai" | "openai-compatible";

/** Models that take a reasoning effort and refuse temperature and stop. */
export function isReasoningModel(id: string): boolean {
  const model = id.toLowerCase();
  return (model.startsWith("gpt-5") && !model.includes("-chat")) || /^o\d/.test(model);
}

function messageBody(message: ProviderMessage): Json {
  if (!message.images || message.images.length === 0) return { role: message.role, content: message.content };
  return {
    role: message.role,
    content: [
      { type: "text", text: message.content },
      ...message.images.map((image) => ({
        type: "image_url",
        image_url: { url: `data:${image.mimeType};base64,${image.base64}` },
      })),
    ],
  };
}

export function openAIChatBody(id: OpenAIProviderId, request: ChatRequest): Json {
  const official = id === "openai";
  const reasoning = official && isReasoningModel(request.model);
  const stop = request.stop && request.stop.length > 0 ? request.stop.slice(0, 4) : undefined;
  return compact({
    model: request.model,
    stream: true,
    messages: request.messages.map(messageBody),
    stream_options: official ? { include_usage: true } : undefined,
    reasoning_effort: reasoning ? "low" : undefined,
    temperature: reasoning ? undefined : request.temperature,
    stop: reasoning ? undefined : stop,
    max_completion_tokens: official ? request.maxTokens : undefined,
    max_tokens: official ? undefined : request.maxTokens,
  });
}

export class OpenAIProvider implements LlmProvider {
  constructor(
    readonly transport: Transport,
    readonly baseUrl: string = OPENAI_DEFAULT_URL,
    readonly id: OpenAIProviderId = "openai",
    /** Whether the host attaches the stored key; a local server may need none. */
    readonly useAuth = true,
  ) {}

  async listModels(signal?: AbortSignal): Promise<ModelInfo[]> {
    const answer = asObject(
      await sendJson(this.transport, {
        provider: this.id,
        url: joinUrl(this.baseUrl, "models"),
        method: "GET",
        auth: this.useAuth,
        timeoutMs: 15000,
        signal,
      }),
    );
    return asList(answer?.data)
      .map((entry) => ({ id: asText(asObject(entry)?.id) ?? "" }))
      .sort((a, b) => a.id.localeCompare(b.id));
  }

  checkConnection(signal?: AbortSignal): Promise<ConnectionStatus> {
    return checkByListing(this.id, () => this.listModels(signal), (count) => `Connected. ${count} model${count === 1 ? "" : "s"} available.`);
  }

  streamChat(request: ChatRequest): AsyncGenerator<ChatStreamEvent, void, undefined> {
    const { transport, id } = this;
    const http = {
      provider: id,
      url: joinUrl(this.baseUrl, "chat/completions"),
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(openAIChatBody(id, request)),
      auth: this.useAuth,
      timeoutMs: 60000,
      signal: request.signal,
    };
    async function* events(): AsyncGenerator<ChatStreamEvent> {
      const response = await send(transport, http);
      let stopReason: string | undefined;
      for await (const record of parseSse(replyBody(id, http.url, response.body))) {
        if (record.data === "[DONE]") break;
        const chunk = parseObject(record.data);
        if (!chunk) continue;
        if (chunk.error !== undefined && chunk.error !== null) {
          throw new ProviderError("server", id, asText(asObject(chunk.error)?.message) ?? "Stream error");
        }
        const choice = asObject(asList(chunk.choices)[0]);
        const text = asText(asObject(choice?.delta)?.content);
        if (text) yield { type: "delta", text };
        stopReason = asText(choice?.finish_reason) ?? stopReason;
        const usage = asObject(chunk.usage);
        if (usage) {
          yield {
            type: "usage",
            usage: compact({ inputTokens: asNumber(usage.prompt_tokens), outputTokens: asNumber(usage.completion_tokens) }),
          };
        }
      }
      yield compact({ type: "done", stopReason });
    }
    return guardStream(id, events(), request.model);
  }
}
