import { describe, expect, it } from "vitest";
import { ShapeMask } from "./shape-mask";

/** A mask drawn as text rows, "#" marked. */
function maskOf(rows: string[]): ShapeMask {
  const mask = new ShapeMask(rows[0].length, rows.length);
  rows.forEach((row, y) => [...row].forEach((c, x) => (mask.cells[y * mask.width + x] = c === "#" ? 1 : 0)));
  return mask;
}

/** The mask as text rows again. */
function rowsOf(mask: ShapeMask): string[] {
  const rows: string[] = [];
  for (let y = 0; y < mask.height; y++) {
    rows.push([...mask.cells.subarray(y * mask.width, (y + 1) * mask.width)].map((c) => (c ? "#" : ".")).join(""));
  }
  return rows;
}

/** The pixels the rectangles cover, each counted as often as it is covered. */
function cover(rects: number[], width: number, height: number): number[] {
  const seen = new Array<number>(width * height).fill(0);
  for (let i = 0; i < rects.length; i += 4) {
    const [x, y, w, h] = rects.slice(i, i + 4);
    for (let yy = y; yy < y + h; yy++) for (let xx = x; xx < x + w; xx++) seen[yy * width + xx]++;
  }
  return seen;
}

describe("rows to rectangles", () => {
  it.each([
    ["nothing drawn", ["....", "...."], []],
    ["a block grows down", [".##.", ".##.", ".##."], [1, 0, 2, 3]],
    ["two runs in a row", ["#..#", "#..#"], [0, 0, 1, 2, 3, 0, 1, 2]],
    ["a wider row starts its own", [".#..", "###.", ".#.."], [1, 0, 1, 1, 0, 1, 3, 1, 1, 2, 1, 1]],
    ["a gap row ends a block", ["##", "..", "##"], [0, 0, 2, 1, 0, 2, 2, 1]],
  ])("%s", (_name, rows, rects) => {
    expect(maskOf(rows).rects()).toEqual(rects);
  });

  it("covers every marked pixel exactly once and nothing else", () => {
    const rows = ["..##....", ".####.#.", "######..", ".####.#.", "..##...#"];
    const mask = maskOf(rows);
    expect(cover(mask.rects(), mask.width, mask.height)).toEqual([...mask.cells]);
  });
});

describe("marking", () => {
  it("takes the pixels whose alpha reaches the threshold, placed and clipped", () => {
    const mask = new ShapeMask(4, 2);
    // A 3 x 2 image: alpha 0, 127, 128 / 255, 200, 10; its left column falls off the mask.
    const alpha = [0, 127, 128, 255, 200, 10];
    const rgba = alpha.flatMap((a) => [9, 9, 9, a]);
    mask.addAlpha(rgba, 3, 2, -1, 0);
    expect(rowsOf(mask)).toEqual([".#..", "#..."]);
  });

  it("covers a box's partly covered pixels", () => {
    const mask = new ShapeMask(6, 4);
    mask.addBox({ x: 1.5, y: 0.5, width: 2, height: 2 });
    expect(rowsOf(mask)).toEqual([".###..", ".###..", ".###..", "......"]);
  });

  it("rounds a box's corners, each by its own radius, and clips it to the window", () => {
    const mask = new ShapeMask(10, 8);
    mask.addBox({ x: 0, y: 0, width: 12, height: 8 }, [4, 0, 0, 1]);
    expect(rowsOf(mask)).toEqual([
      "..########",
      ".#########",
      "##########",
      "##########",
      "##########",
      "##########",
      "##########",
      "##########",
    ]);
  });

  it("draws a round button round", () => {
    const mask = new ShapeMask(8, 8);
    mask.addBox({ x: 0, y: 0, width: 8, height: 8 }, [99, 99, 99, 99]);
    expect(rowsOf(mask)).toEqual([
      "..####..",
      ".######.",
      "########",
      "########",
      "########",
      "########",
      ".######.",
      "..####..",
    ]);
  });
});
