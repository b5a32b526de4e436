import { describe, expect, it } from "vitest";
import { checkInsPaused } from "./pause";

describe("checkInsPaused", () => {
  const now = 1_700_000_000_000;
  it.each([
    [null, false],
    [now + 1, true],
    [now, false],
    [now - 1, false],
    [0, false],
  ])("pause until %j is %j", (pausedUntil, expected) => {
    expect(checkInsPaused(pausedUntil, now)).toBe(expected);
  });
});
