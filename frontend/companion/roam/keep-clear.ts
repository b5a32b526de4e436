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

/** How much of her window's width her body takes, in its middle (about 120 of 300 px). */
export const BODY_SHARE = 0.4;

/** Her body's rectangle in a window of `size` at `at`: the middle of its width, all of its height. */
export function bodyRect(at: Point, size: ScreenBounds["size"]): Rect {
  const width = Math.round(size.width * BODY_SHARE);
  return { x: at.x + Math.round((size.width - width) / 2), y: at.y, width, height: size.height };
}

/**
 * Where a window at `at` steps to keep her body off `keepOff`: to the side of
 * it nearer to her body at the same height, else on the bottom line; clear
 * of it whole where that side has room for her window, else at the work
 * area's edge where it has room for her body. Never to the far side, which is
 * a walk across the front of it. Null when her body is clear of it already,
 * or when the nearer side has no room for her body.
 */
export function stepAside(at: Point, bounds: ScreenBounds, keepOff: Rect): Point | null {
  const { area, size } = bounds;
  const body = bodyRect(at, size);
  if (!overlaps(body, keepOff)) return null;
  const low = area.x;
  const high = area.x + area.width - size.width;
  const bottom = area.y + area.height - size.height;
  const toLeft = body.x + body.width / 2 < keepOff.x + keepOff.width / 2;
  const inset = body.x - at.x;
  for (const y of at.y === bottom ? [at.y] : [at.y, bottom]) {
    if (y >= keepOff.y + keepOff.height || keepOff.y >= y + size.height) return { x: Math.max(low, Math.min(high, at.x)), y };
    if (toLeft) {
      const clear = Math.min(at.x, keepOff.x - size.width);
      if (clear >= low) return { x: clear, y };
      if (low + inset + body.width <= keepOff.x) return { x: low, y };
    } else {
      const clear = Math.max(at.x, keepOff.x + keepOff.width);
      if (clear <= high) return { x: clear, y };
      if (high + inset >= keepOff.x + keepOff.width) return { x: high, y };
    }
  }
  return null;
}
