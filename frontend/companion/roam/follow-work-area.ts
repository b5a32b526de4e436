// Her place as the desktop's panels change: a panel that grows, shrinks or
// moves to another edge changes the work area, and some window managers
// leave her where she was, over the panel or floating above the screen's
// bottom. Standing on the work area's bottom edge, she stays on it.
import type { Point, Rect, ScreenBounds } from "../../core";

/** While she walks, how soon a change of the work area is looked at again. */
export const WALK_RETRY_MS = 1000;
// A window this close to the bottom edge stands on it.
const ON_EDGE_PX = 2;

type Unlisten = () => void;

export interface WorkAreaDeps {
  getBounds(): Promise<ScreenBounds | null> | ScreenBounds | null;
  getPosition(): Promise<Point | null> | Point | null;
  moveTo(x: number, y: number): Promise<void> | void;
  /** She is on her way somewhere (a walk plans its end on the work area it read): the change waits. */
  walking(): boolean;
  /** Calls back whenever the host says the work area may have changed. */
  onChange(listener: () => void): Promise<Unlisten>;
}

const sameArea = (a: Rect, b: Rect) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
const samePoint = (a: Point, b: Point) => a.x === b.x && a.y === b.y;

/**
 * Reads the work area at the start and whenever the host says it may have
 * changed; when it did and her window stood on the bottom edge of the one
 * before, moves her onto the new one's bottom edge (inside it across).
 * Returns the stop.
 */
export function followWorkArea(deps: WorkAreaDeps): () => void {
  let last: Rect | null = null;
  let running = false;
  let again = false;
  let stopped = false;
  let retry: ReturnType<typeof setTimeout> | null = null;
  // Her last move onto an edge, from where to where: a window manager that
  // restarts meanwhile may put her back where she was, and she still stands
  // on the edge then (a panel's restart comes as two changes, gone and back).
  let moved: { from: Point; to: Point } | null = null;
  const check = async (): Promise<void> => {
    if (stopped) return;
    // A change told while a reading runs is read after it: that reading may predate it.
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      const bounds = await deps.getBounds();
      if (!bounds || stopped) return;
      const { area, size } = bounds;
      if (!last || sameArea(last, area)) {
        last = area;
        return;
      }
      if (deps.walking()) {
        retry ??= setTimeout(() => {
          retry = null;
          void check();
        }, WALK_RETRY_MS);
        return;
      }
      const at = await deps.getPosition();
      const before = last;
      last = area;
      if (!at) return;
      const onEdge = Math.abs(at.y + size.height - (before.y + before.height)) <= ON_EDGE_PX;
      const putBack = moved !== null && (samePoint(at, moved.from) || samePoint(at, moved.to));
      moved = null;
      if (!onEdge && !putBack) return;
      const x = Math.max(area.x, Math.min(area.x + area.width - size.width, at.x));
      const y = Math.max(area.y, area.y + area.height - size.height);
      if (x === at.x && y === at.y) return;
      moved = { from: at, to: { x, y } };
      await deps.moveTo(x, y);
    } catch (error) {
      console.error("Mavo could not follow the desktop's work area", error);
    } finally {
      running = false;
      if (again && !stopped) {
        again = false;
        void check();
      }
    }
  };
  let unlisten: Unlisten | null = null;
  deps
    .onChange(() => void check())
    .then((off) => {
      if (stopped) off();
      else unlisten = off;
    })
    .catch((error: unknown) => console.error("Mavo will not follow the desktop's work area", error));
  void check();
  return () => {
    stopped = true;
    if (retry) clearTimeout(retry);
    unlisten?.();
  };
}
