import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Point } from "../../core";
import { createFakeHost } from "../testing/fakes";
import { POSITION_SAVE_MS, saveWindowMoves } from "./position-saver";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(actual: Point | null, roaming = false) {
  const host = createFakeHost();
  let onMoved: (p: Point) => void = () => undefined;
  host.window.onMoved = async (handler) => {
    onMoved = handler;
    return () => undefined;
  };
  host.window.getPosition = async () => actual;
  return { host, move: (p: Point) => onMoved(p), start: () => saveWindowMoves(host, () => roaming) };
}

describe("saveWindowMoves", () => {
  it.each([
    ["a place the window took", { x: 612, y: 244 }, [{ x: 612, y: 244 }], { x: 612, y: 244 }],
    ["only the last of quick moves", { x: 30, y: 40 }, [{ x: 10, y: 20 }, { x: 30, y: 40 }], { x: 30, y: 40 }],
    ["not a report read before the window was placed", { x: 612, y: 244 }, [{ x: 0, y: 0 }], null],
    ["nothing when the window cannot be asked", null, [{ x: 5, y: 5 }], null],
  ])("stores %s", async (_name, actual, moves, stored) => {
    const { host, move, start } = setup(actual);
    await start();
    for (const m of moves) {
      move(m);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(POSITION_SAVE_MS);
    expect(host.settings.get().companion.position).toEqual(stored);
  });

  it.each([
    ["where she stands, dragged before it listened", [], { x: 612, y: 244 }],
    ["the end of a drag still under way when it began", [{ x: 700, y: 250 }], { x: 700, y: 250 }],
  ])("stores %s", async (_name, moves, stored) => {
    const at = { x: 612, y: 244 };
    const { host, move } = setup(at);
    host.window.getPosition = async () => at;
    await saveWindowMoves(host, () => false, undefined, true);
    for (const m of moves) {
      Object.assign(at, m);
      move(m);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(POSITION_SAVE_MS);
    expect(host.settings.get().companion.position).toEqual(stored);
  });

  it("never stores a walk of the roamer", async () => {
    const { host, move, start } = setup({ x: 1, y: 2 }, true);
    await start();
    move({ x: 1, y: 2 });
    await vi.advanceTimersByTimeAsync(POSITION_SAVE_MS * 2);
    expect(host.settings.get().companion.position).toBeNull();
  });
});
