// The provider clients' types as the engine uses them, and one helper.
import type { ChatRequest, LlmProvider } from "../providers/types";

export type {
  ChatImage,
  ChatRequest,
  ChatStreamEvent,
  LlmProvider,
  LocalOptions,
  ProviderMessage,
  TokenUsage,
} from "../providers/types";

/** Streams a chat and returns the concatenated reply text. */
export async function collectText(provider: Pick<LlmProvider, "streamChat">, request: ChatRequest): Promise<string> {
  let text = "";
  for await (const event of provider.streamChat(request)) {
    if (event.type === "delta") text += event.text;
  }
  return text;
}
