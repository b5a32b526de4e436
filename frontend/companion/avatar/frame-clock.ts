/** Opaque: whatever a clock's setTimeout or requestAnimationFrame returned. */
export type ClockHandle = unknown;

/** What the stage's frame loop reads the time from and schedules its frames on. */
export interface FrameClock {
  now(): number;
  setTimeout(run: () => void, ms: number): ClockHandle;
  clearTimeout(handle: ClockHandle): void;
  requestAnimationFrame(run: (time: number) => void): ClockHandle;
  cancelAnimationFrame(handle: ClockHandle): void;
}

type Timer = ReturnType<typeof setTimeout>;

/** The page's own timers and display frames, looked up at each call (so fake timers in tests apply). */
export const PAGE_CLOCK: FrameClock = {
  now: () => performance.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as Timer),
  requestAnimationFrame: (run) => requestAnimationFrame(run),
  cancelAnimationFrame: (handle) => cancelAnimationFrame(handle as number),
};

/**
 * A clock that moves only when told: checks step it and see which frames the
 * loop asks for, whatever the machine's speed. A display frame comes at once
 * (at the time it was asked for), so the frames follow the loop's own pacing.
 */
export class ManualClock implements FrameClock {
  private time: number;
  private nextId = 1;
  private readonly due = new Map<number, { at: number; run: (time: number) => void }>();

  constructor(start = 0) {
    this.time = start;
  }

  now(): number {
    return this.time;
  }

  setTimeout(run: () => void, ms: number): ClockHandle {
    return this.add(Math.max(0, Number.isFinite(ms) ? ms : 0), () => run());
  }

  clearTimeout(handle: ClockHandle): void {
    this.due.delete(handle as number);
  }

  requestAnimationFrame(run: (time: number) => void): ClockHandle {
    return this.add(0, run);
  }

  cancelAnimationFrame(handle: ClockHandle): void {
    this.due.delete(handle as number);
  }

  /** Moves the time on by `ms`, running every timer that falls due on the way, in order. */
  advance(ms: number): void {
    const end = this.time + Math.max(0, ms);
    for (;;) {
      let first: number | null = null;
      for (const [id, timer] of this.due) {
        // Ties run in the order they were set (ids grow).
        if (timer.at <= end && (first === null || timer.at < this.due.get(first)!.at)) first = id;
      }
      if (first === null) break;
      const timer = this.due.get(first)!;
      this.due.delete(first);
      this.time = Math.max(this.time, timer.at);
      timer.run(this.time);
    }
    this.time = end;
  }

  private add(ms: number, run: (time: number) => void): number {
    const id = this.nextId++;
    this.due.set(id, { at: this.time + ms, run });
    return id;
  }
}
