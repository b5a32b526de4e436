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
 * How much of her window's width, from its edge away from the panel, her
 * bubble needs at least (132 of 300 px): where she stands beside the panel
 * leaves it that much, or her bubble would lie over it.
 */
export const BUBBLE_ROOM_SHARE = 0.44;

/** Whether the side of `keepOff` nearer to her body at `at` is its left. */
export function nearerSideIsLeft(at: Point, size: ScreenBounds["size"], keepOff: Rect): boolean {
  const body = bodyRect(at, size);
  return body.x + body.width / 2 < keepOff.x + keepOff.width / 2;
}

/**
 * The place beside `keepOff` on the given side for a window that would stand
 * at `at`: at its height, else on the bottom line; clear of it whole where
 * that side has room for her window, else at the work area's edge where it
 * has room for her body, else at that edge where the part of her window
 * beside it has room for her bubble. Null when that side has room for neither.
 */
export function besideOn(toLeft: boolean, at: Point, bounds: ScreenBounds, keepOff: Rect): Point | null {
  const { area, size } = bounds;
  const low = area.x;
  const high = area.x + area.width - size.width;
  const bottom = area.y + area.height - size.height;
  const body = bodyRect(at, size);
  const inset = body.x - at.x;
  const room = size.width * BUBBLE_ROOM_SHARE;
  for (const y of at.y === bottom ? [at.y] : [at.y, bottom]) {
    if (y >= keepOff.y + keepOff.height || keepOff.y >= y + size.height) return { x: Math.max(low, Math.min(high, at.x)), y };
    if (toLeft) {
      const clear = Math.min(at.x, keepOff.x - size.width);
      if (clear >= low) return { x: clear, y };
      if (low + inset + body.width <= keepOff.x || keepOff.x - low >= room) return { x: low, y };
    } else {
      const clear = Math.max(at.x, keepOff.x + keepOff.width);
      if (clear <= high) return { x: clear, y };
      if (high + inset >= keepOff.x + keepOff.width || high + size.width - (keepOff.x + keepOff.width) >= room) return { x: high, y };
    }
  }
  return null;
}

/**
 * Where a window at `at` steps to keep her body off `keepOff`: beside it on
 * the side nearer to her body (see `besideOn`), never to the far side, which
 * is a walk across the front of it. Null when her body is clear of it
 * already, or when the nearer side has no room.
 */
export function stepAside(at: Point, bounds: ScreenBounds, keepOff: Rect): Point | null {
  if (!overlaps(bodyRect(at, bounds.size), keepOff)) return null;
  const to = besideOn(nearerSideIsLeft(at, bounds.size, keepOff), at, bounds, keepOff);
  return to && (to.x !== at.x || to.y !== at.y) ? to : null;
}

type Edge = "left" | "right" | "top" | "bottom";

/**
 * The part (t from 0 to 1) of the straight walk from `from` to `to` during
 * which her body overlaps `keepOff`, and the edge of it she leaves by (none
 * when she is still on it at the end); null when she is never on it.
 */
function overlapAlong(from: Point, to: Point, size: ScreenBounds["size"], keepOff: Rect): { enter: number; leave: Edge | null; onAtStart: boolean } | null {
  const body = bodyRect(from, size);
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  // The body overlaps while all four hold, each `start + slope * t < limit`;
  // the edge is the one she passes when it stops holding.
  const conditions: [number, number, number, Edge][] = [
    [body.x, dx, keepOff.x + keepOff.width, "right"],
    [-(body.x + body.width), -dx, -keepOff.x, "left"],
    [body.y, dy, keepOff.y + keepOff.height, "bottom"],
    [-(body.y + body.height), -dy, -keepOff.y, "top"],
  ];
  let after = 0;
  let before = Infinity;
  let leave: Edge | null = null;
  let onAtStart = true;
  for (const [start, slope, limit, edge] of conditions) {
    if (slope === 0) {
      if (start >= limit) return null;
    } else if (slope > 0) {
      const t = (limit - start) / slope;
      if (t < before) [before, leave] = [t, edge];
    } else {
      const t = (limit - start) / slope;
      if (t >= after) [after, onAtStart] = [t, false];
    }
  }
  // Still on it where the walk ends: she leaves it by no edge.
  if (before > 1) leave = null;
  if (onAtStart) return before > 0 ? { enter: 0, leave, onAtStart } : null;
  if (after >= Math.min(before, 1)) return null;
  // Touching it where she starts and moving onto it: she goes onto it at once, not from the start.
  return { enter: after > 0 ? after : Number.MIN_VALUE, leave, onAtStart };
}

/**
 * How far (0 to 1) along the straight walk from `from` to `to` her body first
 * overlaps `keepOff`: 0 when it does where she starts, null when it never does.
 */
export function entersAt(from: Point, to: Point, size: ScreenBounds["size"], keepOff: Rect): number | null {
  return overlapAlong(from, to, size, keepOff)?.enter ?? null;
}

/**
 * Whether the walk from `from` to `to` keeps her body off `keepOff`: it never
 * goes onto it. Starting on it, it leaves it for good, not across to the side
 * farther from her; or, where that side leaves no room to be clear of it, it
 * only moves her out towards the nearer side.
 */
export function reaches(from: Point, to: Point, size: ScreenBounds["size"], keepOff: Rect | null): boolean {
  if (!keepOff) return true;
  const along = overlapAlong(from, to, size, keepOff);
  if (!along) return true;
  if (!along.onAtStart) return false;
  const left = nearerSideIsLeft(from, size, keepOff);
  if (along.leave !== null) return along.leave !== (left ? "right" : "left");
  return nearerSideIsLeft(to, size, keepOff) === left && (left ? to.x <= from.x : to.x >= from.x);
}

/** The farthest whole-pixel point on the way from `from` to `to` short of her body going onto `keepOff`. */
export function stopShort(from: Point, to: Point, size: ScreenBounds["size"], keepOff: Rect): Point {
  const t = entersAt(from, to, size, keepOff);
  if (t === null) return to;
  if (t === 0) return from;
  const toward = (start: number, end: number) => {
    const exact = start + (end - start) * t;
    return end >= start ? Math.floor(exact) : Math.ceil(exact);
  };
  return { x: toward(from.x, to.x), y: toward(from.y, to.y) };
}

/**
 * The parts of `spans` (x at height `y`) a window at `at` can walk to
 * without her body going onto `keepOff`, as whole-pixel runs.
 */
export function reachableSpans(at: Point, spans: [number, number][], y: number, size: ScreenBounds["size"], keepOff: Rect | null): [number, number][] {
  if (!keepOff) return spans;
  const runs: [number, number][] = [];
  for (const [low, high] of spans) {
    let start: number | null = null;
    const last = Math.floor(high);
    for (let x = Math.ceil(low); x <= last; x++) {
      const ok = reaches(at, { x, y }, size, keepOff);
      if (ok && start === null) start = x;
      if (!ok && start !== null) {
        runs.push([start, x - 1]);
        start = null;
      }
    }
    if (start !== null) runs.push([start, last]);
  }
  return runs;
}
