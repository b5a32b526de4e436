import { describe, expect, it } from "vitest";
import { cutText } from "./text";

describe("cutText", () => {
  it.each([
    ["short", 10, "short"],
    ["abcdef", 3, "abc"],
    ["ab😀cd", 3, "ab"], // would split the emoji
    ["ab😀cd", 4, "ab😀"],
    ["ab😀cd", 2, "ab"],
    ["😀", 1, ""],
    ["abc", 0, ""],
  ])("cutText(%j, %i) = %j", (text, max, expected) => {
    expect(cutText(text, max)).toBe(expected);
  });

  it("never leaves a lone surrogate that breaks JSON round trips", () => {
    const text = "x".repeat(39) + "😀";
    const cut = cutText(text, 40);
    expect(cut).toBe("x".repeat(39));
    expect(JSON.parse(JSON.stringify(cut))).toBe(cut);
    expect(cut.isWellFormed()).toBe(true);
  });
});
