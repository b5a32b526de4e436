import type { Transport } from "../host/transport";
import { ANTHROPIC_DEFAULT_URL } from "./catalog";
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
  type ChatImage,
  type ChatRequest,
  type ChatStreamEvent,
  type ConnectionStatus,
  type Json,
  type LlmProvider,
  type ModelInfo,
} from "./types";

interface Turn {
  role: "user" | "assistant";
  content: string;
  images: ChatImage[];
}

/** The system text apart, and the rest as alternating turns: the API refuses two in a row. */
function turnsOf(request: ChatRequest): { system: string; turns: Turn[] } {
  const system: string[] = [];
  const turns: Turn[] = [];
  for (const message of request.messages) {
    if (message.role === "system") {
      system.push(message.content);
      continue;
    }
    const last = turns[turns.length - 1];
    if (last && last.role === message.role) {
      last.content = `${last.content}\n\n${message.content}`;
      last.images.push(...(message.images ?? []));
    } else {
      turns.push({ role: message.role, content: message.content, images: [...(message.images ?? [])] });
    }
  }
  return { system: system.join("\n\n"), turns };
}

export function anthropicChatBody(request: ChatRequest): Json {
  const { system, turns } = turnsOf(request);
  return compact({
    model: request.model,
    max_tokens: request.maxTokens ?? 1024,
    stream: true,
    messages: turns.map((turn) =>
      turn.images.length === 0
        ? { role: turn.role, content: turn.content }
        : {
            role: turn.role,
            content: [
              ...turn.images.map((image) => ({
                type: "image",
                source: { type: "base64", media_type: image.mimeType, data: image.base64 },
              })),
              { type: "text", text: turn.content },
            ],
          },
    ),
    system: system === "" ? undefined : system,
    temperature: request.temperature,
    stop_sequences: request.stop && request.stop.length > 0 ? request.stop : undefined,
  });
}

export class AnthropicProvider implements LlmProvider {
  readonly id = "anthropic";

  constructor(
    readonly transport: Transport,
    readonly baseUrl: string = ANTHROPIC_DEFAULT_URL,
  ) {}

  headers(): Record<string, string> {
    return { "content-type": "application/json", "anthropic-version": "2023-06-01" };
  }

  supportsVision(): boolean {
    return true;
  }

  async listModels(signal?: AbortSignal): Promise<ModelInfo[]> {
    const answer = asObject(
      await sendJson(this.transport, {
        provider: this.id,
        url: joinUrl(this.baseUrl, "models?limit=100"),
        method: "GET",
        headers: this.headers(),
        auth: true,
        timeoutMs: 15000,
        signal,
      }),
    );
    return asList(answer?.data).map((entry) => {
      const model = asObject(entry) ?? {};
      return compact({ id: asText(model.id) ?? "", label: asText(model.display_name), supportsVision: true });
    });
  }

  checkConnection(signal?: AbortSignal): Promise<ConnectionStatus> {
    return checkByListing(this.id, () => this.listModels(signal), (count) => `Connected. ${count} models available.`);
  }

  streamChat(request: ChatRequest): AsyncGenerator<ChatStreamEvent, void, undefined> {
    const { transport, id } = this;
    const http = {
      provider: id,
      url: joinUrl(this.baseUrl, "messages"),
      method: "POST",
      headers: this.headers(),
      body: JSON.stringify(anthropicChatBody(request)),
      auth: true,
      timeoutMs: 60000,
      signal: request.signal,
    };
    async function* events(): AsyncGenerator<ChatStreamEvent> {
      const response = await send(transport, http);
      let inputTokens: number | undefined;
      let outputTokens: number | undefined;
      let stopReason: string | undefined;
      for await (const record of parseSse(replyBody(id, http.url, response.body))) {
        const event = parseObject(record.data);
        if (!event) continue;
        switch (event.type) {
          case "message_start": {
            const usage = asObject(asObject(event.message)?.usage);
            inputTokens = asNumber(usage?.input_tokens);
            outputTokens = asNumber(usage?.output_tokens);
            break;
          }
          case "content_block_delta": {
            const delta = asObject(event.delta);
            const text = asText(delta?.text);
            if (delta?.type === "text_delta" && text) yield { type: "delta", text };
            break;
          }
          case "message_delta": {
            stopReason = asText(asObject(event.delta)?.stop_reason) ?? stopReason;
            outputTokens = asNumber(asObject(event.usage)?.output_tokens) ?? outputTokens;
            break;
          }
          case "error": {
            const error = asObject(event.error);
            const busy = error?.type === "overloaded_error" || error?.type === "rate_limit_error";
            throw new ProviderError(busy ? "rate_limit" : "server", id, asText(error?.message) ?? "Stream error");
          }
        }
      }
      yield { type: "usage", usage: compact({ inputTokens, outputTokens }) };
      yield compact({ type: "done", stopReason });
    }
    return guardStream(id, events(), request.model);
  }
}
