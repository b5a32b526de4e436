// Where her bubble lies across the top of her window, so that it stays off
// the panel beside her: the side away from the panel, as wide as the part of
// her window clear of it allows.
import type { Rect } from "../../core";
import { BUBBLE_ROOM_SHARE } from "../roam/keep-clear";

/** The bubble area's insets from her window's sides (CSS pixels), and the side it opens on. */
export interface BubblePlace {
  side: "left" | "right";
  left: number;
  right: number;
}

// From the window's edge on the bubble's side; on the other side the toolbar's column.
const EDGE_PX = 8;
const TOOLBAR_PX = 46;
// Kept between the bubble and the panel.
const GAP_PX = 4;
// The rows of her window a bubble can take: from its top inset to its greatest height.
const TOP_PX = 8;
const TALLEST_PX = 168;

export const USUAL_PLACE: BubblePlace = { side: "left", left: EDGE_PX, right: TOOLBAR_PX };

/**
 * Her bubble's place in her window `win` (screen pixels, `scale` of them to
 * a CSS pixel) beside `panel` (its outer rectangle, or null while hidden):
 * where it usually lies unless that is over the panel; else on the side away
 * from the panel (the toolbar then takes the side towards it), up to the
 * panel's edge. Narrower than the least room her bubble needs, it keeps that
 * width at her window's far side: where she stands then, the panel leaves no
 * room for it.
 */
export function bubblePlace(win: Rect, panel: Rect | null, scale: number): BubblePlace {
  if (!panel || scale <= 0) return USUAL_PLACE;
  const top = win.y + TOP_PX * scale;
  if (panel.y >= top + TALLEST_PX * scale || panel.y + panel.height <= top) return USUAL_PLACE;
  const width = win.width / scale;
  const usualLeft = win.x + EDGE_PX * scale;
  const usualRight = win.x + (width - TOOLBAR_PX) * scale;
  if (usualRight <= panel.x || usualLeft >= panel.x + panel.width) return USUAL_PLACE;
  const least = Math.round(width * BUBBLE_ROOM_SHARE) - EDGE_PX - GAP_PX;
  const farthest = width - EDGE_PX - least;
  const panelOnLeft = panel.x + panel.width / 2 < win.x + win.width / 2;
  const nearEdge = panelOnLeft ? (panel.x + panel.width - win.x) / scale : (win.x + win.width - panel.x) / scale;
  const inset = Math.ceil(Math.min(Math.max(TOOLBAR_PX, nearEdge + GAP_PX), farthest));
  return panelOnLeft ? { side: "right", left: inset, right: EDGE_PX } : { side: "left", left: EDGE_PX, right: inset };
}
