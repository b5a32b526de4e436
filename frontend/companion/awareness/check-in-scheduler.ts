// The companion's check-in timer: wakes at the next allowed moment, asks the
// host about full-screen use, and says one opener when every rule allows it.
import {
  mayCheckIn,
  CHECK_IN_OPENERS,
  initialCheckInState,
  nextCheckInAt,
  type CheckInState,
  type Settings,
} from "../../core";

export const CHECK_IN_STATE_KEY = "mavo.proactive";
const MINUTE = 60_000;
const MAX_DELAY_MS = 2_147_483_647;

export interface CheckInDeps {
  getSettings(): Settings;
  isFullscreenBusy(): Promise<boolean>;
  checkIn(line: string): void;
  /** Where the two times persist; the page's local storage by default. */
  storage?: Pick<Storage, "getItem" | "setItem"> | null;
  random?: () => number;
}

const stamp = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

/** The stored times; anything unreadable, or a time that is not a number, counts as absent. */
export function loadCheckInState(storage: Pick<Storage, "getItem"> | null): CheckInState {
  const state = initialCheckInState();
  try {
    const raw = storage?.getItem(CHECK_IN_STATE_KEY);
    if (!raw) return state;
    const parsed: unknown = JSON.parse(raw);
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return state;
    const stored = parsed as Record<string, unknown>;
    state.lastProactiveAt = stamp(stored.lastProactiveAt);
    state.lastUserActivityAt = stamp(stored.lastUserActivityAt);
  } catch {
    // Unreadable storage: start with no history.
  }
  return state;
}

function pageStorage(): Pick<Storage, "getItem" | "setItem"> | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export class ProactiveScheduler {
  private current: CheckInState;
  /** The last real proactive moment, as stored; the back-off never is. */
  private savedProactiveAt: number | null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly storage: Pick<Storage, "getItem" | "setItem"> | null;

  constructor(private readonly deps: CheckInDeps) {
    this.storage = deps.storage === undefined ? pageStorage() : deps.storage;
    this.current = loadCheckInState(this.storage);
    this.savedProactiveAt = this.current.lastProactiveAt;
  }

  get state(): CheckInState {
    return { ...this.current };
  }

  /** Whether a timer is armed. */
  get pending(): boolean {
    return this.timer !== null;
  }

  noteProactive(): void {
    this.current.lastProactiveAt = this.savedProactiveAt = Date.now();
    this.persist();
  }

  noteUserActivity(): void {
    this.current.lastUserActivityAt = Date.now();
    this.persist();
    this.reschedule();
  }

  reschedule(): void {
    this.cancel();
    const now = Date.now();
    const at = nextCheckInAt(this.deps.getSettings(), this.current, now);
    if (at === null) return;
    const delay = Math.min(MAX_DELAY_MS, Math.max(1000, at - now));
    this.timer = setTimeout(() => void this.fire(), delay);
  }

  async fire(): Promise<void> {
    this.timer = null;
    this.current.fullscreenBusy = await this.deps.isFullscreenBusy().then(
      (busy) => busy === true,
      () => false,
    );
    const settings = this.deps.getSettings();
    const now = Date.now();
    if (mayCheckIn(settings, this.current, now).allowed) {
      const random = this.deps.random ?? Math.random;
      const line = CHECK_IN_OPENERS[Math.floor(random() * CHECK_IN_OPENERS.length)] ?? CHECK_IN_OPENERS[0]!;
      this.current.lastProactiveAt = this.savedProactiveAt = now;
      this.persist();
      this.deps.checkIn(line);
    } else if (this.current.fullscreenBusy) {
      // Try again in ten minutes rather than a whole interval later; not kept across restarts.
      this.current.lastProactiveAt = now - (settings.proactive.minIntervalMinutes - 10) * MINUTE;
    }
    this.reschedule();
  }

  stop(): void {
    this.cancel();
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private persist(): void {
    try {
      this.storage?.setItem(
        CHECK_IN_STATE_KEY,
        JSON.stringify({ lastProactiveAt: this.savedProactiveAt, lastUserActivityAt: this.current.lastUserActivityAt }),
      );
    } catch {
      // A full or refused storage only loses the history across restarts.
    }
  }
}
