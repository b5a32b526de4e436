import { INITIAL_CHAT_STATE, type ChatMessage, type ChatState } from "../../core";

export const MAX_VISIBLE_MESSAGES = 60;
export const BROADCAST_MS = 66;

export type ChatStateListener = (state: ChatState) => void;

export function appendMessage(messages: readonly ChatMessage[], message: ChatMessage): ChatMessage[] {
  return [...messages, message].slice(-MAX_VISIBLE_MESSAGES);
}

/**
 * The live chat snapshot: replaced as a whole on every change. Local listeners
 * see each change at once; the other window gets it through `publish`, at once
 * when forced, otherwise at most once per 66 ms.
 */
export class ChatStateStore {
  private snapshot: ChatState = INITIAL_CHAT_STATE;
  private readonly listeners = new Set<ChatStateListener>();
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly publish: (state: ChatState) => void) {}

  get state(): ChatState {
    return this.snapshot;
  }

  subscribe(listener: ChatStateListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  set(patch: Partial<ChatState>, force = false): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener(this.snapshot);
    if (force) {
      this.broadcastNow();
    } else if (this.timer === null) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.publish(this.snapshot);
      }, BROADCAST_MS);
    }
  }

  /** Sends the snapshot as it is now and drops a pending throttled send. */
  broadcastNow(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.publish(this.snapshot);
  }

  append(message: ChatMessage): ChatMessage[] {
    return appendMessage(this.snapshot.messages, message);
  }
}
