import { describe, expect, it } from "vitest";
import { parseWav, pauseAfter, trimSilence } from "./wav";
import { makeWav } from "./wav-fixtures";

describe("parseWav", () => {
  it("reads mono 16-bit PCM and steps over an odd-sized chunk", () => {
    const { sampleRate, samples } = parseWav(makeWav([[0.5], [-0.25]], { rate: 22050, extra: true }));
    expect(sampleRate).toBe(22050);
    expect([...samples].map((s) => +s.toFixed(3))).toEqual([0.5, -0.25]);
  });

  it("mixes stereo down by averaging", () => {
    const { samples } = parseWav(makeWav([[0.5, 0.1], [-0.5, -0.1]]));
    expect([...samples].map((s) => +s.toFixed(3))).toEqual([0.3, -0.3]);
  });

  it.each([
    ["too short", new ArrayBuffer(8), "Speech audio is not a WAV file."],
    ["not RIFF", new TextEncoder().encode("RIFX....WAVEfmt ").buffer, "Speech audio is not a WAV file."],
    ["8-bit PCM", makeWav([[0.1]], { bits: 8 }), "Unsupported speech audio (format 1, 8-bit)."],
    ["float format", makeWav([[0.1]], { format: 3 }), "Unsupported speech audio (format 3, 16-bit)."],
    ["no data chunk", makeWav([[0.1]]).slice(0, 36), "Speech audio has no data."],
  ])("%s fails", (_name, bytes, message) => {
    expect(() => parseWav(bytes as ArrayBuffer)).toThrow(message);
  });

  it("accepts the extensible format code", () => {
    expect(parseWav(makeWav([[0.2]], { format: 65534 })).samples).toHaveLength(1);
  });
});

describe("trimSilence", () => {
  it("keeps 10 ms before and 60 ms after the sound", () => {
    const rate = 1000;
    const samples = new Float32Array(500);
    samples[100] = 0.5;
    samples[200] = -0.004; // exactly at the threshold counts
    const trimmed = trimSilence(samples, rate);
    expect(trimmed).toHaveLength(200 - 100 + 1 + 10 + 60);
    expect(trimmed[10]).toBeCloseTo(0.5);
  });

  it("stays within the clip and gives nothing for all silence", () => {
    const samples = new Float32Array([0.3, 0, 0.003]);
    expect(trimSilence(samples, 1000)).toHaveLength(3);
    expect(trimSilence(new Float32Array(100).fill(0.001), 1000)).toHaveLength(0);
  });
});

describe("pauseAfter", () => {
  it.each([
    ["Is it?”", 0.2],
    ["Done.", 0.2],
    ["Wow!) ", 0.2],
    ["Hmm…", 0.2],
    ["नमस्ते।", 0.2],
    ["first,", 0.08],
    ["and then —", 0.08],
    ["so -", 0.08],
    ["a word", 0.03],
  ])("%j waits %s s", (text, seconds) => {
    expect(pauseAfter(text)).toBe(seconds);
  });
});
