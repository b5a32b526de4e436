// In-memory stand-ins for the host, the chat engine and speech output, for the companion's tests.
import type { ChatTurn, ChatTurnResult, OnText, Settings } from "../../core";
import { createFakeHost as createSharedFakeHost, type FakeHost } from "../../core/testing";
import type { EngineLike } from "../chat/engine-like";
import type { SpeakOptions, SpeechRouter } from "../chat/speech";

export type { FakeHost } from "../../core/testing";

/** The shared fake host as the companion page sees it. */
export function createFakeHost(patch: (settings: Settings) => void = () => undefined): FakeHost {
  return createSharedFakeHost({ label: "companion", settings: patch });
}

export function turnResult(patch: Partial<ChatTurnResult> = {}): ChatTurnResult {
  return {
    visible: "",
    raw: "",
    actions: [],
    cancelled: false,
    unbackedClaim: false,
    expression: "happy",
    direct: null,
    untrustedContext: false,
    timing: { firstTokenMs: 5, totalMs: 20 },
    ...patch,
  };
}

interface RunningTurn {
  turn: ChatTurn;
  onText?: OnText;
  finish(result: ChatTurnResult): void;
  fail(error: Error): void;
  /** Streams the next visible text. */
  stream(visible: string): void;
}

/** A chat engine whose replies the test writes by hand. */
export class FakeEngine implements EngineLike {
  running: RunningTurn | null = null;
  sent: ChatTurn[] = [];
  recorded: string[] = [];
  conversationId: number | null = null;
  history: { role: "user" | "assistant"; content: string }[] = [];
  newCount = 0;
  awaitsReminderText = false;
  private visible = "";

  get busy(): boolean {
    return this.running !== null;
  }

  get currentConversationId(): number | null {
    return this.conversationId;
  }

  cancel(): void {
    // As the real engine does: the stream stops and the reply comes back cancelled.
    this.running?.finish(turnResult({ visible: this.visible, cancelled: true, expression: "idle" }));
  }

  newConversation(): void {
    this.cancel();
    this.newCount += 1;
    this.conversationId = null;
  }

  async loadConversation(id: number) {
    this.cancel();
    this.conversationId = id;
    return this.history;
  }

  async recordAssistant(text: string): Promise<void> {
    this.recorded.push(text);
  }

  exchanges: [string, string][] = [];
  async recordExchange(userText: string, reply: string): Promise<void> {
    this.exchanges.push([userText, reply]);
  }

  send(turn: ChatTurn, options: { onText?: OnText } = {}): Promise<ChatTurnResult> {
    if (this.running) return Promise.reject(new Error("Mavo is still replying. Stop the current reply first."));
    this.sent.push(turn);
    this.visible = "";
    return new Promise<ChatTurnResult>((resolve, reject) => {
      const running: RunningTurn = {
        turn,
        onText: options.onText,
        finish: (result) => {
          if (this.running === running) this.running = null;
          resolve(result);
        },
        fail: (error) => {
          if (this.running === running) this.running = null;
          reject(error);
        },
        stream: (visible) => {
          this.visible = visible;
          options.onText?.(visible, visible);
        },
      };
      this.running = running;
      if (this.conversationId === null) this.conversationId = 7;
    });
  }

  /** The running turn; fails the test when there is none. */
  get turn(): RunningTurn {
    if (!this.running) throw new Error("no turn is running");
    return this.running;
  }
}

/** Speech output that records phrases and plays each when the test says so. */
export class FakeSpeech implements SpeechRouter {
  readonly id = "fake";
  capabilities = { prefetch: true };
  underruns = 0;
  spoken: string[] = [];
  stops = 0;
  private pending: { text: string; options: SpeakOptions; done(): void }[] = [];

  get speaking(): boolean {
    return this.pending.length > 0;
  }

  speak(text: string, options: SpeakOptions): Promise<void> {
    this.spoken.push(text);
    return new Promise((resolve) => {
      this.pending.push({ text, options, done: resolve });
    });
  }

  /** Starts the oldest phrase (it becomes audible) and finishes it. */
  playNext(): void {
    const next = this.pending.shift();
    next?.options.onStart?.();
    next?.done();
  }

  startNext(): void {
    this.pending[0]?.options.onStart?.();
  }

  stop(): void {
    this.stops += 1;
    for (const item of this.pending.splice(0)) item.done();
  }

  pause(): void {}
  resume(): void {}
  async warmUp(): Promise<void> {}
}
