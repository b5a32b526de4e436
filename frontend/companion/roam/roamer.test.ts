import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, type Point, type Rect, type ScreenBounds, type Settings } from "../../core";
import { bodyRect, overlaps } from "./keep-clear";
import { Roamer, ROAM_STEP_MS, STEP_PX } from "./roamer";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const MIN = 60_000;
// A 1280 x 800 screen whose work area leaves 40 px for a panel at the top; a 300 x 470 window.
const BOUNDS: ScreenBounds = { area: { x: 0, y: 40, width: 1280, height: 760 }, size: { width: 300, height: 470 } };
const BOTTOM = 40 + 760 - 470;
const RIGHT_EDGE = 1280 - 300;

interface SetupOptions {
  patch?: (s: Settings) => void;
  at?: Point;
  random?: number;
  bounds?: ScreenBounds | null;
  /** Whether her window was shown before the test starts her (it was, unless told). */
  shown?: boolean;
}

function setup(options: SetupOptions = {}) {
  const settings = defaultSettings();
  settings.companion.idle = { mode: "roam", wanderAfterMin: 2, sleepAfterMin: 10 };
  options.patch?.(settings);
  let position: Point = options.at ?? { x: 600, y: 200 };
  const moves: Point[] = [];
  const changes: string[] = [];
  let fullscreen: boolean | Promise<boolean> = false;
  let panel: Rect | null = null;
  const roamer = new Roamer({
    getSettings: () => settings,
    getBounds: async () => (options.bounds === undefined ? BOUNDS : options.bounds),
    getPosition: async () => ({ ...position }),
    moveTo: async (x, y) => {
      position = { x, y };
      moves.push(position);
    },
    fullscreenBusy: () => fullscreen,
    panelArea: async () => panel,
    onChange: (state, direction) => changes.push(`${state} ${direction}`),
    random: () => options.random ?? 0.5,
  });
  if (options.shown !== false) roamer.shown();
  return {
    settings,
    roamer,
    moves,
    changes,
    position: () => position,
    /** Where a drag put the window down. */
    putDown: (at: Point) => (position = at),
    setFullscreen: (on: boolean | Promise<boolean>) => (fullscreen = on),
    /** The panel on screen there, or hidden (null). */
    setPanel: (area: Rect | null) => (panel = area),
  };
}

/** Runs the timers until the roamer reaches a state (or gives up after `ms`). */
async function until(roamer: Roamer, state: string, ms = 20 * MIN): Promise<number> {
  const start = Date.now();
  while (roamer.state !== state && Date.now() - start < ms) await vi.advanceTimersByTimeAsync(ROAM_STEP_MS);
  return Date.now() - start;
}

describe("Roamer", () => {
  it("wanders after 2 minutes alone, in 3.63 px steps 33 ms apart, to a spot in the middle 80 % on the bottom line", async () => {
    const { roamer, moves, changes, position } = setup({ random: 0.25 });
    roamer.start();
    await vi.advanceTimersByTimeAsync(2 * MIN - 1);
    expect(moves).toHaveLength(0);
    await until(roamer, "wandering");
    const target = { x: Math.round(980 * (0.1 + 0.8 * 0.25)), y: BOTTOM };
    expect(position()).toEqual(target);
    const distance = Math.hypot(target.x - 600, target.y - 200);
    expect(moves).toHaveLength(Math.ceil(distance / STEP_PX));
    expect(moves[0]).toEqual({ x: Math.round(600 + (target.x - 600) / moves.length), y: Math.round(200 + (target.y - 200) / moves.length) });
    for (let i = 1; i < moves.length; i++) {
      const step = Math.hypot(moves[i].x - moves[i - 1].x, moves[i].y - moves[i - 1].y);
      expect(step).toBeLessThanOrEqual(STEP_PX + 1);
    }
    expect(changes).toEqual(["walking -1", "wandering -1"]);
    expect(roamer.autonomous).toBe(true);
  });

  it("walks home only as far as the work area, whatever position home was read at", async () => {
    // A window not yet on screen reads 0, 0, above this work area's top.
    const { roamer, moves, position } = setup({ at: { x: 0, y: 0 } });
    roamer.start();
    await until(roamer, "wandering");
    const wandered = moves.length;
    roamer.activity();
    await until(roamer, "home");
    expect(position()).toEqual({ x: 0, y: 40 });
    expect(moves.slice(wandered).every((m) => m.y >= 40)).toBe(true);
  });

  it("stays within the work area whatever the random spot", async () => {
    for (const random of [0, 0.999]) {
      const { roamer, moves } = setup({ random });
      roamer.start();
      await until(roamer, "wandering");
      for (const m of moves) {
        expect(m.x).toBeGreaterThanOrEqual(0);
        expect(m.x + 300).toBeLessThanOrEqual(1280);
        expect(m.y).toBeGreaterThanOrEqual(40);
        expect(m.y + 470).toBeLessThanOrEqual(800);
      }
    }
  });

  it.each([
    ["left of the middle goes to the left edge", 300, 0, -1],
    ["exactly in the middle goes to the right edge", 490, RIGHT_EDGE, 1],
  ])("at 10 minutes it walks to the nearer edge and sleeps there, inside the work area: %s", async (_name, x, edge, direction) => {
    const { roamer, position, changes } = setup({ patch: (s) => (s.companion.idle.mode = "sleep"), at: { x, y: BOTTOM } });
    roamer.start();
    const took = await until(roamer, "sleeping");
    expect(took).toBeGreaterThanOrEqual(10 * MIN - ROAM_STEP_MS);
    // Her window's bottom on the work area's: nothing of her lying below it.
    expect(position()).toEqual({ x: edge, y: BOTTOM });
    expect(changes.at(-1)).toBe(`sleeping ${direction}`);
    expect(roamer.asleep).toBe(true);
  });

  it("in compact mode the sleeping companion does not sink below the work area", async () => {
    const { roamer, position } = setup({ patch: (s) => (s.companion.compact = true) });
    roamer.start();
    void roamer.sleepNow();
    await until(roamer, "sleeping");
    expect(roamer.state).toBe("sleeping");
    expect(position()).toEqual({ x: RIGHT_EDGE, y: BOTTOM });
  });

  it("with the wander time beyond the sleep time it goes straight to sleep", async () => {
    const { roamer, changes } = setup({ patch: (s) => (s.companion.idle = { mode: "roam", wanderAfterMin: 30, sleepAfterMin: 5 }) });
    roamer.start();
    const took = await until(roamer, "sleeping");
    expect(changes.some((c) => c.startsWith("wandering"))).toBe(false);
    expect(took).toBeLessThan(6 * MIN);
  });

  it("with animation off it never moves, whatever the idle mode", async () => {
    const { roamer, moves } = setup({ patch: (s) => (s.companion.animation = "off") });
    roamer.start();
    await vi.advanceTimersByTimeAsync(30 * MIN);
    expect(moves).toHaveLength(0);
  });

  it("does nothing while a full-screen application is busy and looks again every minute", async () => {
    const { roamer, moves, setFullscreen } = setup();
    setFullscreen(true);
    roamer.start();
    await vi.advanceTimersByTimeAsync(15 * MIN);
    expect(moves).toHaveLength(0);
    setFullscreen(false);
    await vi.advanceTimersByTimeAsync(MIN);
    expect(moves.length).toBeGreaterThan(0);
  });

  it("activity while wandering brings it home; while walking to sleep only wakeUp does", async () => {
    const { roamer, position } = setup();
    roamer.start();
    await until(roamer, "wandering");
    roamer.activity();
    await until(roamer, "home");
    expect(position()).toEqual({ x: 600, y: 200 });
    expect(roamer.autonomous).toBe(false);

    void roamer.sleepNow();
    await vi.advanceTimersByTimeAsync(500);
    expect(roamer.state).toBe("walking");
    roamer.activity();
    await vi.advanceTimersByTimeAsync(500);
    expect(roamer.state).toBe("walking");
    roamer.wakeUp();
    await until(roamer, "home");
    expect(position()).toEqual({ x: 600, y: 200 });
  });

  it("a sleeping companion stays asleep on activity and walks home on wakeUp", async () => {
    const { roamer, changes, position } = setup();
    roamer.start();
    void roamer.sleepNow();
    await until(roamer, "sleeping");
    roamer.activity();
    await vi.advanceTimersByTimeAsync(5000);
    expect(roamer.state).toBe("sleeping");
    roamer.wakeUp();
    await until(roamer, "home");
    expect(changes).toContain("waking -1");
    expect(position()).toEqual({ x: 600, y: 200 });
  });

  it("a target less than 2 px away is reached without a move; without bounds it sleeps on the spot", async () => {
    const near = setup({ at: { x: RIGHT_EDGE - 1, y: BOTTOM }, patch: (s) => (s.companion.compact = true) });
    near.roamer.start();
    await near.roamer.sleepNow();
    expect(near.moves).toHaveLength(0);
    expect(near.roamer.state).toBe("sleeping");
    const blind = setup({ bounds: null });
    blind.roamer.start();
    await blind.roamer.sleepNow();
    expect([blind.roamer.state, blind.moves.length]).toEqual(["sleeping", 0]);
  });

  it("stop() ends a walk at its next step", async () => {
    const { roamer, moves } = setup();
    roamer.start();
    void roamer.sleepNow();
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 3);
    roamer.stop();
    const count = moves.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(moves).toHaveLength(count);
    expect(roamer.state).toBe("walking");
  });

  it("before start() nothing moves her, and her idle time counts from start()", async () => {
    const { roamer, moves, changes } = setup();
    // Met with while she is not yet on screen: a settings change, a call, the sleep at start.
    roamer.activity();
    roamer.wakeUp();
    await roamer.sleepNow();
    await vi.advanceTimersByTimeAsync(30 * MIN);
    expect([moves.length, changes, roamer.state]).toEqual([0, [], "home"]);
    roamer.start();
    await vi.advanceTimersByTimeAsync(2 * MIN - 1);
    expect(moves).toHaveLength(0);
    await until(roamer, "wandering");
    expect(moves.length).toBeGreaterThan(0);
  });

  it("a window never shown has no place of hers: she neither wanders nor takes its place as home until it is shown", async () => {
    // Never shown and never placed, a window reads 0, 0.
    const { roamer, moves, changes, position, putDown } = setup({ shown: false, at: { x: 0, y: 0 } });
    roamer.start();
    await vi.advanceTimersByTimeAsync(30 * MIN);
    roamer.activity();
    roamer.wakeUp();
    await vi.advanceTimersByTimeAsync(MIN);
    expect([moves.length, changes, roamer.state]).toEqual([0, [], "home"]);
    // Shown where the start placed her; her idle time counts from then.
    putDown({ x: 932, y: 200 });
    roamer.shown();
    await vi.advanceTimersByTimeAsync(2 * MIN - 1);
    expect(moves).toHaveLength(0);
    await until(roamer, "wandering");
    roamer.activity();
    await until(roamer, "home");
    expect(position()).toEqual({ x: 932, y: 200 });
  });

  it("asked to sleep before her window was shown, she lies down once it is; woken before, she stays up", async () => {
    for (const wokenBefore of [false, true]) {
      const { roamer, position } = setup({ shown: false });
      roamer.start();
      await roamer.sleepNow();
      if (wokenBefore) roamer.wakeUp();
      await vi.advanceTimersByTimeAsync(MIN);
      expect(roamer.state).toBe("home");
      roamer.shown();
      await vi.advanceTimersByTimeAsync(10_000);
      expect(roamer.state).toBe(wokenBefore ? "home" : "sleeping");
      expect(position().x === RIGHT_EDGE).toBe(!wokenBefore);
    }
  });

  const DROP = { x: 321, y: 123 };
  it.each([
    ["walking to a wander spot", async (r: Roamer) => {
      r.start();
      await vi.advanceTimersByTimeAsync(2 * MIN + 1000);
    }, "walking", "home"],
    ["standing at a wander spot", async (r: Roamer) => {
      r.start();
      await until(r, "wandering");
    }, "wandering", "home"],
    ["walking back home", async (r: Roamer) => {
      r.start();
      await until(r, "wandering");
      r.activity();
      await vi.advanceTimersByTimeAsync(1000);
    }, "waking", "home"],
    ["walking to the edge to sleep", async (r: Roamer) => {
      r.start();
      void r.sleepNow();
      await vi.advanceTimersByTimeAsync(1000);
    }, "walking", "home"],
    ["lying asleep", async (r: Roamer) => {
      r.start();
      void r.sleepNow();
      await until(r, "sleeping");
    }, "sleeping", "sleeping"],
  ] as const)("a drag while %s ends it there, and there is home", async (_name, getThere, before, after) => {
    const { roamer, moves, position, putDown } = setup();
    await getThere(roamer);
    expect(roamer.state).toBe(before);
    roamer.grabbed();
    putDown(DROP);
    const count = moves.length;
    await vi.advanceTimersByTimeAsync(5000);
    expect([roamer.state, roamer.autonomous, moves.length]).toEqual([after, false, count]);
    // Woken, she stays where she was put; the next wander brings her back there.
    roamer.wakeUp();
    await until(roamer, "home");
    expect(position()).toEqual(DROP);
    await until(roamer, "wandering");
    roamer.activity();
    await until(roamer, "home");
    expect(position()).toEqual(DROP);
  });

  it("a drag while it looks around for a wander keeps it from starting one", async () => {
    const { roamer, moves, setFullscreen } = setup();
    let answer: (busy: boolean) => void = () => undefined;
    setFullscreen(new Promise<boolean>((resolve) => (answer = resolve)));
    roamer.start();
    await vi.advanceTimersByTimeAsync(2 * MIN);
    roamer.grabbed();
    answer(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect([roamer.state, moves.length]).toEqual(["home", 0]);
  });
});

/** Whether her body, in a window at `at`, lies over `area`. */
const bodyOver = (at: Point, area: Rect) => overlaps(bodyRect(at, BOUNDS.size), area);

/** Lets a walk started outside the timers run its steps to the end. */
async function settleWalk(walk: Promise<void>): Promise<void> {
  await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 300);
  await walk;
}

describe("Roamer and the panel on screen", () => {
  // A panel from x 300 to 900 down to y 750: her window (300 wide) is clear of it only at x <= 0 or x >= 900.
  const PANEL: Rect = { x: 300, y: 100, width: 600, height: 650 };
  const clearOf = (at: Point, area: Rect) =>
    at.x + 300 <= area.x || at.x >= area.x + area.width || at.y + 470 <= area.y || at.y >= area.y + area.height;

  it.each([0, 0.25, 0.5, 0.75, 0.999])("a wander spot (random %s) keeps off it", async (random) => {
    const { roamer, position, setPanel } = setup({ random, at: { x: 0, y: BOTTOM } });
    setPanel(PANEL);
    roamer.start();
    await until(roamer, "wandering");
    expect(clearOf(position(), PANEL)).toBe(true);
    expect(position().y).toBe(BOTTOM);
  });

  it("a panel clear of the bottom line changes no wander spot", async () => {
    const { roamer, position, setPanel } = setup({ random: 0.25 });
    setPanel({ x: 300, y: 40, width: 600, height: 200 });
    roamer.start();
    await until(roamer, "wandering");
    expect(position()).toEqual({ x: Math.round(980 * (0.1 + 0.8 * 0.25)), y: BOTTOM });
  });

  it("a panel across the whole line leaves her at home, to look again later", async () => {
    const { roamer, moves, setPanel } = setup();
    setPanel({ x: 0, y: 40, width: 1280, height: 760 });
    roamer.start();
    await vi.advanceTimersByTimeAsync(3 * MIN);
    expect(roamer.state).toBe("home");
    expect(moves).toHaveLength(0);
    setPanel(null);
    await until(roamer, "wandering", 2 * MIN);
    expect(roamer.state).toBe("wandering");
  });

  it("opening over her home, she steps beside it; her home stays hers and she goes back once it is hidden", async () => {
    const home = { x: 400, y: 200 };
    const { roamer, position, setPanel, changes } = setup({ at: home });
    roamer.start();
    setPanel(PANEL);
    await settleWalk(roamer.panelShown());
    // Nearest side at her height: 400 is 400 from x 0 and 500 from x 900.
    expect(position()).toEqual({ x: 0, y: 200 });
    expect(changes).toEqual(["walking -1", "home -1"]);
    // Standing beside her home is no place of the user's to store.
    expect(roamer.autonomous).toBe(true);
    setPanel(null);
    roamer.panelHidden();
    await until(roamer, "home");
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 200);
    expect(position()).toEqual(home);
    expect(roamer.autonomous).toBe(false);
  });

  it("woken while the panel covers her home, she comes back beside it, not onto it", async () => {
    const home = { x: 400, y: 200 };
    const { roamer, position, setPanel } = setup({ at: home, random: 0.999 });
    roamer.start();
    await until(roamer, "wandering");
    setPanel(PANEL);
    roamer.activity();
    await until(roamer, "home");
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 200);
    expect(clearOf(position(), PANEL)).toBe(true);
    expect(roamer.autonomous).toBe(true);
    setPanel(null);
    roamer.panelHidden();
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 300);
    expect(position()).toEqual(home);
    expect(roamer.state).toBe("home");
  });

  it("put down by the user beside the panel, that is her home", async () => {
    const { roamer, setPanel, putDown, moves } = setup({ at: { x: 400, y: 200 } });
    roamer.start();
    setPanel(PANEL);
    await settleWalk(roamer.panelShown());
    putDown({ x: 950, y: 300 });
    roamer.grabbed();
    expect(roamer.autonomous).toBe(false);
    const before = moves.length;
    setPanel(null);
    roamer.panelHidden();
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 10);
    expect(moves).toHaveLength(before);
  });

  it("opening while she walks to a spot on it, she never walks onto it, and goes on to sleep in time", async () => {
    const { roamer, moves, setPanel } = setup({ at: { x: 0, y: BOTTOM }, random: 0.5 });
    roamer.start();
    await until(roamer, "walking");
    setPanel(PANEL);
    const shownAt = moves.length;
    await roamer.panelShown();
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 300);
    expect(roamer.state).toBe("wandering");
    expect(moves.slice(shownAt).filter((m) => bodyOver(m, PANEL))).toEqual([]);
    await until(roamer, "sleeping");
    expect(roamer.state).toBe("sleeping");
    expect(moves.slice(shownAt).filter((m) => bodyOver(m, PANEL))).toEqual([]);
  });

  it.each([
    ["told to stay", (s: Settings) => void (s.companion.idle.mode = "stay")],
    ["with animation off", (s: Settings) => void (s.companion.animation = "off")],
  ])("%s, she stays where she is when the panel opens over her", async (_name, patch) => {
    const { roamer, moves, setPanel } = setup({ at: { x: 400, y: 200 }, patch });
    roamer.start();
    setPanel(PANEL);
    await settleWalk(roamer.panelShown());
    expect(moves).toHaveLength(0);
  });

  it("a panel that opens clear of her moves nothing", async () => {
    const { roamer, moves, setPanel } = setup({ at: { x: 950, y: 200 } });
    roamer.start();
    setPanel(PANEL);
    await settleWalk(roamer.panelShown());
    expect(moves).toHaveLength(0);
    expect(roamer.autonomous).toBe(false);
  });
});

describe("every walk while the panel is shown keeps her body off it", () => {
  // A panel from x 300 to 900, y 100 to 750: her body (x + 90 to x + 210) is clear of it at x <= 90 or x >= 810.
  const PANEL: Rect = { x: 300, y: 100, width: 600, height: 650 };
  // Wider, leaving room for her window only right of it (x >= 920).
  const WIDE: Rect = { x: 220, y: 100, width: 700, height: 650 };
  // Narrow, so the nearer edge from just right of it lies across it.
  const NARROW: Rect = { x: 100, y: 100, width: 300, height: 650 };

  const offIt = (moves: Point[], area: Rect) => moves.filter((m) => bodyOver(m, area));

  it.each([0, 0.3, 0.999])("a wander (random %s) stays on her side of it, never walking across it", async (random) => {
    const { roamer, moves, position, setPanel } = setup({ random, at: { x: 900, y: BOTTOM } });
    setPanel(PANEL);
    roamer.start();
    await vi.advanceTimersByTimeAsync(5 * MIN);
    expect(offIt(moves, PANEL)).toEqual([]);
    expect(position().x).toBeGreaterThanOrEqual(900);
  });

  it("with the only room across it, she stays home and looks again later; once it is gone she wanders", async () => {
    const { roamer, moves, setPanel } = setup({ random: 0.999, at: { x: 0, y: BOTTOM } });
    setPanel(WIDE);
    roamer.start();
    await vi.advanceTimersByTimeAsync(3 * MIN);
    expect([roamer.state, moves.length]).toEqual(["home", 0]);
    setPanel(null);
    roamer.panelHidden();
    await until(roamer, "wandering", 2 * MIN);
    expect(roamer.state).toBe("wandering");
  });

  it.each([
    ["at her sleep time", (r: Roamer) => void r, (s: Settings) => void (s.companion.idle = { mode: "sleep", wanderAfterMin: 2, sleepAfterMin: 10 })],
    ["told to sleep", (r: Roamer) => void r.sleepNow(), undefined],
  ])("%s, she lies down at the edge on her side when the nearer one is across it", async (_name, ask, patch) => {
    // 320 is nearer the left edge (320) than the right one (660), across the panel.
    const { roamer, moves, position, setPanel } = setup({ at: { x: 320, y: BOTTOM }, patch });
    setPanel(NARROW);
    roamer.start();
    ask(roamer);
    await until(roamer, "sleeping");
    expect(position()).toEqual({ x: RIGHT_EDGE, y: BOTTOM });
    expect(roamer.walkDir).toBe(1);
    expect(offIt(moves, NARROW)).toEqual([]);
  });

  it("with no edge she can reach, she lies down where she is", async () => {
    // High above a panel as wide as the screen that covers the bottom line.
    const { roamer, moves, setPanel } = setup({ at: { x: 490, y: 40 } });
    setPanel({ x: 0, y: 520, width: 1280, height: 280 });
    roamer.start();
    await roamer.sleepNow();
    expect(roamer.state).toBe("sleeping");
    expect(moves).toHaveLength(0);
  });

  it.each([
    ["woken from a wander", async () => undefined, (r: Roamer) => r.activity()],
    [
      "woken from sleep",
      async (r: Roamer) => {
        void r.sleepNow();
        await until(r, "sleeping");
      },
      (r: Roamer) => r.wakeUp(),
    ],
  ])("%s with home across it, she stands beside it on her side until it goes, then goes home", async (_name, before, wake) => {
    const home = { x: 0, y: 200 };
    const { roamer, moves, position, setPanel } = setup({ at: home, random: 0.999 });
    roamer.start();
    await until(roamer, "wandering");
    await before(roamer);
    expect(position().x).toBeGreaterThanOrEqual(810);
    setPanel(PANEL);
    const shownAt = moves.length;
    wake(roamer);
    await until(roamer, "home");
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 300);
    expect(offIt(moves.slice(shownAt), PANEL)).toEqual([]);
    expect(position()).toEqual({ x: 900, y: 200 });
    expect(roamer.autonomous).toBe(true);
    setPanel(null);
    roamer.panelHidden();
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 400);
    expect([position(), roamer.state, roamer.autonomous]).toEqual([home, "home", false]);
  });

  it.each([
    ["to a wander spot across it", { at: { x: 0, y: BOTTOM }, random: 0.999 }, "walking", PANEL, (_r: Roamer): void => undefined],
    // 480 is nearer the left edge, across the narrow panel.
    ["to the edge across it", { at: { x: 480, y: BOTTOM }, random: 0.5 }, "walking", NARROW, (r: Roamer): void => void r.sleepNow()],
    ["home across it", { at: { x: 0, y: 200 }, random: 0.999 }, "waking", PANEL, (r: Roamer): void => r.activity()],
  ] as const)("opening while she walks %s, it ends that walk: she never walks onto it", async (_name, options, state, panel, go) => {
    const { roamer, moves, position, setPanel } = setup(options);
    roamer.start();
    if (state === "waking") await until(roamer, "wandering");
    go(roamer);
    // A few steps on the way, well short of where the panel will be.
    await until(roamer, state);
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 5);
    expect(bodyOver(position(), panel)).toBe(false);
    setPanel(panel);
    const shownAt = moves.length;
    const shown = roamer.panelShown();
    await vi.advanceTimersByTimeAsync(12 * MIN);
    await shown;
    expect(offIt(moves.slice(shownAt), panel)).toEqual([]);
  });
});

describe("at her first place when the panel opens as it does, centred over most of the screen", () => {
  // Her body (1022 to 1142) is over its right edge (1142), with no room for it
  // beside it; the work area's edge leaves 138 px of her window beside it, room for her bubble.
  const CENTRED: Rect = { x: 140, y: 50, width: 1002, height: 725 };
  it.each([
    ["left alone", (_r: Roamer) => undefined],
    ["told something on the way", (r: Roamer) => r.activity()],
    ["called on the way", (r: Roamer) => r.wakeUp()],
  ])("%s, she steps to the work area's edge and stays there while it is open", async (_name, meanwhile) => {
    const { roamer, position, setPanel } = setup({ at: { x: 932, y: BOTTOM } });
    roamer.start();
    setPanel(CENTRED);
    const stepping = roamer.panelShown();
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 4);
    meanwhile(roamer);
    await settleWalk(stepping);
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 100);
    expect([position(), roamer.state]).toEqual([{ x: RIGHT_EDGE, y: BOTTOM }, "home"]);
    setPanel(null);
    roamer.panelHidden();
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 100);
    expect(position()).toEqual({ x: 932, y: BOTTOM });
  });

  it("shown there while it is open (the end of the setup guide), she steps to that edge too; her home stays her first place", async () => {
    const { roamer, position, setPanel } = setup({ at: { x: 932, y: BOTTOM }, shown: false });
    roamer.start();
    setPanel(CENTRED);
    await roamer.panelShown();
    expect(position()).toEqual({ x: 932, y: BOTTOM });
    roamer.shown();
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 100);
    expect([position(), roamer.autonomous]).toEqual([{ x: RIGHT_EDGE, y: BOTTOM }, true]);
    setPanel(null);
    roamer.panelHidden();
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 100);
    expect([position(), roamer.autonomous]).toEqual([{ x: 932, y: BOTTOM }, false]);
  });
});

describe("told to sleep on her way home", () => {
  it.each([
    ["from a wander", async (r: Roamer) => {
      await until(r, "wandering");
      r.activity();
    }],
    ["from beside a panel that has closed", async (r: Roamer, panel: (area: Rect | null) => void) => {
      panel({ x: 300, y: 100, width: 600, height: 650 });
      await settleWalk(r.panelShown());
      panel(null);
      r.panelHidden();
    }],
    ["from sleep", async (r: Roamer) => {
      void r.sleepNow();
      await until(r, "sleeping");
      r.wakeUp();
    }],
  ])("%s, she lies down where she is, and woken she goes home", async (_name, getThere) => {
    const home = { x: 400, y: 200 };
    const { roamer, moves, position, setPanel } = setup({ at: home, random: 0.999 });
    roamer.start();
    await getThere(roamer, setPanel);
    await vi.advanceTimersByTimeAsync(ROAM_STEP_MS * 20);
    expect(roamer.state).toBe("waking");
    await roamer.sleepNow();
    const lay = position();
    const count = moves.length;
    await vi.advanceTimersByTimeAsync(MIN);
    expect([roamer.state, moves.length, position()]).toEqual(["sleeping", count, lay]);
    expect(lay).not.toEqual(home);
    roamer.wakeUp();
    await until(roamer, "home");
    expect(position()).toEqual(home);
    expect(roamer.autonomous).toBe(false);
  });
});
