import { describe, expect, it } from "vitest";
import { EmotionEngine, emotionForExpression, emotionFromUserText, NEUTRAL, voiceForEmotion } from "./emotion-engine";

function engineAt(start = 1_000_000) {
  let now = start;
  const engine = new EmotionEngine(() => now);
  return { engine, advance: (ms: number) => (now += ms) };
}

describe("EmotionEngine", () => {
  it("a weaker, less certain feeling cannot displace a stronger one", () => {
    const { engine, advance } = engineAt();
    engine.feel("joy", { confidence: 0.75 });
    advance(1000);
    expect(engine.intensityNow()).toBeCloseTo(0.75 * 0.5 ** (1 / 18), 5);
    engine.feel("curious", { confidence: 0.45 });
    expect(engine.state.primary).toBe("joy");
    engine.feel("curious", { confidence: 0.8, intensity: 0.1 });
    expect(engine.state.primary).toBe("curious");
  });

  it("repeating a feeling builds it up", () => {
    const { engine } = engineAt();
    engine.feel("joy", { intensity: 0.5 });
    engine.feel("joy", { intensity: 0.5 });
    expect(engine.intensityNow()).toBeCloseTo(0.65, 5);
    for (let i = 0; i < 10; i++) engine.feel("joy", { intensity: 0.9 });
    expect(engine.intensityNow()).toBe(1);
  });

  it("fades by half in 18 s, with valence and tilt scaled and arousal blended", () => {
    const { engine, advance } = engineAt();
    engine.feel("curious", { confidence: 1, intensity: 1 });
    advance(18_000);
    const state = engine.state;
    expect(state.intensity).toBeCloseTo(0.5, 5);
    expect(state.valence).toBeCloseTo(0.15, 5);
    expect(state.tilt).toBeCloseTo(0.4, 5);
    expect(state.arousal).toBeCloseTo(0.425, 5);
    advance(60_000);
    expect(engine.state).toBe(NEUTRAL);
  });

  it("clamps intensities and notifies subscribers at once, on feelings and on reset", () => {
    const { engine } = engineAt();
    const seen: string[] = [];
    engine.subscribe((state) => seen.push(`${state.primary}:${state.intensity.toFixed(2)}`));
    engine.feel("excited", { intensity: 3 });
    engine.reset();
    engine.feel("joy", { intensity: -1 });
    expect(seen).toEqual(["neutral:0.00", "excited:1.00", "neutral:0.00", "neutral:0.00"]);
  });
});

describe("emotionFromUserText", () => {
  it.each([
    ["😊", "joy", 0.75],
    ["Really?", "surprised", 0.7],
    ["Why is the sky blue?", "curious", 0.45],
    ["thanks, I got the job", "excited", 0.85],
    ["wooooohoo", "excited", 0.85],
    ["youre the best", "joy", 0.75],
    ["I'm so tired today", "empathetic", 0.85],
    ["feeling awful", "empathetic", 0.85],
    ["i dont understand this", "curious", 0.6],
    ["is it done?", "curious", 0.45],
    ["really nice", null, 0],
    ["showcase the slides", null, 0],
  ])("%s -> %s", (text, emotion, confidence) => {
    expect(emotionFromUserText(text)).toEqual(emotion === null ? null : { emotion, confidence });
  });
});

it.each([
  ["happy", "joy"],
  ["noticed_user", "surprised"],
  ["error", "confused"],
  ["idle", "neutral"],
  ["toString", "neutral"],
  ["whatever", "neutral"],
])("expression %s -> %s", (expression, emotion) => {
  expect(emotionForExpression(expression)).toBe(emotion);
});

it("shades the voice by the faded intensity", () => {
  const half = { ...NEUTRAL, intensity: 0.5 };
  expect(voiceForEmotion({ ...half, primary: "excited" })).toEqual({ rate: 1.04, pitch: 1.05 });
  expect(voiceForEmotion({ ...half, primary: "empathetic" })).toEqual({ rate: 0.95, pitch: 0.975 });
  expect(voiceForEmotion({ ...half, primary: "neutral" })).toEqual({ rate: 1, pitch: 1 });
});
