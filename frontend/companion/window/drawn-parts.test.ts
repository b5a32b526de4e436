import { afterEach, describe, expect, it } from "vitest";
import { containAtBottom, isShown, markParts } from "./drawn-parts";
import { ShapeMask } from "./shape-mask";

function place(el: HTMLElement, x: number, y: number, width: number, height: number): HTMLElement {
  el.getBoundingClientRect = () => DOMRect.fromRect({ x, y, width, height });
  return el;
}

function part(className: string, style = ""): HTMLElement {
  const el = document.createElement("div");
  el.className = className;
  el.setAttribute("style", style);
  return el;
}

describe("drawn parts", () => {
  afterEach(() => document.body.replaceChildren());

  it("counts only what is displayed, visible and not faded out", () => {
    const root = part("companion-root");
    const toolbar = part("toolbar", "opacity: 0");
    const button = part("round-btn");
    toolbar.append(button);
    const gone = part("bubble", "display: none");
    const hidden = part("bubble", "visibility: hidden");
    const shown = part("bubble");
    root.append(toolbar, gone, hidden, shown);
    document.body.append(root);
    expect([button, gone, hidden, shown].map((el) => isShown(el, root))).toEqual([false, false, false, true]);
  });

  it("marks the shown parts with their corners and leaves the rest out", () => {
    const root = part("companion-root");
    root.append(
      place(part("round-btn", "border-radius: 50%"), 0, 0, 8, 8),
      place(part("status-badge"), 10, 2, 3, 2),
      place(part("avatar-shadow"), 0, 9, 14, 3),
      place(part("round-btn", "opacity: 0"), 10, 6, 4, 4),
    );
    document.body.append(root);
    const mask = new ShapeMask(14, 12);
    markParts(mask, root);
    const rows = [];
    for (let y = 0; y < mask.height; y++) rows.push([...mask.cells.subarray(y * 14, (y + 1) * 14)].map((c) => (c ? "#" : ".")).join(""));
    expect(rows).toEqual([
      "..####........",
      ".######.......",
      "########..###.",
      "########..###.",
      "########......",
      "########......",
      ".######.......",
      "..####........",
      "..............",
      "..............",
      "..............",
      "..............",
    ]);
  });

  it.each([
    [{ width: 100, height: 200 }, { width: 300, height: 300 }, { x: 75, y: 0, width: 150, height: 300 }],
    [{ width: 400, height: 100 }, { width: 300, height: 300 }, { x: 0, y: 225, width: 300, height: 75 }],
    [{ width: 0, height: 0 }, { width: 300, height: 300 }, { x: 0, y: 0, width: 0, height: 0 }],
  ])("keeps a %o poster whole at the bottom of %o", (natural, box, placed) => {
    expect(containAtBottom(natural, box)).toEqual(placed);
  });
});
