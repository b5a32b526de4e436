import type { Point, Rect, ScreenBounds, Settings } from "../../core";
import { besideOn, clearSpans, nearerSideIsLeft, pickInSpans, reachableSpans, reaches, stepAside, stopShort } from "./keep-clear";

export const WALK_SPEED = 110;
export const ROAM_STEP_MS = 33;
export const STEP_PX = (WALK_SPEED * ROAM_STEP_MS) / 1000;
const MIN_DELAY_MS = 250;
const FULLSCREEN_RETRY_MS = 60_000;

export type RoamState = "home" | "walking" | "wandering" | "sleeping" | "waking";

/** What a walk is for: planned again when the panel comes or goes on the way. */
type Errand = "wander" | "sleep" | "home" | "aside";
type WalkEnd = "arrived" | "failed" | "overtaken";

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
  // The running walk's purpose, and for a walk home the home it heads for.
  private errand: Errand | null = null;
  private headingHome: Point | null = null;
  // Where a step beside the panel began ("home" or "wandering"), to be that again after it.
  private asideFrom: RoamState = "home";
  // Counts walks to the sleep spot: only the latest one ends the going to sleep.
  private sleepRuns = 0;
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

  /**
   * Her window is on screen: where it stands from now on is her place, and
   * her idle time counts from here. Shown beside the panel (the setup guide's,
   * say), she steps off it as when it opens.
   */
  shown(): void {
    if (this.onScreen) return;
    this.onScreen = true;
    this.lastActivity = this.now();
    this.schedule();
    if (this.sleepWhenShown) {
      this.sleepWhenShown = false;
      void this.sleepNow();
    } else {
      void this.panelShown();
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
    this.headingHome = null;
    this.errand = null;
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
    if (this.current === "waking") {
      // On her way home she lies down where she is, her home still hers: the
      // edge she would walk to may be beside a panel that is gone by now.
      this.walkToken += 1;
      this.errand = null;
      this.home = this.headingHome;
      this.headingHome = null;
      this.displaced = null;
      this.setState("sleeping");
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
    if (this.stopped || !this.onScreen) return;
    if (this.errand !== null || this.current === "walking" || this.current === "waking") {
      await this.planAgain();
      return;
    }
    if (this.current !== "home" && this.current !== "wandering") return;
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
    this.asideFrom = was;
    if ((await this.walk(aside.x, aside.y, false, since, "aside")) !== "arrived") return;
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

  /** The panel went: beside her home for it, or on her way beside it, she goes back. */
  panelHidden(): void {
    if (this.stopped) return;
    if (this.current === "home" && this.displaced !== null) {
      this.home = this.displaced;
      void this.wake();
    } else if (this.errand === "aside" || (this.errand === "home" && this.displaced !== null)) {
      void this.planAgain();
    }
  }

  /**
   * The panel came or went while she walks: the walk ends where she is, and
   * what it was for is planned again from there, around the panel as it is now.
   */
  private async planAgain(): Promise<void> {
    const errand = this.errand;
    if (errand === null) return;
    this.walkToken += 1;
    this.errand = null;
    switch (errand) {
      case "home":
        this.home = this.headingHome;
        await this.wake();
        return;
      case "aside":
        if (this.asideFrom === "home") {
          this.home = this.displaced ?? this.home;
          await this.wake();
          return;
        }
        this.setState("wandering");
        this.setTimer(this.nextWanderMs());
        await this.panelShown();
        return;
      case "wander":
        this.setState("wandering");
        this.setTimer(this.nextWanderMs());
        await this.panelShown();
        return;
      case "sleep": {
        const since = this.walkToken;
        const bounds = await this.deps.getBounds();
        if (since !== this.walkToken) return;
        if (bounds) await this.goToSleep(bounds, since);
        else this.setState("sleeping");
        return;
      }
    }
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
      // With the panel across the whole line, or between her and all the room
      // there is, there is nowhere to wander to: she looks again later.
      if (x === null) this.setTimer(this.nextWanderMs());
      else if ((await this.walk(x, bottom, false, since, "wander")) === "arrived") {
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
   * the panel while it is on screen and on her side of it, so the walk there
   * never crosses it (anywhere on the line when the middle has no such room);
   * null when the panel leaves no room she can reach.
   */
  private async wanderSpot({ area, size }: ScreenBounds, bottom: number): Promise<number | null> {
    const free = area.width - size.width;
    const panel = await this.panelArea();
    const at = panel ? await this.deps.getPosition() : null;
    const t = this.random();
    const open = (low: number, high: number) => {
      const spans = clearSpans(low, high, bottom, size, panel);
      return at ? reachableSpans(at, spans, bottom, size, panel) : spans;
    };
    const middle = open(area.x + free * 0.1, area.x + free * 0.9);
    return pickInSpans(middle.length > 0 ? middle : open(area.x, area.x + free), t);
  }

  private async goToSleep(bounds: ScreenBounds, since: number): Promise<void> {
    const run = ++this.sleepRuns;
    this.goingToSleep = true;
    this.errand = "sleep";
    try {
      const { area, size } = bounds;
      const position = (await this.deps.getPosition()) ?? { x: area.x, y: area.y };
      const panel = await this.panelArea();
      if (since !== this.walkToken) return;
      const left = area.x;
      const right = area.x + area.width - size.width;
      const nearerLeft = Math.abs(position.x - left) < Math.abs(right - position.x);
      // She lies on the bottom line, inside the work area: lower, her legs
      // would hang off the screen or behind a panel. Of the two edges, the
      // nearer one she can reach without crossing the panel; with neither,
      // where she is.
      const bottom = area.y + area.height - size.height;
      const edges = nearerLeft ? [left, right] : [right, left];
      const x = edges.find((edge) => reaches(position, { x: edge, y: bottom }, size, panel));
      if (x === undefined) {
        this.setState("sleeping");
        return;
      }
      if ((await this.walk(x, bottom, false, since, "sleep")) === "arrived") {
        this.dir = x === left ? -1 : 1;
        this.setState("sleeping");
      }
    } finally {
      if (run === this.sleepRuns) {
        this.goingToSleep = false;
        if (this.errand === "sleep") this.errand = null;
      }
    }
  }

  private async wake(): Promise<void> {
    const since = ++this.walkToken;
    this.placedAsleep = false;
    this.setState("waking");
    const home = this.home;
    this.home = null;
    this.headingHome = home;
    this.errand = "home";
    if (home) {
      // A place read while the window was off screen, or a monitor since
      // unplugged, is no place to walk to: the walk ends inside the work area.
      const bounds = await this.deps.getBounds();
      let to = bounds ? insideWorkArea(home, bounds) : home;
      // With the panel over her home she stands beside it until it goes; with
      // the panel between her and home, on her side of it.
      const panel = bounds ? await this.panelArea() : null;
      const at = panel ? await this.deps.getPosition() : null;
      if (since !== this.walkToken) return;
      let beside = false;
      if (bounds && panel) {
        const aside = stepAside(to, bounds, panel);
        if (aside) [to, beside] = [aside, true];
        if (at && !reaches(at, to, bounds.size, panel)) {
          // Home is across it: beside it on her own side, else as far as she gets toward home.
          const mine = besideOn(nearerSideIsLeft(at, bounds.size, panel), insideWorkArea(home, bounds), bounds, panel);
          to = mine && reaches(at, mine, bounds.size, panel) ? mine : stopShort(at, to, bounds.size, panel);
          beside = true;
        }
      }
      this.displaced = beside ? home : null;
      if ((await this.walk(to.x, to.y, true, since, "home")) === "overtaken") return;
    }
    if (this.errand === "home") this.errand = null;
    if (this.current !== "waking") return;
    this.headingHome = null;
    this.setState("home");
    this.schedule();
  }

  /**
   * True when it arrived; a newer walk, a wake, a drag or stop() ends it at its
   * next step. `since` is the walk count its caller planned it at: a walk
   * overtaken before it began never starts.
   */
  private async walk(x: number, y: number, keepState: boolean, since: number, errand: Errand): Promise<WalkEnd> {
    if (since !== this.walkToken) return "overtaken";
    const token = ++this.walkToken;
    this.placedAsleep = false;
    this.errand = errand;
    const end = (how: WalkEnd): WalkEnd => {
      if (token === this.walkToken) this.errand = null;
      return how;
    };
    const start = await this.deps.getPosition();
    if (token !== this.walkToken) return "overtaken";
    if (!start) return end("failed");
    const dx = x - start.x;
    const dy = y - start.y;
    const distance = Math.hypot(dx, dy);
    if (distance < 2) return end("arrived");
    this.dir = dx >= 0 ? 1 : -1;
    if (keepState) this.deps.onChange(this.current, this.dir);
    else this.setState("walking");
    const steps = Math.max(1, Math.ceil(distance / STEP_PX));
    for (let i = 1; i <= steps; i++) {
      if (token !== this.walkToken || this.stopped) return "overtaken";
      await this.deps.moveTo(Math.round(start.x + (dx * i) / steps), Math.round(start.y + (dy * i) / steps));
      await wait(ROAM_STEP_MS);
    }
    return token === this.walkToken ? end("arrived") : "overtaken";
  }
}
