import { describe, expect, it } from "vitest";
import { toSpeakable } from "./speakable";

describe("toSpeakable", () => {
  it.each([
    ["See [the docs](https://example.org/docs) for more [2].", "See the docs for more."],
    ["```js\nconst a = 1;\n```", "(code omitted)"],
    ["Run `npm test` now", "Run npm test now"],
    ["Go to https://example.org/a?b=c today", "Go to a link today"],
    ["Sources agree [1, 3] and [2–4] here [12].", "Sources agree and here."],
    ["**Bold** and _it_ ## Title > quote ~x~", "Bold and it Title quote x"],
    ["Keep [100] three digits", "Keep [100] three digits"],
    ["  spread \n\n over   lines ", "spread over lines"],
  ])("%j", (input, expected) => {
    expect(toSpeakable(input)).toBe(expected);
  });
});
