import { describe, expect, it } from "vitest";
import { SentenceSegmenter } from "./segmenter";

/** Feeds the pieces one by one; returns what each push gave, then the flush. */
function run(pieces: string[], options: ConstructorParameters<typeof SentenceSegmenter>[0] = {}) {
  const s = new SentenceSegmenter(options);
  return { pushed: pieces.map((p) => s.push(p)), flushed: s.flush() };
}

describe("SentenceSegmenter", () => {
  it.each([
    ["a stop with nothing after waits", ["It works."], [[]], ["It works."]],
    ["a stop then space ends the piece", ["It works. And", " more"], [["It works."], []], ["And more"]],
    ["question and closing quote", ["He asked “why?” Then left"], [["He asked “why?”"]], ["Then left"]],
    ["Dr is no sentence end", ["Ask Dr. Smith today. Ok"], [["Ask Dr. Smith today."]], ["Ok"]],
    ["e.g is no sentence end", ["Fruit, e.g. apples. Ok"], [["Fruit, e.g. apples."]], ["Ok"]],
    ["U.S is no sentence end", ["Made in the U.S. today. Ok"], [["Made in the U.S. today."]], ["Ok"]],
    ["an initial is no sentence end", ["By J. Smith here. Ok"], [["By J. Smith here."]], ["Ok"]],
    ["a list number is no sentence end", ["Steps:\n1. Open it. Ok"], [["Steps:\n1. Open it."]], ["Ok"]],
    ["a number inside a line is", ["I have 12. You too"], [["I have 12."]], ["You too"]],
    ["two dots always end", ["Well.. maybe"], [["Well.."]], ["maybe"]],
    ["two line breaks end a piece", ["First part\n\nSecond"], [["First part"]], ["Second"]],
    ["ellipsis and danda", ["Hmm… नमस्ते। ok"], [["Hmm…", "नमस्ते।"]], ["ok"]],
  ])("%s", (_name, pieces, pushed, flushed) => {
    expect(run(pieces)).toEqual({ pushed, flushed });
  });

  it("cuts an early first piece at a clause break with enough words on both sides", () => {
    // 4 words before (ceil(8 / 2)), 3 after.
    expect(run(["One two three four, five six seven"]).pushed).toEqual([["One two three four,"]]);
    expect(run(["One two three, four five six seven"]).pushed).toEqual([[]]);
    expect(run(["One two three four, five six"]).pushed).toEqual([[]]);
  });

  it("cuts a first piece without a break after twice the first words, at its last space", () => {
    const words = Array.from({ length: 17 }, (_, i) => `w${i}`).join(" ");
    expect(run([words + " tail"]).pushed).toEqual([[words]]);
    expect(run([words.split(" ").slice(0, 16).join(" ")]).pushed).toEqual([[]]);
  });

  it("keeps a long comma sentence whole in sentence mode, cuts it in phrase mode", () => {
    const first = "Sure thing. ";
    const long = "The first clause runs on for a while, the second one keeps going, and the third one finally ends it";
    expect(long.length).toBeGreaterThan(90);
    expect(run([first, long], { mode: "sentence" }).pushed[1]).toEqual([]);
    const phrase = run([first, long], { mode: "phrase" });
    expect(phrase.pushed[1]).toEqual(["The first clause runs on for a while, the second one keeps going,"]);
    expect(phrase.flushed).toEqual(["and the third one finally ends it"]);
  });

  it("cuts a long buffer at the last space at or before 200, but never a spaceless one", () => {
    const spaceless = "x".repeat(300);
    expect(run(["Hi. ", spaceless]).pushed[1]).toEqual([]);
    const spaced = "Okay. ";
    const words = Array.from({ length: 60 }, () => "abcd").join(" "); // 299 characters
    const { pushed } = run([spaced, words]);
    expect(pushed[1]).toHaveLength(1);
    expect(pushed[1]![0]!.length).toBeLessThanOrEqual(200);
    expect(pushed[1]![0]!.length).toBeGreaterThan(190);
  });

  it("streams character by character to the same pieces", () => {
    const text = "Hello there. How are you today? I am fine, thanks for asking.";
    const s = new SentenceSegmenter();
    const out = [...text].flatMap((c) => s.push(c)).concat(s.flush());
    expect(out).toEqual(["Hello there.", "How are you today?", "I am fine, thanks for asking."]);
  });
});
