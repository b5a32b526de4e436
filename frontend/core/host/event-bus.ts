import { callEach } from "../listeners";

type Handler = (payload: unknown) => void;

/** Page events for the preview: local handlers plus a broadcast channel to the other tabs. */
export class EventBus {
  readonly handlers = new Map<string, Set<Handler>>();
  readonly channel: BroadcastChannel | null;

  constructor(channelName = "mavo") {
    this.channel = typeof BroadcastChannel === "function" ? new BroadcastChannel(channelName) : null;
    this.channel?.addEventListener("message", (event: MessageEvent) => {
      const message = event.data as { name?: unknown; payload?: unknown } | null;
      if (message && typeof message.name === "string") this.deliver(message.name, message.payload);
    });
  }

  emit(name: string, payload: unknown): void {
    this.deliver(name, payload);
    // The channel does not echo to its sender, so each page hears an emit once.
    this.channel?.postMessage({ name, payload });
  }

  listen(name: string, handler: Handler): () => void {
    const set = this.handlers.get(name) ?? new Set<Handler>();
    set.add(handler);
    this.handlers.set(name, set);
    return () => {
      set.delete(handler);
    };
  }

  private deliver(name: string, payload: unknown): void {
    callEach(this.handlers.get(name) ?? [], payload, name);
  }
}
