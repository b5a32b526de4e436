// Where her window may stand without covering a window the user has open in
// front of them (the panel). All in screen pixels.
import type { Point, Rect, ScreenBounds } from "../../core";

/** Whether two rectangles share any area; touching edges do not. */
export function overlaps(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/**
 * The spans of x in [low, high] at which a window of `size` standing at `y`
 * stays off `keepOff`: all of it when the two never meet at that height.
 */
export function clearSpans(low: number, high: number, y: number, size: ScreenBounds["size"], keepOff: Rect | null): [number, number][] {
  if (high < low) return [];
  if (!keepOff || y >= keepOff.y + keepOff.height || keepOff.y >= y + size.height) return [[low, high]];
  // Between these two the window would cover part of it.
  const leftOf = keepOff.x - size.width;
  const rightOf = keepOff.x + keepOff.width;
  const spans: [number, number][] = [];
  if (leftOf >= low) spans.push([low, Math.min(high, leftOf)]);
  if (rightOf <= high) spans.push([Math.max(low, rightOf), high]);
  return spans;
}

/** The point at `t` (0 to 1) along the spans laid end to end, as a whole pixel; null when there are none. */
export function pickInSpans(spans: [number, number][], t: number): number | null {
  const total = spans.reduce((sum, [a, b]) => sum + (b - a), 0);
  if (spans.length === 0) return null;
  let left = t * total;
  for (const [a, b] of spans) {
    if (left <= b - a) return Math.round(a + left);
    left -= b - a;
  }
  const last = spans[spans.length - 1]!;
  return Math.round(last[1]);
}

/**
 * The nearest place beside `keepOff` for a window at `at`: to its left or right
 * at the same height, else on the bottom line. Null when the window is already
 * clear of it, or when nothing inside the work area is.
 */
export function stepAside(at: Point, bounds: ScreenBounds, keepOff: Rect): Point | null {
  const { area, size } = bounds;
  if (!overlaps({ ...at, ...size }, keepOff)) return null;
  const low = area.x;
  const high = area.x + area.width - size.width;
  const bottom = area.y + area.height - size.height;
  for (const y of at.y === bottom ? [at.y] : [at.y, bottom]) {
    const nearest = clearSpans(low, high, y, size, keepOff)
      .map(([a, b]) => Math.max(a, Math.min(b, at.x)))
      .sort((a, b) => Math.abs(a - at.x) - Math.abs(b - at.x))[0];
    if (nearest !== undefined) return { x: nearest, y };
  }
  return null;
}
