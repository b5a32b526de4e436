import { describe, expect, it } from "vitest";
import type { Rect } from "../../core";
import { bubblePlace, USUAL_PLACE, type BubblePlace } from "./bubble-place";

const SIZE = { width: 300, height: 470 };
// The panel as it opens on a 1280 x 800 screen: 1000 x 700 inside, centred, with its frame.
const CENTRED: Rect = { x: 140, y: 50, width: 1002, height: 725 };

/** Where the bubble area lies on the screen, from her window and its place. */
function onScreen(win: Rect, place: BubblePlace, scale: number): { left: number; right: number } {
  return { left: win.x + place.left * scale, right: win.x + win.width - place.right * scale };
}

describe("her bubble beside the panel", () => {
  it.each([
    ["no panel", { x: 932, y: 330 }, null, USUAL_PLACE],
    ["a panel above the rows a bubble takes", { x: 600, y: 330 }, { x: 500, y: 0, width: 700, height: 330 }, USUAL_PLACE],
    ["a panel below them", { x: 600, y: 100 }, { x: 500, y: 290, width: 700, height: 400 }, USUAL_PLACE],
    ["a panel ending left of where the bubble begins", { x: 400, y: 330 }, { x: 0, y: 50, width: 406, height: 700 }, USUAL_PLACE],
    ["a panel beginning right of where it ends", { x: 100, y: 330 }, { x: 354, y: 50, width: 700, height: 700 }, USUAL_PLACE],
    // Her first place beside the centred panel: 90 px of her window are clear, less than her bubble needs.
    ["her first place beside the centred panel", { x: 932, y: 330 }, CENTRED, { side: "right", left: 172, right: 8 }],
    ["at the work area's edge beside it", { x: 980, y: 330 }, CENTRED, { side: "right", left: 166, right: 8 }],
    ["a panel on her right", { x: 100, y: 330 }, { x: 300, y: 50, width: 800, height: 700 }, { side: "left", left: 8, right: 104 }],
    ["a panel on her left, its edge under her toolbar's column", { x: 500, y: 330 }, { x: 0, y: 50, width: 520, height: 700 }, { side: "right", left: 46, right: 8 }],
    ["a panel over all of her window, its middle left of hers", { x: 500, y: 330 }, { x: 0, y: 0, width: 1280, height: 800 }, { side: "right", left: 172, right: 8 }],
  ] as const)("%s", (_name, at, panel, place) => {
    expect(bubblePlace({ ...at, ...SIZE }, panel, 1)).toEqual(place);
  });

  it("scales with the screen: 2 screen pixels to a CSS pixel", () => {
    const win = { x: 200, y: 600, width: 600, height: 940 };
    expect(bubblePlace(win, { x: 600, y: 100, width: 1600, height: 1400 }, 2)).toEqual({ side: "left", left: 8, right: 104 });
  });

  // Wherever she stands beside a panel, on either side of it: where her window
  // leaves her bubble's least room (132 of its 300 px) beside the panel, the
  // bubble lies wholly off it; elsewhere it keeps its least width.
  const panels: Rect[] = [CENTRED, { x: 400, y: 100, width: 722, height: 585 }, { x: 0, y: 200, width: 700, height: 600 }];
  const cases = panels.flatMap((panel) =>
    Array.from({ length: 141 }, (_, i) => i * 7).flatMap((x) => [1, 2].map((scale) => [panel, x, scale] as const)),
  );
  it("off the panel wherever her window leaves it room, and never narrower than its least width", () => {
    for (const [panel, x, scale] of cases) {
      const win = { x: x * scale, y: 330 * scale, width: SIZE.width * scale, height: SIZE.height * scale };
      const scaled = { x: panel.x * scale, y: panel.y * scale, width: panel.width * scale, height: panel.height * scale };
      const place = bubblePlace(win, scaled, scale);
      const span = onScreen(win, place, scale);
      expect(span.right - span.left).toBeGreaterThanOrEqual(120 * scale);
      const clearLeft = Math.max(0, scaled.x - win.x);
      const clearRight = Math.max(0, win.x + win.width - (scaled.x + scaled.width));
      const room = Math.max(Math.min(clearLeft, win.width), Math.min(clearRight, win.width));
      if (room >= 132 * scale) expect(span.right <= scaled.x || span.left >= scaled.x + scaled.width, JSON.stringify({ panel, x, scale, place })).toBe(true);
    }
  });
});
