export type SleepState = "awake_idle" | "listening" | "thinking" | "speaking" | "sleeping" | "waking" | "paused";

export const AWAKE_STATES: readonly SleepState[] = ["awake_idle", "listening", "thinking", "speaking"];

export const SLEEP_TRANSITIONS: Readonly<Record<SleepState, readonly SleepState[]>> = {
  awake_idle: ["listening", "thinking", "speaking", "sleeping", "paused"],
  listening: ["awake_idle", "thinking", "speaking", "sleeping", "paused"],
  thinking: ["awake_idle", "listening", "speaking", "sleeping", "paused"],
  speaking: ["awake_idle", "listening", "thinking", "sleeping", "paused"],
  sleeping: ["waking"],
  waking: ["awake_idle", "listening", "thinking", "speaking", "sleeping"],
  paused: ["awake_idle", "sleeping"],
};

export const WAKE_DEBOUNCE_MS = 3000;

export interface SleepActivity {
  listening: boolean;
  thinking: boolean;
  speaking: boolean;
}

export type SleepEvent =
  | { type: "sleep"; source: string }
  | { type: "wake"; source: string }
  | { type: "woke" }
  | { type: "pause" }
  | { type: "resume" }
  | ({ type: "activity" } & SleepActivity);

export interface SleepTransition {
  from: SleepState;
  to: SleepState;
  event: SleepEvent;
}

export type SleepListener = (transition: SleepTransition) => void;

/** The companion's coarse state and which changes are allowed. */
export class SleepStateMachine {
  private current: SleepState;
  private lastWakeAt = Number.NEGATIVE_INFINITY;
  private readonly listeners = new Set<SleepListener>();

  constructor(
    initial: SleepState = "awake_idle",
    private readonly now: () => number = Date.now,
  ) {
    this.current = initial;
  }

  get state(): SleepState {
    return this.current;
  }

  get asleep(): boolean {
    return this.current === "sleeping";
  }

  get awake(): boolean {
    return AWAKE_STATES.includes(this.current) || this.current === "waking";
  }

  subscribe(listener: SleepListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private target(event: SleepEvent): SleepState | null {
    const awake = AWAKE_STATES.includes(this.current);
    switch (event.type) {
      case "sleep":
        return "sleeping";
      case "wake":
        return this.current === "sleeping" && this.now() - this.lastWakeAt >= WAKE_DEBOUNCE_MS ? "waking" : null;
      case "woke":
        return this.current === "waking" ? "awake_idle" : null;
      case "pause":
        return awake ? "paused" : null;
      case "resume":
        return this.current === "paused" ? "awake_idle" : null;
      case "activity":
        if (!awake) return null;
        if (event.speaking) return "speaking";
        if (event.thinking) return "thinking";
        if (event.listening) return "listening";
        return "awake_idle";
    }
  }

  /** True when the state changed. */
  dispatch(event: SleepEvent): boolean {
    const to = this.target(event);
    if (to === null || to === this.current || !SLEEP_TRANSITIONS[this.current].includes(to)) return false;
    if (event.type === "wake") this.lastWakeAt = this.now();
    const from = this.current;
    this.current = to;
    for (const listener of [...this.listeners]) listener({ from, to, event });
    return true;
  }
}
