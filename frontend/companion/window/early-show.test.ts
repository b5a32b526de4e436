import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENTS, type Settings } from "../../core";
import { startServices } from "../services/start-services";
import { createFakeHost, FakeSpeech } from "../testing/fakes";
import FIRST_PLACE_CASES from "./first-place-cases.json";
import { FIRST_PLACE_INSET_PX, firstPlace, showWhenDrawn, watchUserDrags, watchUserHide } from "./early-show";
import { POSITION_SAVE_MS } from "./position-saver";

const never = () => false;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const onboarded = (s: Settings) => {
  s.onboardingComplete = true;
  s.ai.provider = "openai";
  s.voice.ttsEnabled = false;
  s.companion.position = { x: 40, y: 60 };
};

const windowCalls = (calls: string[]) => calls.filter((c) => /^(setSize|setAlwaysOnTop|setPosition|show)\b/.test(c));

describe("showWhenDrawn", () => {
  it("places the window where it was left, and shows it once the poster can be drawn", async () => {
    const host = createFakeHost(onboarded);
    let drawn = () => {};
    const placed = showWhenDrawn(host, new Promise<void>((resolve) => (drawn = resolve)), never);
    expect(await placed).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(windowCalls(host.calls)).toEqual(["setSize [300,470]", "setAlwaysOnTop [true]", "setPosition [40,60]"]);
    drawn();
    await vi.advanceTimersByTimeAsync(0);
    expect(windowCalls(host.calls).at(-1)).toBe('show ["companion"]');
  });

  it("leaves it hidden when the user hid it since the page started, in the early show and the services' show", async () => {
    for (const [events, shown] of [
      [[false], false],
      [[true, false], false],
      [[false, true], false],
      [[true], true],
    ] as const) {
      const host = createFakeHost(onboarded);
      const hiddenByUser = watchUserHide(host);
      let drawn = () => {};
      await vi.advanceTimersByTimeAsync(0);
      const placed = showWhenDrawn(host, new Promise<void>((resolve) => (drawn = resolve)), hiddenByUser);
      for (const visible of events) host.deliver(EVENTS.companionVisibility, visible);
      drawn();
      await startServices(host, new FakeSpeech(), { placed, hiddenByUser });
      await vi.advanceTimersByTimeAsync(0);
      expect(host.calls.filter((c) => c === 'show ["companion"]').length, JSON.stringify(events)).toBe(shown ? 2 : 0);
    }
  });

  it("shows it at the latest 1.5 s after placing it, whatever the poster does", async () => {
    const host = createFakeHost(onboarded);
    await showWhenDrawn(host, new Promise<void>(() => {}), never);
    await vi.advanceTimersByTimeAsync(1400);
    expect(host.calls).not.toContain('show ["companion"]');
    await vi.advanceTimersByTimeAsync(200);
    expect(host.calls).toContain('show ["companion"]');
  });

  const WORK_AREA = { area: { x: 0, y: 0, width: 1280, height: 800 }, size: { width: 300, height: 470 } };
  const SECOND_SCREEN = { area: { x: 1280, y: 32, width: 1920, height: 1048 }, size: { width: 300, height: 470 } };
  it.each([
    ["the stored place", { x: 40, y: 60 }, WORK_AREA, "setPosition [40,60]"],
    ["without one, on the bottom near the right edge", null, WORK_AREA, "setPosition [932,330]"],
    ["on the screen the window is on", null, SECOND_SCREEN, "setPosition [2852,610]"],
    ["nowhere when the screen is unknown", null, null, undefined],
  ])("places it at %s", async (_name, position, bounds, call) => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.companion.position = position;
    });
    host.window.screenBounds = async () => bounds;
    await showWhenDrawn(host, Promise.resolve(), never);
    expect(host.calls.filter((c) => c.startsWith("setPosition"))).toEqual(call ? [call] : []);
    expect(firstPlace(WORK_AREA)).toEqual({ x: 1280 - 300 - FIRST_PLACE_INSET_PX, y: 330 });
  });

  // The host places her poster by the same rule before this page runs: both are held to these cases.
  it.each(FIRST_PLACE_CASES)("her first place in the work area %j for a window of %j is %j", ({ area, size, place }) => {
    expect(firstPlace({ area, size })).toEqual(place);
  });

  it("on a first run places it at her first place at once but shows it not: the onboarding comes first, and its end shows her there", async () => {
    const host = createFakeHost();
    host.window.screenBounds = async () => WORK_AREA;
    expect(await showWhenDrawn(host, Promise.resolve(), never)).toBe(true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(windowCalls(host.calls)).toEqual(["setSize [300,470]", "setAlwaysOnTop [true]", "setPosition [932,330]"]);
  });

  it.each([
    ["her stored place", { x: 40, y: 60 }],
    ["her first place", null],
  ])("does not move her to %s once the user has begun to drag her, and the services store where she was let go", async (_name, position) => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.companion.position = position;
    });
    const drags = watchUserDrags();
    const letGo = { x: 500, y: 120 };
    // The host shows her before the page places her: she is picked up while
    // the page still asks where to put her.
    let answer: (bounds: typeof WORK_AREA) => void = () => undefined;
    host.window.screenBounds = () => new Promise((resolve) => (answer = resolve));
    host.window.setSize = async () => {
      drags.began();
    };
    host.window.getPosition = async () => letGo;
    const placed = showWhenDrawn(host, Promise.resolve(), never, drags.happened);
    await vi.advanceTimersByTimeAsync(0);
    answer(WORK_AREA);
    await startServices(host, new FakeSpeech(), { placed, draggedByUser: drags.happened });
    await vi.advanceTimersByTimeAsync(POSITION_SAVE_MS);
    expect(host.calls.filter((c) => c.startsWith("setPosition"))).toEqual([]);
    expect(host.settings.get().companion.position).toEqual(letGo);
  });

  it("leaves the services to place it only when it did not, so a drag made meanwhile stays", async () => {
    for (const placed of [true, false]) {
      const host = createFakeHost(onboarded);
      await startServices(host, new FakeSpeech(), { placed: Promise.resolve(placed) });
      expect(host.calls.filter((c) => c.startsWith("setPosition"))).toEqual(placed ? [] : ["setPosition [40,60]"]);
    }
  });
});
