import type { Box, Radii, ShapeMask } from "./shape-mask";

/** The page's own parts that are drawn besides the character's picture. */
export const DRAWN_PARTS = [
  ".round-btn",
  ".bubble",
  ".quick-input",
  ".status-badge",
  ".retry-badge",
  ".recording-badge",
  ".status-dot",
  ".sleep-letters span",
].join(", ");

/** A picture's pixels (RGBA, row by row) at its CSS size. */
export interface Picture {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

/** Whether el is drawn at all: neither it nor an ancestor up to root is undisplayed, hidden or faded out. */
export function isShown(el: Element, root: Element): boolean {
  let opacity = 1;
  for (let node: Element | null = el; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.display === "none" || style.visibility === "hidden") return false;
    const own = Number.parseFloat(style.opacity);
    opacity *= Number.isFinite(own) ? own : 1;
    if (opacity < 0.02) return false;
    if (node === root) break;
  }
  return true;
}

function radius(value: string, box: Box): number {
  const n = Number.parseFloat(value);
  if (!Number.isFinite(n) || n <= 0) return 0;
  return value.trim().endsWith("%") ? (n / 100) * Math.min(box.width, box.height) : n;
}

function radiiOf(el: Element, box: Box): Radii {
  const s = getComputedStyle(el);
  return [
    radius(s.borderTopLeftRadius, box),
    radius(s.borderTopRightRadius, box),
    radius(s.borderBottomRightRadius, box),
    radius(s.borderBottomLeftRadius, box),
  ];
}

function boxOf(el: Element): Box {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

/** Marks every shown part of the page under root, its corners rounded as drawn. */
export function markParts(mask: ShapeMask, root: Element): void {
  for (const el of root.querySelectorAll(DRAWN_PARTS)) {
    if (!isShown(el, root)) continue;
    const box = boxOf(el);
    if (box.width > 0 && box.height > 0) mask.addBox(box, radiiOf(el, box));
  }
}

/** Marks a picture that shows in el's box, where its alpha says it is drawn. */
export function markPicture(mask: ShapeMask, el: Element, picture: Picture): void {
  const box = boxOf(el);
  mask.addAlpha(picture.data, picture.width, picture.height, box.x, box.y);
}

/** Where an image kept whole and at the bottom of a box lands in it (object-fit contain, position bottom). */
export function containAtBottom(natural: { width: number; height: number }, box: { width: number; height: number }): Box {
  if (natural.width <= 0 || natural.height <= 0) return { x: 0, y: 0, width: 0, height: 0 };
  const scale = Math.min(box.width / natural.width, box.height / natural.height);
  const width = natural.width * scale;
  const height = natural.height * scale;
  return { x: (box.width - width) / 2, y: box.height - height, width, height };
}

/** Draws source into scratch at width x height (where place says) and reads the pixels back. */
export function readPicture(
  source: CanvasImageSource,
  width: number,
  height: number,
  scratch: HTMLCanvasElement,
  place: Box = { x: 0, y: 0, width, height },
): Picture | null {
  if (width <= 0 || height <= 0) return null;
  scratch.width = width;
  scratch.height = height;
  const context = scratch.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  context.clearRect(0, 0, width, height);
  context.drawImage(source, place.x, place.y, place.width, place.height);
  return { data: context.getImageData(0, 0, width, height).data, width, height };
}
