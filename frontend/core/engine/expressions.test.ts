import { describe, expect, it } from "vitest";
import {
  chooseExpression,
  extractExpressionTag,
  GREETINGS,
  inferExpression,
  pickGreeting,
  stripStrayExpressionTags,
} from "./expressions";

describe("extractExpressionTag", () => {
  it.each([
    ["[happy] Welcome back", "Welcome back", "happy"],
    ["  (Happy)Hi", "Hi", "happy"],
    ["<expression: curious> What?", "What?", "curious"],
    ["[expression=THINKING]\nHmm", "Hmm", "thinking"],
    ["[sad] Oh no", "Oh no", null],
    ["[excitedly] Yes", "Yes", null],
    ["[note] keep me", "[note] keep me", null],
    ["Hello [happy]", "Hello [happy]", null],
  ])("%j", (input, text, expression) => {
    expect(extractExpressionTag(input)).toEqual({ text, expression });
  });
});

describe("stripStrayExpressionTags", () => {
  it.each([
    ["That is [thinking] hard", "That is hard"],
    ["One\t[Happy]\ttwo [sad]\nthree", "One two\nthree"],
    ["keep [note] this", "keep [note] this"],
  ])("%j", (input, output) => {
    expect(stripStrayExpressionTags(input)).toBe(output);
  });
});

describe("inferExpression", () => {
  const question = (length: number) => `${"a".repeat(length - 1)}?`;
  it.each([
    ["I passed my exam", "ok", "celebrating"],
    ["", "Congratulations on the launch", "celebrating"],
    ["", "Yay!", "celebrating"],
    ["", "I'm so sorry to hear that.", "empathetic"],
    ["", "Really? That fast", "surprised"],
    ["", "Whoa.", "surprised"],
    ["", "I'm not sure what you mean", "confused"],
    ["", question(399), "curious"],
    ["", `${question(400)}`, "idle"],
    ["", "Great, done", "happy"],
    ["", "They saw it", "idle"],
    ["", "heyday is a word", "idle"],
  ])("%j / %j → %s", (user, reply, expected) => {
    expect(inferExpression(user, reply)).toBe(expected);
  });

  it("prefers the model's tag", () => {
    expect(chooseExpression("I passed", "ok", "thinking")).toBe("thinking");
    expect(chooseExpression("I passed", "ok", null)).toBe("celebrating");
  });
});

describe("pickGreeting", () => {
  it("never repeats the previous greeting", () => {
    const seen = new Set(Array.from({ length: 50 }, (_, i) => pickGreeting(GREETINGS[0], null, i / 50)));
    expect(seen.has(GREETINGS[0])).toBe(false);
    expect(seen.size).toBe(5);
  });

  it.each([null, "Excel"])("never says hello again as the first greeting (app %s)", (app) => {
    const count = app ? 7 : 5;
    const seen = new Set(Array.from({ length: 100 }, (_, i) => pickGreeting(null, app, i / 100)));
    expect([...seen].filter((g) => /again/i.test(g))).toEqual([]);
    expect(seen.size).toBe(count);
  });

  it("adds the two app greetings when an app is known", () => {
    const seen = new Set(Array.from({ length: 70 }, (_, i) => pickGreeting(GREETINGS[1], "Excel", i / 70)));
    expect(seen.size).toBe(7);
    expect(seen).toContain("Hey! Working in Excel? How can I help?");
    expect(pickGreeting(null, "Excel", 0.999)).toBe("I'm here. Anything in Excel I can help with?");
  });
});
