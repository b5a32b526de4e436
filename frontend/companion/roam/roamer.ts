import type { Point, Rect, ScreenBounds, Settings } from "../../core";
import { clearSpans, pickInSpans, stepAside } from "./keep-clear";

export const WALK_SPEED = 110;
export const ROAM_STEP_MS = 33;
export const STEP_PX = (WALK_SPEED * ROAM_STEP_MS) / 1000;
const MIN_DELAY_MS = 250;
const FULLSCREEN_RETRY_MS = 60_000;

export type RoamState = "home" | "walking" | "wandering" | "sleeping" | "waking";

export interface RoamerDeps {
  getSettings(): Settings;
  getBounds(): Promise<ScreenBounds | null> | ScreenBounds | null;
  getPosition(): Promise<Point | null> | Point | null;
  moveTo(x: number, y: number): Promise<void> | void;
  fullscreenBusy(): Promise<boolean> | boolean;
  /** The panel's rectangle while it is on screen, which she keeps off; null while it is hidden. */
  panelArea?(): Promise<Rect | null> | Rect | null;
  onChange(state: RoamState, direction: number): void;
  now?: () => number;
  random?: () => number;
}

/** "stay" when animation is off, whatever the idle mode says. */
export function idleMode(settings: Settings): string {
  return settings.companion.animation === "off" ? "stay" : settings.companion.idle.mode;
}

/** The nearest place at which the whole window is inside the work area. */
export function insideWorkArea(point: Point, { area, size }: ScreenBounds): Point {
  const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(Math.max(low, high), value));
  return {
    x: clamp(point.x, area.x, area.x + area.width - size.width),
    y: clamp(point.y, area.y, area.y + area.height - size.height),
  };
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Moves the companion window by itself: a wander along the bottom of the screen
 * after a while alone, a walk to the nearer edge to sleep after a longer while,
 * and back home on any activity.
 */
export class Roamer {
  private current: RoamState = "home";
  private dir = 1;
  private lastActivity: number;
  private home: Point | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private walkToken = 0;
  // Nothing moves her before start(), nor before her window was first shown:
  // a window never shown has no place of hers (it reads 0, 0), so a position
  // read from it is no home to come back to.
  private stopped = true;
  private onScreen = false;
  // Asked to sleep before her window was shown: she lies down once it is.
  private sleepWhenShown = false;
  private goingToSleep = false;
  // Put down by the user while lying asleep: her moves are theirs until she walks again.
  private placedAsleep = false;
  // The home she stands beside while the panel covers it: still hers, and where she goes back to.
  private displaced: Point | null = null;
  private readonly now: () => number;
  private readonly random: () => number;

  constructor(private readonly deps: RoamerDeps) {
    this.now = deps.now ?? Date.now;
    this.random = deps.random ?? Math.random;
    this.lastActivity = this.now();
  }

  get state(): RoamState {
    return this.current;
  }

  get walkDir(): number {
    return this.dir;
  }

  /** Away from home (or beside it, off the panel): its window moves are not the user's chosen place. */
  get autonomous(): boolean {
    return (this.current !== "home" || this.displaced !== null) && !this.placedAsleep;
  }

  get asleep(): boolean {
    return this.current === "sleeping" || this.goingToSleep;
  }

  /** The services are up; she leaves home only once her window was shown as well. */
  start(): void {
    this.stopped = false;
    this.lastActivity = this.now();
    this.schedule();
  }

  /** Her window is on screen: where it stands from now on is her place, and her idle time counts from here. */
  shown(): void {
    if (this.onScreen) return;
    this.onScreen = true;
    this.lastActivity = this.now();
    this.schedule();
    if (this.sleepWhenShown) {
      this.sleepWhenShown = false;
      void this.sleepNow();
    }
  }

  stop(): void {
    this.stopped = true;
    this.walkToken += 1;
    this.clearTimer();
  }

  activity(): void {
    this.lastActivity = this.now();
    if (this.current === "home") this.schedule();
    else if (this.current === "sleeping" || this.goingToSleep || this.current === "waking") return;
    else void this.wake();
  }

  wakeUp(): void {
    this.lastActivity = this.now();
    this.goingToSleep = false;
    this.sleepWhenShown = false;
    if (this.current === "home") this.schedule();
    else if (this.current !== "waking") void this.wake();
  }

  /**
   * The user picked her up (a drag): any walk ends at once, and where she is
   * put down is her home, stored as the user's place. Lying asleep she stays
   * asleep there and wakes on that spot.
   */
  grabbed(): void {
    this.walkToken += 1;
    this.home = null;
    this.displaced = null;
    this.lastActivity = this.now();
    if (this.current === "sleeping") {
      this.placedAsleep = true;
      return;
    }
    if (this.current !== "home") this.setState("home");
    this.schedule();
  }

  async sleepNow(): Promise<void> {
    if (this.current === "sleeping" || this.stopped) return;
    if (!this.onScreen) {
      this.sleepWhenShown = true;
      return;
    }
    const since = this.walkToken;
    const bounds = await this.deps.getBounds();
    if (since !== this.walkToken) return;
    if (!bounds) {
      this.setState("sleeping");
      return;
    }
    if (this.current === "home") this.home = this.displaced ?? (await this.homeHere());
    await this.goToSleep(bounds, since);
  }

  /**
   * The panel came on screen: standing over it (at home or at a wander spot)
   * she steps beside it, so its buttons are free. Her home stays where it was.
   */
  async panelShown(): Promise<void> {
    if (this.stopped || !this.onScreen || (this.current !== "home" && this.current !== "wandering")) return;
    // Told to stay, she never moves by herself.
    if (idleMode(this.deps.getSettings()) === "stay") return;
    const since = this.walkToken;
    const bounds = await this.deps.getBounds();
    const panel = await this.panelArea();
    const at = await this.deps.getPosition();
    if (!bounds || !panel || !at || since !== this.walkToken) return;
    const aside = stepAside(at, bounds, panel);
    if (!aside) return;
    const was = this.current;
    if (was === "home") {
      this.home = this.displaced ?? at;
      this.displaced = this.home;
    }
    if (!(await this.walk(aside.x, aside.y, false, since))) return;
    this.setState(was);
    // A decision that came while she walked found her walking and left no timer.
    if (was === "home") this.schedule();
    else this.setTimer(this.nextWanderMs());
  }

  /** When she looks for the next wander spot: in 20 to 60 s, or at her sleep time when that comes first. */
  private nextWanderMs(): number {
    const untilSleep = this.times().sleepMs - (this.now() - this.lastActivity);
    return Math.max(1000, Math.min(20_000 + this.random() * 40_000, untilSleep));
  }

  /** The panel went: beside her home for it, she goes back. */
  panelHidden(): void {
    if (this.stopped || this.current !== "home" || this.displaced === null) return;
    this.home = this.displaced;
    void this.wake();
  }

  private async panelArea(): Promise<Rect | null> {
    try {
      return (await this.deps.panelArea?.()) ?? null;
    } catch {
      return null;
    }
  }

  /** Where she stands as a home to come back to; none while her window was never shown. */
  private async homeHere(): Promise<Point | null> {
    return this.onScreen ? await this.deps.getPosition() : null;
  }

  private setState(state: RoamState): void {
    this.current = state;
    this.deps.onChange(state, this.dir);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private setTimer(ms: number): void {
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.decide();
    }, Math.max(MIN_DELAY_MS, ms));
  }

  private times(): { wanderMs: number; sleepMs: number } {
    const { idle } = this.deps.getSettings().companion;
    return { wanderMs: idle.wanderAfterMin * 60_000, sleepMs: idle.sleepAfterMin * 60_000 };
  }

  private schedule(): void {
    const mode = idleMode(this.deps.getSettings());
    if (this.stopped || !this.onScreen || mode === "stay") {
      this.clearTimer();
      return;
    }
    const { wanderMs, sleepMs } = this.times();
    const after = mode === "roam" && this.current === "home" ? Math.min(wanderMs, sleepMs) : sleepMs;
    this.setTimer(after - (this.now() - this.lastActivity));
  }

  private async decide(): Promise<void> {
    const mode = idleMode(this.deps.getSettings());
    if (this.stopped || !this.onScreen || mode === "stay") return;
    if (this.current === "sleeping" || this.current === "waking" || this.current === "walking") return;
    // A wake or a drag while this looks around decides instead of it.
    const since = this.walkToken;
    let busy = false;
    try {
      busy = await this.deps.fullscreenBusy();
    } catch {
      busy = false;
    }
    if (since !== this.walkToken) return;
    if (busy) {
      this.setTimer(FULLSCREEN_RETRY_MS);
      return;
    }
    const bounds = await this.deps.getBounds();
    if (!bounds || since !== this.walkToken) return;
    if (this.current === "home") this.home = this.displaced ?? (await this.homeHere());
    const { area, size } = bounds;
    const bottom = area.y + area.height - size.height;
    const { wanderMs, sleepMs } = this.times();
    const idleFor = this.now() - this.lastActivity;
    if (idleFor >= sleepMs) {
      await this.goToSleep(bounds, since);
      return;
    }
    if (mode === "roam" && idleFor >= wanderMs) {
      const x = await this.wanderSpot(bounds, bottom);
      if (since !== this.walkToken) return;
      // With the panel across the whole line there is nowhere to wander to: she looks again later.
      if (x === null) this.setTimer(this.nextWanderMs());
      else if (await this.walk(x, bottom, false, since)) {
        this.setState("wandering");
        this.setTimer(this.nextWanderMs());
        // The panel may have opened while she walked.
        await this.panelShown();
      }
      return;
    }
    this.schedule();
  }

  /**
   * A spot on the bottom line within the middle 80 % of the free width, off
   * the panel while it is on screen (anywhere on the line when the middle has
   * no room beside it); null when the panel leaves no room at all.
   */
  private async wanderSpot({ area, size }: ScreenBounds, bottom: number): Promise<number | null> {
    const free = area.width - size.width;
    const panel = await this.panelArea();
    const t = this.random();
    const middle = clearSpans(area.x + free * 0.1, area.x + free * 0.9, bottom, size, panel);
    const spans = middle.length > 0 ? middle : clearSpans(area.x, area.x + free, bottom, size, panel);
    return pickInSpans(spans, t);
  }

  private async goToSleep(bounds: ScreenBounds, since: number): Promise<void> {
    this.goingToSleep = true;
    try {
      const { area, size } = bounds;
      const position = (await this.deps.getPosition()) ?? { x: area.x, y: area.y };
      const left = area.x;
      const right = area.x + area.width - size.width;
      const toLeft = Math.abs(position.x - left) < Math.abs(right - position.x);
      const bottom = area.y + area.height - size.height;
      const x = toLeft ? left : right;
      // She lies on the bottom line, inside the work area: lower, her legs
      // would hang off the screen or behind a panel.
      if (await this.walk(x, bottom, false, since)) {
        this.dir = toLeft ? -1 : 1;
        this.setState("sleeping");
      }
    } finally {
      this.goingToSleep = false;
    }
  }

  private async wake(): Promise<void> {
    const since = ++this.walkToken;
    this.placedAsleep = false;
    this.setState("waking");
    const home = this.home;
    this.home = null;
    if (home) {
      // A place read while the window was off screen, or a monitor since
      // unplugged, is no place to walk to: the walk ends inside the work area.
      const bounds = await this.deps.getBounds();
      let to = bounds ? insideWorkArea(home, bounds) : home;
      // With the panel over her home she stands beside it until it goes.
      const panel = bounds ? await this.panelArea() : null;
      const aside = bounds && panel ? stepAside(to, bounds, panel) : null;
      this.displaced = aside ? home : null;
      if (aside) to = aside;
      await this.walk(to.x, to.y, true, since);
    }
    if (this.current !== "waking") return;
    this.setState("home");
    this.schedule();
  }

  /**
   * True when it arrived; a newer walk, a wake, a drag or stop() ends it at its
   * next step. `since` is the walk count its caller planned it at: a walk
   * overtaken before it began never starts.
   */
  private async walk(x: number, y: number, keepState: boolean, since: number): Promise<boolean> {
    if (since !== this.walkToken) return false;
    const token = ++this.walkToken;
    this.placedAsleep = false;
    const start = await this.deps.getPosition();
    if (!start || token !== this.walkToken) return false;
    const dx = x - start.x;
    const dy = y - start.y;
    const distance = Math.hypot(dx, dy);
    if (distance < 2) return true;
    this.dir = dx >= 0 ? 1 : -1;
    if (keepState) this.deps.onChange(this.current, this.dir);
    else this.setState("walking");
    const steps = Math.max(1, Math.ceil(distance / STEP_PX));
    for (let i = 1; i <= steps; i++) {
      if (token !== this.walkToken || this.stopped) return false;
      await this.deps.moveTo(Math.round(start.x + (dx * i) / steps), Math.round(start.y + (dy * i) / steps));
      await wait(ROAM_STEP_MS);
    }
    return token === this.walkToken;
  }
}
