import { describe, expect, it } from "vitest";
import type { ScreenBounds } from "../../core";
import { clearSpans, overlaps, pickInSpans, stepAside } from "./keep-clear";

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
    ["a strip narrower than her body: she stays, though the far side has room", { x: 150, y: 100, width: 1000, height: 650 }, { x: 300, y: 200 }, null],
    ["only her window's clear part over it: she stays", { x: 520, y: 100, width: 1000, height: 650 }, { x: 300, y: 200 }, null],
  ])("%s", (_name, panel, at, to) => {
    expect(stepAside(at, WIDE, panel)).toEqual(to);
  });

  it("with no room beside it at her height, she goes to the bottom line", () => {
    const wide = { x: 0, y: 40, width: 1280, height: 280 };
    expect(stepAside({ x: 400, y: 100 }, BOUNDS, wide)).toEqual({ x: 400, y: BOTTOM });
    expect(stepAside({ x: 400, y: 100 }, BOUNDS, { x: 0, y: 40, width: 1280, height: 760 })).toBeNull();
  });
});
