/** A box in CSS pixels from the window's top-left corner. */
export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Corner radii in CSS pixels: top-left, top-right, bottom-right, bottom-left. */
export type Radii = readonly [number, number, number, number];

const SQUARE: Radii = [0, 0, 0, 0];

/** How far a corner of radius r cuts into the row whose centre lies dy below (or above) the box's edge. */
function cornerInset(r: number, dy: number): number {
  if (r <= 0 || dy >= r) return 0;
  const d = r - dy;
  return r - Math.sqrt(Math.max(0, r * r - d * d));
}

/** One bit per CSS pixel of the window: is anything of the page drawn there. */
export class ShapeMask {
  readonly cells: Uint8Array;

  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.cells = new Uint8Array(Math.max(0, width * height));
  }

  /**
   * Marks the pixels of an RGBA image (row by row, 4 bytes a pixel) whose alpha
   * reaches the threshold; the image's top-left pixel lands at (left, top).
   */
  addAlpha(rgba: ArrayLike<number>, width: number, height: number, left: number, top: number, threshold = 128): void {
    const x0 = Math.round(left);
    const y0 = Math.round(top);
    for (let y = 0; y < height; y++) {
      const my = y0 + y;
      if (my < 0 || my >= this.height) continue;
      for (let x = 0; x < width; x++) {
        const mx = x0 + x;
        if (mx < 0 || mx >= this.width) continue;
        if (rgba[(y * width + x) * 4 + 3] >= threshold) this.cells[my * this.width + mx] = 1;
      }
    }
  }

  /** Marks a box, its corners rounded; a pixel its straight edges only partly cover counts. */
  addBox(box: Box, radii: Radii = SQUARE): void {
    const top = Math.max(0, Math.floor(box.y));
    const bottom = Math.min(this.height, Math.ceil(box.y + box.height));
    const right = box.x + box.width;
    const limit = Math.min(box.width, box.height) / 2;
    const [tl, tr, br, bl] = radii.map((r) => Math.min(r, limit));
    for (let y = top; y < bottom; y++) {
      const fromTop = y + 0.5 - box.y;
      const fromBottom = box.y + box.height - (y + 0.5);
      const insetLeft = Math.max(cornerInset(tl, fromTop), cornerInset(bl, fromBottom));
      const insetRight = Math.max(cornerInset(tr, fromTop), cornerInset(br, fromBottom));
      // Straight edges take every pixel they touch; a curve only those whose centre it holds.
      const x0 = Math.max(0, insetLeft > 0 ? Math.round(box.x + insetLeft) : Math.floor(box.x));
      const x1 = Math.min(this.width, insetRight > 0 ? Math.round(right - insetRight) : Math.ceil(right));
      this.cells.fill(1, y * this.width + x0, y * this.width + Math.max(x0, x1));
    }
  }

  /**
   * Rectangles that cover exactly the marked pixels, flat as x, y, width,
   * height: the runs of each row, a run that repeats the one above it growing
   * that rectangle downwards instead of starting a new one.
   */
  rects(): number[] {
    const out: number[] = [];
    // Open rectangles by their run "x0,x1": index of their height in out.
    let open = new Map<string, number>();
    for (let y = 0; y < this.height; y++) {
      const next = new Map<string, number>();
      const row = y * this.width;
      let x = 0;
      while (x < this.width) {
        if (!this.cells[row + x]) {
          x++;
          continue;
        }
        const start = x;
        while (x < this.width && this.cells[row + x]) x++;
        const key = `${start},${x}`;
        const grown = open.get(key);
        if (grown !== undefined) {
          out[grown] += 1;
          next.set(key, grown);
        } else {
          out.push(start, y, x - start, 1);
          next.set(key, out.length - 1);
        }
      }
      open = next;
    }
    return out;
  }
}
