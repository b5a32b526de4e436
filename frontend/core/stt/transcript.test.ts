import { describe, expect, it } from "vitest";
import { cleanTranscript, isGarbageTranscript, preGain } from "./transcript";

describe("preGain", () => {
  it.each([
    [0.05, 8],
    [0.5, 1.8],
    [0.9, 1],
  ])("peak %d is multiplied by %d and padded", (peak, gain) => {
    const out = preGain(Float32Array.from([0, peak, -peak / 2]));
    expect(out.length).toBe(3 + 3200);
    expect(out[1600 + 1]).toBeCloseTo(peak * gain, 5);
    expect(out[1600 + 2]).toBeCloseTo((-peak / 2) * gain, 5);
    expect(out.slice(0, 1600).every((v) => v === 0)).toBe(true);
  });

  it("treats a peak below 0.01 as silence", () => {
    expect(preGain(new Float32Array(16_000).fill(0.009)).length).toBe(0);
  });
});

describe("cleanTranscript", () => {
  it.each([
    ["[BLANK_AUDIO]", ""],
    ["(wind blowing)", ""],
    ["♪ ♫♪", ""],
    ["*music*", ""],
    ["Thank you!", ""],
    ["THANK YOU.", ""],
    ["Hmmm...", ""],
    ["Open my notes. Open my notes. open my notes!", "Open my notes."],
    ['"Remind me at noon." ', "Remind me at noon."],
    ["Can you somerize this?", "Can you summarize this?"],
    ["play some low-fi music and loafy music", "play some lofi music and lofi music"],
    ["hey, marvo what's up", "hey, Mavo what's up"],
    ["Mabo, open the panel", "Mavo, open the panel"],
    ["I said marvo", "I said marvo"],
    ["Thank you for the help.", "Thank you for the help."],
  ])("%j", (raw, clean) => {
    expect(cleanTranscript(raw)).toBe(clean);
  });
});

describe("isGarbageTranscript", () => {
  it.each([
    ["", true],
    ["you", true],
    ["Thank you.", true],
    ["tHaNk YoU", true],
    ["hello hello hello hello hello", true],
    ["hello there", false],
    ["Thank you!", false],
    ["open open notes", false],
  ])("%j", (text, garbage) => {
    expect(isGarbageTranscript(text)).toBe(garbage);
  });
});
