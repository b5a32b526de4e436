import type { ChatState } from "../../core";

export const EXPRESSION_HOLD_MS = 3500;
export const MOOD_RETURN_MS = 2500;
export const GREETING_DELAY_MS = 600;
export const NOTICED_HOLD_MS = 900;

interface MoodStore {
  readonly state: ChatState;
  set(patch: Partial<ChatState>, force?: boolean): void;
}

/** The controller's delayed mood changes and the one greeting that may be waiting. */
export class MoodTimers {
  private expressionTimer: ReturnType<typeof setTimeout> | null = null;
  private greetingTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly store: MoodStore) {}

  /** After `ms` the mood goes from `from` to `to`, unless something else changed it meanwhile. */
  moodLater(from: string, ms: number, to = "idle"): void {
    setTimeout(() => {
      if (this.store.state.mood === from) this.store.set({ mood: to }, true);
    }, ms);
  }

  /** Holds an expression's mood for 3.5 s, then idle unless a turn is busy; a newer expression replaces it. */
  holdExpression(mood: string): void {
    this.clearExpression();
    if (mood === "idle") return;
    this.expressionTimer = setTimeout(() => {
      this.expressionTimer = null;
      if (this.store.state.mood === mood && !this.store.state.busy) this.store.set({ mood: "idle" }, true);
    }, EXPRESSION_HOLD_MS);
  }

  clearExpression(): void {
    if (this.expressionTimer !== null) clearTimeout(this.expressionTimer);
    this.expressionTimer = null;
  }

  greetLater(greet: () => void, ms = GREETING_DELAY_MS): void {
    this.cancelGreeting();
    this.greetingTimer = setTimeout(() => {
      this.greetingTimer = null;
      greet();
    }, ms);
  }

  /** A turn that starts before the greeting is said owns the caption and the voice. */
  cancelGreeting(): void {
    if (this.greetingTimer !== null) clearTimeout(this.greetingTimer);
    this.greetingTimer = null;
  }

  get greetingPending(): boolean {
    return this.greetingTimer !== null;
  }
}
