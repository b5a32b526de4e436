// A scripted model for tests: each call to streamChat plays the next script.
import { ProviderError } from "../providers/errors";
import type { Transport } from "../host/transport";
import type { ChatRequest, ChatStreamEvent, LlmProvider } from "./provider-types";

export type ScriptStep = ChatStreamEvent | { type: "error"; error: Error } | { type: "wait"; until: Promise<void> };

export class FakeProvider implements LlmProvider {
  readonly requests: ChatRequest[] = [];
  readonly transport = {} as Transport;
  readonly baseUrl = "http://fake";
  connected = true;

  constructor(
    private readonly scripts: ScriptStep[][] = [],
    readonly id = "ollama",
  ) {}

  /** A script that streams the given pieces and ends. */
  static reply(...pieces: string[]): ScriptStep[] {
    return [...pieces.map((text): ScriptStep => ({ type: "delta", text })), { type: "done", stopReason: "stop" }];
  }

  push(...scripts: ScriptStep[][]): void {
    this.scripts.push(...scripts);
  }

  async checkConnection() {
    return { ok: this.connected, detail: this.connected ? "ok" : "down" };
  }

  async listModels() {
    return [];
  }

  async *streamChat(request: ChatRequest): AsyncGenerator<ChatStreamEvent, void, undefined> {
    this.requests.push(request);
    const script = this.scripts.shift() ?? FakeProvider.reply("");
    for (const step of script) {
      if (request.signal?.aborted) throw new ProviderError("cancelled", this.id, "Request cancelled");
      if (step.type === "error") throw step.error;
      if (step.type === "wait") {
        await step.until;
        continue;
      }
      yield step;
    }
  }
}
