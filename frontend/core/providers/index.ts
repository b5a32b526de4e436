export { AnthropicProvider, anthropicChatBody } from "./anthropic";
export {
  ANTHROPIC_DEFAULT_URL,
  formatBytes,
  GEMINI_DEFAULT_URL,
  isWeakChatModel,
  LOCAL_MODEL_CATALOG,
  OLLAMA_DEFAULT_URL,
  OPENAI_DEFAULT_URL,
  PROVIDERS,
  providerInfo,
  RECOMMENDED_TAG,
  recommendModel,
  suggestModel,
  type LocalModelInfo,
  type ProviderInfo,
} from "./catalog";
export { createProvider } from "./create";
export { backgroundOllamaUrl, isLocalOllamaAddress, isLoopbackHost, validateEndpoint, type EndpointCheck } from "./endpoint";
export {
  abortError,
  aboutModel,
  parseRetryAfter,
  ProviderError,
  redactSecrets,
  statusToCode,
  TimeoutError,
  toProviderError,
  type ProviderErrorCode,
} from "./errors";
export { GeminiProvider, geminiChatBody } from "./gemini";
export { errorBodyMessage, guardStream, joinUrl, readAll, send, sendJson } from "./http";
export { deviceOptions, OllamaProvider, ollamaChatBody, type PullProgress, type RunningModel } from "./ollama";
export { isReasoningModel, OpenAIProvider, openAIChatBody, type OpenAIProviderId } from "./openai";
export { parseNdjson, parseSse, type SseEvent } from "./streams";
export type {
  ChatImage,
  ChatRequest,
  ChatStreamEvent,
  ConnectionStatus,
  LlmProvider,
  LocalOptions,
  ModelInfo,
  ProviderMessage,
  TokenUsage,
} from "./types";
export {
  benchmarkModel,
  ensureOllamaRunning,
  OLLAMA_START_WAIT_MS,
  KEYS_CHANGED_EVENT,
  notifyKeysChanged,
  providerFromSettings,
  type BenchmarkResult,
  type OllamaStartState,
} from "./wiring";
export { AUTH_SCHEMES, FetchTransport, SEARCH_AUTH_SCHEMES } from "../host/transport";
