import type { Transport, TransportRequest } from "../host/transport";
import { OLLAMA_DEFAULT_URL } from "./catalog";
import { aboutModel, ProviderError, toProviderError } from "./errors";
import { guardStream, joinUrl, readAll, replyBody, send, sendJson } from "./http";
import { parseNdjson } from "./streams";
import {
  asList,
  asNumber,
  asObject,
  asText,
  compact,
  type ChatRequest,
  type ChatStreamEvent,
  type ConnectionStatus,
  type Json,
  type LlmProvider,
  type LocalOptions,
  type ModelInfo,
} from "./types";

export interface RunningModel {
  name: string;
  sizeBytes?: number;
  sizeVramBytes?: number;
  expiresAt?: string;
}

/** One progress line of a download, as Ollama sends it, plus the share done. */
export type PullProgress = Json & {
  status?: string;
  total?: number;
  completed?: number;
  fraction?: number;
};

export function deviceOptions(device: string | undefined): Record<string, number> {
  if (device === "cpu") return { num_gpu: 0 };
  if (device === "gpu") return { num_gpu: 999 };
  return {};
}

function keepAliveValue(value: LocalOptions["keepAlive"]): string | number | undefined {
  // Ollama reads a bare number as seconds and a text such as "5m" as a duration.
  return typeof value === "string" && /^-?\d+$/.test(value) ? Number(value) : value;
}

export function ollamaChatBody(request: ChatRequest): Json {
  const local = request.local ?? {};
  const options = compact({
    ...deviceOptions(local.device),
    num_ctx: local.contextSize,
    temperature: request.temperature,
    num_predict: request.maxTokens,
    stop: request.stop && request.stop.length > 0 ? request.stop : undefined,
  });
  return compact({
    model: request.model,
    stream: true,
    messages: request.messages.map((m) =>
      m.images && m.images.length > 0
        ? { role: m.role, content: m.content, images: m.images.map((i) => i.base64) }
        : { role: m.role, content: m.content },
    ),
    options,
    keep_alive: keepAliveValue(local.keepAlive),
  });
}

const NOT_RUNNING_HINT = "Install Ollama from its website, or start the Ollama app if it is already installed.";

export class OllamaProvider implements LlmProvider {
  readonly id = "ollama";

  constructor(
    readonly transport: Transport,
    readonly baseUrl: string = OLLAMA_DEFAULT_URL,
  ) {}

  url(path: string): string {
    return joinUrl(this.baseUrl, path);
  }

  private request(method: string, path: string, timeoutMs: number, signal?: AbortSignal, body?: Json): TransportRequest {
    return compact({
      provider: this.id,
      url: this.url(path),
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
      timeoutMs,
      signal,
    });
  }

  async checkConnection(signal?: AbortSignal): Promise<ConnectionStatus> {
    try {
      const answer = asObject(await sendJson(this.transport, this.request("GET", "/api/version", 4000, signal)));
      const version = asText(answer?.version);
      return { ok: true, detail: ["Ollama", version, "is running"].filter(Boolean).join(" "), version };
    } catch (thrown) {
      const error = toProviderError(this.id, thrown);
      if (error.code === "cancelled") throw error;
      if (error.code === "unreachable" || error.code === "timeout") {
        return { ok: false, detail: `Ollama isn't responding at ${this.baseUrl}. ${NOT_RUNNING_HINT}` };
      }
      return { ok: false, detail: error.userMessage };
    }
  }

  async listModels(signal?: AbortSignal): Promise<ModelInfo[]> {
    const answer = asObject(await sendJson(this.transport, this.request("GET", "/api/tags", 8000, signal)));
    return asList(answer?.models).map((entry) => {
      const model = asObject(entry) ?? {};
      const details = asObject(model.details) ?? {};
      return compact({
        id: asText(model.name) ?? "",
        sizeBytes: asNumber(model.size),
        parameterSize: asText(details.parameter_size),
        quantization: asText(details.quantization_level),
        family: asText(details.family),
      });
    });
  }

  async listRunning(signal?: AbortSignal): Promise<RunningModel[]> {
    const answer = asObject(await sendJson(this.transport, this.request("GET", "/api/ps", 8000, signal)));
    return asList(answer?.models).map((entry) => {
      const model = asObject(entry) ?? {};
      return compact({
        name: asText(model.name) ?? "",
        sizeBytes: asNumber(model.size),
        sizeVramBytes: asNumber(model.size_vram),
        expiresAt: asText(model.expires_at),
      });
    });
  }

  /** Undefined when Ollama's answer does not tell. */
  async supportsVision(model: string, signal?: AbortSignal): Promise<boolean | undefined> {
    let answer: Json | undefined;
    try {
      answer = asObject(await sendJson(this.transport, this.request("POST", "/api/show", 8000, signal, { model })));
    } catch (error) {
      if (error instanceof ProviderError && error.code === "model_not_found") return false;
      throw error;
    }
    if (Array.isArray(answer?.capabilities)) return answer.capabilities.includes("vision");
    if (answer?.projector_info !== undefined && answer.projector_info !== null) return true;
    return undefined;
  }

  pull(model: string, signal?: AbortSignal): AsyncGenerator<PullProgress, void, undefined> {
    const request = this.request("POST", "/api/pull", 30000, signal, { model, stream: true });
    const transport = this.transport;
    const id = this.id;
    async function* lines(): AsyncGenerator<PullProgress> {
      const response = await send(transport, request);
      for await (const line of parseNdjson(response.body)) {
        const progress = asObject(line) ?? {};
        const error = asText(progress.error);
        if (error !== undefined) {
          throw new ProviderError(/not found|does not exist/i.test(error) ? "model_not_found" : "server", id, error);
        }
        const total = asNumber(progress.total);
        const completed = asNumber(progress.completed) ?? 0;
        yield total ? { ...progress, fraction: Math.min(1, completed / total) } : { ...progress };
      }
    }
    return guardStream(id, lines(), model);
  }

  async deleteModel(model: string, signal?: AbortSignal): Promise<void> {
    try {
      await this.drain(this.request("DELETE", "/api/delete", 15000, signal, { model }));
    } catch (error) {
      throw aboutModel(toProviderError(this.id, error), model);
    }
  }

  async unload(model: string, signal?: AbortSignal): Promise<void> {
    await this.drain(this.request("POST", "/api/generate", 15000, signal, { model, keep_alive: 0 }));
  }

  private async drain(request: TransportRequest): Promise<void> {
    const response = await send(this.transport, request);
    try {
      await readAll(response.body);
    } catch (error) {
      throw toProviderError(this.id, error);
    }
  }

  streamChat(request: ChatRequest): AsyncGenerator<ChatStreamEvent, void, undefined> {
    const http = this.request("POST", "/api/chat", 180000, request.signal, ollamaChatBody(request));
    const transport = this.transport;
    const id = this.id;
    async function* events(): AsyncGenerator<ChatStreamEvent> {
      const response = await send(transport, http);
      for await (const value of parseNdjson(replyBody(id, http.url, response.body))) {
        const line = asObject(value) ?? {};
        const error = asText(line.error);
        if (error !== undefined) throw new ProviderError("server", id, error);
        const text = asText(asObject(line.message)?.content);
        if (text) yield { type: "delta", text };
        if (line.done === true) {
          yield {
            type: "usage",
            usage: compact({ inputTokens: asNumber(line.prompt_eval_count), outputTokens: asNumber(line.eval_count) }),
          };
          yield compact({ type: "done", stopReason: asText(line.done_reason) });
          return;
        }
      }
      yield { type: "done" };
    }
    return guardStream(id, events(), request.model);
  }
}
