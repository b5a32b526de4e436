// The parts of the model provider clients the engine relies on.
export interface ChatImage {
  mimeType: string;
  base64: string;
}

export interface ChatRequestMessage {
  role: "system" | "user" | "assistant";
  content: string;
  images?: ChatImage[];
}

export interface LocalModelOptions {
  device?: string;
  contextSize?: number;
  keepAlive?: string;
}

export interface ChatRequest {
  model: string;
  messages: ChatRequestMessage[];
  signal?: AbortSignal;
  maxTokens?: number;
  temperature?: number;
  stop?: string[];
  local?: LocalModelOptions;
}

export interface TokenUsage {
  inputTokens?: number;
  outputTokens?: number;
}

export type ChatStreamEvent =
  | { type: "delta"; text: string }
  | { type: "usage"; usage: TokenUsage }
  | { type: "done"; stopReason?: string };

export interface LlmProvider {
  readonly id: string;
  streamChat(request: ChatRequest): AsyncIterable<ChatStreamEvent>;
  checkConnection(signal?: AbortSignal): Promise<{ ok: boolean; detail: string }>;
}

/** Streams a chat and returns the concatenated reply text. */
export async function collectText(provider: LlmProvider, request: ChatRequest): Promise<string> {
  let text = "";
  for await (const event of provider.streamChat(request)) {
    if (event.type === "delta") text += event.text;
  }
  return text;
}
