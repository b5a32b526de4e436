// Her place as the desktop's panels change: a panel that grows, shrinks or
// moves to another edge changes the work area, and some window managers
// leave her where she was, over the panel or floating above the screen's
// bottom. Standing on the work area's bottom edge, she stays on it.
import type { Point, Rect, ScreenBounds } from "../../core";

/** How often the work area is read. */
export const WORK_AREA_POLL_MS = 1000;
// A window this close to the bottom edge stands on it.
const ON_EDGE_PX = 2;

export interface WorkAreaDeps {
  getBounds(): Promise<ScreenBounds | null> | ScreenBounds | null;
  getPosition(): Promise<Point | null> | Point | null;
  moveTo(x: number, y: number): Promise<void> | void;
  /** She is on her way somewhere (a walk plans its end on the work area it read): the change waits. */
  walking(): boolean;
}

const sameArea = (a: Rect, b: Rect) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

/**
 * Reads the work area every `WORK_AREA_POLL_MS`; when it changed and her
 * window stood on the bottom edge of the one before, moves her onto the new
 * one's bottom edge (inside it across). Returns the stop.
 */
export function followWorkArea(deps: WorkAreaDeps): () => void {
  let last: Rect | null = null;
  let running = false;
  const check = async () => {
    if (running) return;
    running = true;
    try {
      const bounds = await deps.getBounds();
      if (!bounds) return;
      const { area, size } = bounds;
      if (!last || sameArea(last, area)) {
        last = area;
        return;
      }
      if (deps.walking()) return;
      const at = await deps.getPosition();
      const before = last;
      last = area;
      if (!at || Math.abs(at.y + size.height - (before.y + before.height)) > ON_EDGE_PX) return;
      const x = Math.max(area.x, Math.min(area.x + area.width - size.width, at.x));
      const y = Math.max(area.y, area.y + area.height - size.height);
      if (x !== at.x || y !== at.y) await deps.moveTo(x, y);
    } catch (error) {
      console.error("Mavo could not follow the desktop's work area", error);
    } finally {
      running = false;
    }
  };
  const timer = setInterval(() => void check(), WORK_AREA_POLL_MS);
  void check();
  return () => clearInterval(timer);
}
