import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Point, Rect } from "../../core";
import { followWorkArea, WALK_RETRY_MS } from "./follow-work-area";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const SIZE = { width: 300, height: 470 };
// A 1280 x 800 screen with a 32 px panel along its bottom.
const START: Rect = { x: 0, y: 0, width: 1280, height: 768 };

function setup(at: Point, start: Rect = START) {
  let area = start;
  let position = at;
  let walking = false;
  let reads = 0;
  const moves: Point[] = [];
  const listeners = new Set<() => void>();
  const stop = followWorkArea({
    getBounds: () => {
      reads++;
      return { area, size: SIZE };
    },
    getPosition: () => position,
    moveTo: (x, y) => {
      position = { x, y };
      moves.push(position);
    },
    walking: () => walking,
    onChange: async (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  });
  return {
    moves,
    position: () => position,
    /** The window manager or the user puts her somewhere. */
    putAt: (p: Point) => (position = p),
    reads: () => reads,
    setArea: (next: Rect) => (area = next),
    setWalking: (on: boolean) => (walking = on),
    /** The host says the work area may have changed. */
    tell: async () => {
      for (const listener of [...listeners]) listener();
      await vi.advanceTimersByTimeAsync(0);
    },
    listening: () => listeners.size,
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
    const { position, setArea, tell } = setup({ x: 900, y: 768 - 470 });
    await vi.advanceTimersByTimeAsync(0);
    setArea(area);
    await tell();
    expect(position()).toEqual(to);
  });

  it("reads the work area only when told it may have changed, never on a clock", async () => {
    const { reads, setArea, tell, moves } = setup({ x: 900, y: 768 - 470 });
    await vi.advanceTimersByTimeAsync(0);
    expect(reads()).toBe(1);
    setArea({ x: 0, y: 0, width: 1280, height: 752 });
    await vi.advanceTimersByTimeAsync(60 * 60 * 1000);
    expect(reads()).toBe(1);
    expect(moves).toEqual([]);
    await tell();
    expect(reads()).toBe(2);
    expect(moves).toEqual([{ x: 900, y: 752 - 470 }]);
  });

  it("away from the bottom edge (where the user put her) she stays put", async () => {
    const { moves, setArea, tell } = setup({ x: 400, y: 100 });
    await vi.advanceTimersByTimeAsync(0);
    setArea({ x: 0, y: 0, width: 1280, height: 752 });
    await tell();
    expect(moves).toEqual([]);
  });

  it("a change while she walks waits for the walk to end, then puts her on the new edge", async () => {
    const { position, setArea, setWalking, moves, tell } = setup({ x: 900, y: 768 - 470 });
    await vi.advanceTimersByTimeAsync(0);
    setWalking(true);
    setArea({ x: 0, y: 0, width: 1280, height: 752 });
    await tell();
    await vi.advanceTimersByTimeAsync(3 * WALK_RETRY_MS);
    expect(moves).toEqual([]);
    setWalking(false);
    await vi.advanceTimersByTimeAsync(WALK_RETRY_MS);
    expect(position()).toEqual({ x: 900, y: 752 - 470 });
  });

  it("a change told while the last one is still read is read after it", async () => {
    let area = START;
    let position = { x: 900, y: 768 - 470 };
    let release: (() => void) | null = null;
    let listener = () => undefined as void;
    followWorkArea({
      getBounds: () =>
        new Promise((resolve) => {
          const bounds = { area, size: SIZE };
          release = () => resolve(bounds);
        }),
      getPosition: () => position,
      moveTo: (x, y) => void (position = { x, y }),
      walking: () => false,
      onChange: async (l) => {
        listener = l;
        return () => undefined;
      },
    });
    release!();
    await vi.advanceTimersByTimeAsync(0);
    // Told once: the read starts and waits; the panel grows meanwhile and the host tells again.
    listener();
    area = { x: 0, y: 0, width: 1280, height: 752 };
    listener();
    release!();
    await vi.advanceTimersByTimeAsync(0);
    release!();
    await vi.advanceTimersByTimeAsync(0);
    expect(position).toEqual({ x: 900, y: 752 - 470 });
  });

  it("a move a restarting window manager undid still leaves her standing on the edge at the next change", async () => {
    const barred = { x: 0, y: 0, width: 1280, height: 780 };
    const { position, putAt, setArea, tell, moves } = setup({ x: 900, y: 780 - 470 }, barred);
    await vi.advanceTimersByTimeAsync(0);
    // The bar goes as its window manager restarts; she is moved down, and the manager puts her back.
    setArea({ x: 0, y: 0, width: 1280, height: 800 });
    await tell();
    expect(moves).toEqual([{ x: 900, y: 800 - 470 }]);
    putAt({ x: 900, y: 780 - 470 });
    // The taller bar comes.
    setArea({ x: 0, y: 0, width: 1280, height: 767 });
    await tell();
    expect(position()).toEqual({ x: 900, y: 767 - 470 });
  });

  it("dragged away after such a move, she stays where the user put her", async () => {
    const { position, putAt, setArea, tell } = setup({ x: 900, y: 780 - 470 }, { x: 0, y: 0, width: 1280, height: 780 });
    await vi.advanceTimersByTimeAsync(0);
    setArea({ x: 0, y: 0, width: 1280, height: 800 });
    await tell();
    putAt({ x: 300, y: 100 });
    setArea({ x: 0, y: 0, width: 1280, height: 767 });
    await tell();
    expect(position()).toEqual({ x: 300, y: 100 });
  });

  it("stopped, it moves her no more and listens no more", async () => {
    const { moves, setArea, stop, tell, listening } = setup({ x: 900, y: 768 - 470 });
    await vi.advanceTimersByTimeAsync(0);
    stop();
    expect(listening()).toBe(0);
    setArea({ x: 0, y: 0, width: 1280, height: 752 });
    await tell();
    expect(moves).toEqual([]);
  });
});
