import { describe, expect, it } from "vitest";
import type { ScreenBounds } from "../../core";
import { bodyRect, clearSpans, entersAt, overlaps, pickInSpans, reachableSpans, reaches, stepAside, stopShort } from "./keep-clear";

const BOUNDS: ScreenBounds = { area: { x: 0, y: 40, width: 1280, height: 760 }, size: { width: 300, height: 470 } };
const BOTTOM = 40 + 760 - 470;
const PANEL = { x: 300, y: 100, width: 600, height: 650 };

describe("keeping clear of a rectangle", () => {
  it.each([
    [{ x: 0, y: 0, width: 10, height: 10 }, { x: 10, y: 0, width: 10, height: 10 }, false],
    [{ x: 0, y: 0, width: 11, height: 10 }, { x: 10, y: 0, width: 10, height: 10 }, true],
    [{ x: 0, y: 0, width: 10, height: 10 }, { x: 0, y: 10, width: 10, height: 10 }, false],
  ])("%j and %j overlap: %s", (a, b, expected) => {
    expect(overlaps(a, b)).toBe(expected);
  });

  it.each([
    // low, high, y, the spans left
    [0, 980, BOTTOM, [[0, 0], [900, 980]]],
    [98, 882, BOTTOM, []],
    [0, 980, 760, [[0, 980]]],
  ])("x from %d to %d at y %d: %j", (low, high, y, spans) => {
    expect(clearSpans(low, high, y, BOUNDS.size, PANEL)).toEqual(spans);
  });

  it.each([
    [0, 0],
    [0.5, 940],
    [1, 980],
  ])("at %d along the spans: x %d", (t, x) => {
    expect(pickInSpans([[0, 0], [900, 980]], t)).toBe(x);
  });

  it.each([
    // where she stands, where she steps
    [{ x: 400, y: 200 }, { x: 0, y: 200 }],
    [{ x: 700, y: 200 }, { x: 900, y: 200 }],
    [{ x: 950, y: 200 }, null],
    // Standing below it: clear already.
    [{ x: 400, y: 750 }, null],
  ])("from %j: %j", (at, to) => {
    expect(stepAside(at, BOUNDS, PANEL)).toEqual(to);
  });

  // A 1920-wide work area; the panel leaves a strip on its left narrower than her window.
  const WIDE: ScreenBounds = { area: { x: 0, y: 40, width: 1920, height: 760 }, size: { width: 300, height: 470 } };
  it.each([
    // the panel, where she stands, where she steps
    ["a strip of 299 px: her body fits, so she steps to the area's edge there", { x: 299, y: 100, width: 1000, height: 650 }, { x: 350, y: 200 }, { x: 0, y: 200 }],
    ["the same on the right", { x: 621, y: 100, width: 1000, height: 650 }, { x: 1300, y: 200 }, { x: 1620, y: 200 }],
    // Her bubble needs 132 of her window's 300 px beside it.
    ["a strip narrower than her body, wide enough for her bubble: to the area's edge there", { x: 150, y: 100, width: 1000, height: 650 }, { x: 300, y: 200 }, { x: 0, y: 200 }],
    ["the same on the right", { x: 770, y: 100, width: 1000, height: 650 }, { x: 1300, y: 200 }, { x: 1620, y: 200 }],
    ["a strip narrower than her bubble's room: she stays, though the far side has room", { x: 131, y: 100, width: 1000, height: 650 }, { x: 300, y: 200 }, null],
    ["already at that edge: she stays", { x: 150, y: 100, width: 1000, height: 650 }, { x: 0, y: 200 }, null],
    ["only her window's clear part over it: she stays", { x: 520, y: 100, width: 1000, height: 650 }, { x: 300, y: 200 }, null],
  ])("%s", (_name, panel, at, to) => {
    expect(stepAside(at, WIDE, panel)).toEqual(to);
  });

  it("with no room beside it at her height, she goes to the bottom line", () => {
    const wide = { x: 0, y: 40, width: 1280, height: 280 };
    expect(stepAside({ x: 400, y: 100 }, BOUNDS, wide)).toEqual({ x: 400, y: BOTTOM });
    expect(stepAside({ x: 400, y: 100 }, BOUNDS, { x: 0, y: 40, width: 1280, height: 760 })).toBeNull();
  });

  // The panel from x 300 to 900, y 100 to 750: her body (x + 90 to x + 210) is clear of it at x <= 90 or x >= 810.
  describe("walks", () => {
    const size = BOUNDS.size;
    it.each([
      // name, from, to, whether the walk keeps her body off it
      ["along its left side", { x: 0, y: 200 }, { x: 90, y: BOTTOM }, true],
      ["from its left across to its right", { x: 0, y: BOTTOM }, { x: 900, y: BOTTOM }, false],
      ["from its right across to its left", { x: 980, y: 200 }, { x: 0, y: 200 }, false],
      ["from its right to the far edge, ending clear beyond it", { x: 900, y: BOTTOM }, { x: 0, y: BOTTOM }, false],
      ["onto it and stopping there", { x: 0, y: BOTTOM }, { x: 400, y: BOTTOM }, false],
      ["touching it and moving onto it", { x: 90, y: BOTTOM }, { x: 91, y: BOTTOM }, false],
      ["touching it and moving away", { x: 90, y: BOTTOM }, { x: 0, y: BOTTOM }, true],
      ["down past its bottom corner, clipping it", { x: 60, y: 100 }, { x: 200, y: 800 - 470 + 300 }, false],
      ["below it, from side to side", { x: 0, y: 760 }, { x: 980, y: 760 }, true],
      ["on it, out to the nearer side", { x: 400, y: 200 }, { x: 0, y: 200 }, true],
      ["on it, out across to the farther side", { x: 400, y: 200 }, { x: 900, y: 200 }, false],
      ["on it, out below it", { x: 750, y: 200 }, { x: 300, y: 760 }, true],
      ["on it, going deeper", { x: 400, y: 200 }, { x: 500, y: BOTTOM }, false],
      ["on it, out towards the nearer side though not clear of it", { x: 750, y: 200 }, { x: 790, y: BOTTOM }, true],
      ["on it, staying on its nearer side but moving towards the farther", { x: 350, y: 200 }, { x: 360, y: 200 }, false],
      ["standing still beside it", { x: 0, y: 200 }, { x: 0, y: 200 }, true],
    ])("%s: %s", (_name, from, to, clear) => {
      expect(reaches(from, to, size, PANEL)).toBe(clear);
      // The rule holds at every step of the walk, not only at its ends.
      const steps = 200;
      const onItOnTheWay = Array.from({ length: steps }, (_, i) => ({
        x: from.x + ((to.x - from.x) * (i + 1)) / steps,
        y: from.y + ((to.y - from.y) * (i + 1)) / steps,
      })).some((p) => overlaps(bodyRect(p, size), PANEL));
      const onItAtStart = overlaps(bodyRect(from, size), PANEL);
      if (!onItAtStart) expect(clear).toBe(!onItOnTheWay);
    });

    it("without a panel every walk keeps off it", () => {
      expect(reaches({ x: 0, y: BOTTOM }, { x: 980, y: BOTTOM }, size, null)).toBe(true);
    });

    it.each([
      // from, to, how far she goes, and where she stops
      [{ x: 0, y: BOTTOM }, { x: 900, y: BOTTOM }, 0.1, { x: 90, y: BOTTOM }],
      [{ x: 980, y: 200 }, { x: 0, y: 200 }, 170 / 980, { x: 810, y: 200 }],
      [{ x: 0, y: 200 }, { x: 90, y: BOTTOM }, null, { x: 90, y: BOTTOM }],
      [{ x: 400, y: 200 }, { x: 900, y: 200 }, 0, { x: 400, y: 200 }],
    ])("from %j toward %j she goes onto it at %s and stops at %j", (from, to, at, stop) => {
      const t = entersAt(from, to, size, PANEL);
      if (at === null) expect(t).toBeNull();
      else expect(t).toBeCloseTo(at, 6);
      const short = stopShort(from, to, size, PANEL);
      expect(short).toEqual(stop);
      if (!overlaps(bodyRect(from, size), PANEL)) expect(overlaps(bodyRect(short, size), PANEL)).toBe(false);
    });

    it("a diagonal stop short of it is a whole pixel off it", () => {
      const from = { x: 977, y: 143 };
      const short = stopShort(from, { x: 13, y: BOTTOM }, size, PANEL);
      expect(Number.isInteger(short.x) && Number.isInteger(short.y)).toBe(true);
      expect(overlaps(bodyRect(short, size), PANEL)).toBe(false);
      expect(short.x).toBeLessThanOrEqual(811);
    });

    it.each([
      // where she stands, the spans, what she can reach of them
      ["right of it", { x: 950, y: BOTTOM }, [[0, 0], [900, 980]], [[900, 980]]],
      ["left of it", { x: 0, y: BOTTOM }, [[0, 0], [900, 980]], [[0, 0]]],
      ["left of it, the room all across it", { x: 0, y: BOTTOM }, [[900, 980]], []],
      ["on it, nearer its left", { x: 400, y: BOTTOM }, [[0, 0], [900, 980]], [[0, 0]]],
      ["below it, all reachable", { x: 0, y: 760 }, [[0, 980]], [[0, 980]]],
    ] as const)("%s: %j of %j", (_name, at, spans, reachable) => {
      const y = at.y === 760 ? 760 : BOTTOM;
      expect(reachableSpans(at, spans.map(([a, b]) => [a, b]), y, size, PANEL)).toEqual(reachable.map(([a, b]) => [a, b]));
    });
  });
});
