import type { Transport } from "../host/transport";

export interface ChatImage {
  mimeType: string;
  base64: string;
}

export interface ProviderMessage {
  role: "system" | "user" | "assistant";
  content: string;
  images?: ChatImage[];
}

/** Options of a local model server; only Ollama reads them. */
export interface LocalOptions {
  device?: string;
  contextSize?: number;
  keepAlive?: string | number;
}

export interface ChatRequest {
  model: string;
  messages: ProviderMessage[];
  signal?: AbortSignal;
  maxTokens?: number;
  temperature?: number;
  stop?: string[];
  local?: LocalOptions;
}

export interface TokenUsage {
  inputTokens?: number;
  outputTokens?: number;
}

export type ChatStreamEvent =
  | { type: "delta"; text: string }
  | { type: "usage"; usage: TokenUsage }
  | { type: "done"; stopReason?: string };

export interface ConnectionStatus {
  ok: boolean;
  detail: string;
  version?: string;
}

export interface ModelInfo {
  id: string;
  sizeBytes?: number;
  parameterSize?: string;
  quantization?: string;
  family?: string;
  label?: string;
  supportsVision?: boolean;
}

export interface LlmProvider {
  readonly id: string;
  readonly transport: Transport;
  readonly baseUrl: string;
  /** Reports failures as a status; only a cancellation is thrown. */
  checkConnection(signal?: AbortSignal): Promise<ConnectionStatus>;
  listModels(signal?: AbortSignal): Promise<ModelInfo[]>;
  /** Ends with exactly one "done", or throws a `ProviderError`. */
  streamChat(request: ChatRequest): AsyncGenerator<ChatStreamEvent, void, undefined>;
}

/** A JSON object of unknown shape, read member by member. */
export type Json = Record<string, unknown>;

export function asObject(value: unknown): Json | undefined {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Json) : undefined;
}

/** A JSON object from a text, or undefined for anything else. */
export function parseObject(text: string): Json | undefined {
  try {
    return asObject(JSON.parse(text));
  } catch {
    return undefined;
  }
}

export function asText(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

export function asNumber(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

export function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** The object itself without its absent members, so request bodies stay minimal. */
export function compact<T extends Json>(object: T): T {
  return Object.fromEntries(Object.entries(object).filter(([, v]) => v !== undefined)) as T;
}
