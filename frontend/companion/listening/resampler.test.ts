import { describe, expect, it } from "vitest";
import { Resampler } from "./resampler";

const sine = (rate: number, hz: number, from: number, count: number) =>
  Float32Array.from({ length: count }, (_, i) => Math.sin((2 * Math.PI * hz * (from + i)) / rate));

describe("Resampler", () => {
  it("turns a 48 kHz sine into the same sine at 16 kHz", () => {
    const out = new Resampler(48_000, 16_000).process(sine(48_000, 440, 0, 48_000));
    expect(out.length).toBeGreaterThan(15_900);
    expect(out.length).toBeLessThanOrEqual(16_000);
    const expected = sine(16_000, 440, 0, out.length);
    let worst = 0;
    for (let i = 40; i < out.length; i++) worst = Math.max(worst, Math.abs(out[i] - expected[i]));
    expect(worst).toBeLessThan(0.01);
  });

  it("continues seamlessly across blocks of the microphone's size", () => {
    const input = sine(48_000, 1000, 0, 4096 * 6);
    const whole = new Resampler(48_000, 16_000).process(input);
    const blocks = new Resampler(48_000, 16_000);
    const parts: number[] = [];
    for (let at = 0; at < input.length; at += 4096) parts.push(...blocks.process(input.subarray(at, at + 4096)));
    expect(parts.length).toBe(whole.length);
    for (let i = 0; i < whole.length; i++) expect(Math.abs(parts[i] - whole[i])).toBeLessThan(1e-5);
    // Each 4096-sample block gives 1365 or 1366 samples once the stream runs.
    const steady = new Resampler(48_000, 16_000);
    steady.process(input.subarray(0, 4096));
    expect([1365, 1366]).toContain(steady.process(input.subarray(4096, 8192)).length);
  });

  it("passes 16 kHz input through unchanged", () => {
    const input = sine(16_000, 300, 0, 1000);
    const out = new Resampler(16_000, 16_000).process(input);
    expect(out).toEqual(input);
    expect(out).not.toBe(input);
  });
});
