import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Point, Rect } from "../../core";
import { followWorkArea, WORK_AREA_POLL_MS } from "./follow-work-area";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const SIZE = { width: 300, height: 470 };
// A 1280 x 800 screen with a 32 px panel along its bottom.
const START: Rect = { x: 0, y: 0, width: 1280, height: 768 };

function setup(at: Point) {
  let area = START;
  let position = at;
  let walking = false;
  const moves: Point[] = [];
  const stop = followWorkArea({
    getBounds: () => ({ area, size: SIZE }),
    getPosition: () => position,
    moveTo: (x, y) => {
      position = { x, y };
      moves.push(position);
    },
    walking: () => walking,
  });
  return {
    moves,
    position: () => position,
    setArea: (next: Rect) => (area = next),
    setWalking: (on: boolean) => (walking = on),
    stop,
  };
}

describe("following the work area", () => {
  it.each([
    // the new work area, where she stands on it
    ["the panel grows from 32 to 48 px", { x: 0, y: 0, width: 1280, height: 752 }, { x: 900, y: 752 - 470 }],
    ["the panel moves to the top", { x: 0, y: 32, width: 1280, height: 768 }, { x: 900, y: 800 - 470 }],
    ["the panel goes", { x: 0, y: 0, width: 1280, height: 800 }, { x: 900, y: 800 - 470 }],
    ["a panel on the right narrows the area under her", { x: 0, y: 0, width: 1100, height: 768 }, { x: 800, y: 768 - 470 }],
  ])("standing on the bottom edge, she stays on it when %s", async (_name, area, to) => {
    const { position, setArea } = setup({ x: 900, y: 768 - 470 });
    await vi.advanceTimersByTimeAsync(0);
    setArea(area);
    await vi.advanceTimersByTimeAsync(WORK_AREA_POLL_MS);
    expect(position()).toEqual(to);
  });

  it("away from the bottom edge (where the user put her) she stays put", async () => {
    const { moves, setArea } = setup({ x: 400, y: 100 });
    await vi.advanceTimersByTimeAsync(0);
    setArea({ x: 0, y: 0, width: 1280, height: 752 });
    await vi.advanceTimersByTimeAsync(3 * WORK_AREA_POLL_MS);
    expect(moves).toEqual([]);
  });

  it("a change while she walks waits for the walk to end, then puts her on the new edge", async () => {
    const { position, setArea, setWalking, moves } = setup({ x: 900, y: 768 - 470 });
    await vi.advanceTimersByTimeAsync(0);
    setWalking(true);
    setArea({ x: 0, y: 0, width: 1280, height: 752 });
    await vi.advanceTimersByTimeAsync(3 * WORK_AREA_POLL_MS);
    expect(moves).toEqual([]);
    setWalking(false);
    await vi.advanceTimersByTimeAsync(WORK_AREA_POLL_MS);
    expect(position()).toEqual({ x: 900, y: 752 - 470 });
  });

  it("stopped, it moves her no more", async () => {
    const { moves, setArea, stop } = setup({ x: 900, y: 768 - 470 });
    await vi.advanceTimersByTimeAsync(0);
    stop();
    setArea({ x: 0, y: 0, width: 1280, height: 752 });
    await vi.advanceTimersByTimeAsync(3 * WORK_AREA_POLL_MS);
    expect(moves).toEqual([]);
  });
});
