import type { ConfirmRequest } from "../../core";

export const CONFIRM_TIMEOUT_MS = 120_000;

interface Waiter {
  request: ConfirmRequest;
  resolve(ok: boolean): void;
  timer: ReturnType<typeof setTimeout>;
}

/**
 * Confirmations waiting for the user. Several can wait at once (actions of
 * different turns); the newest is the one shown, and answering one settles
 * only that one, so an older question never loses its bubble to a newer answer.
 */
export class ConfirmQueue {
  private nextId = 1;
  private readonly waiters = new Map<number, Waiter>();

  constructor(private readonly onChange: (shown: ConfirmRequest | null) => void) {}

  ask(tool: string, summary: string): Promise<boolean> {
    const request: ConfirmRequest = { id: this.nextId++, tool, summary };
    return new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => this.answer(request.id, false), CONFIRM_TIMEOUT_MS);
      this.waiters.set(request.id, { request, resolve, timer });
      this.onChange(request);
    });
  }

  /** False for an id that is unknown or already answered. */
  answer(id: number, ok: boolean): boolean {
    const waiter = this.waiters.get(id);
    if (!waiter) return false;
    clearTimeout(waiter.timer);
    this.waiters.delete(id);
    this.onChange(this.shown());
    waiter.resolve(ok);
    return true;
  }

  shown(): ConfirmRequest | null {
    let latest: ConfirmRequest | null = null;
    for (const { request } of this.waiters.values()) latest = request;
    return latest;
  }
}
