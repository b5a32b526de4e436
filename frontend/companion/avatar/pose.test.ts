import { describe, expect, it } from "vitest";
import { generatePose, idleKindOf } from "./pose";
import { blendPose, frameRateFor, NEUTRAL_POSE, POSE_CHANNELS, type PoseInputs, type PoseRecord } from "./pose-record";

const base: PoseInputs = { t: 3.3, mood: "idle", speech: 0, lookX: 0, lookY: 0, intensity: 1 };
const pose = (over: Partial<PoseInputs>) => generatePose({ ...base, ...over });

describe("generatePose", () => {
  it("returns the rest pose with only the head turned at intensity 0", () => {
    const p = pose({ intensity: 0, lookX: 0.5, mood: "greeting", speech: 1, t: 10 });
    expect(p).toEqual({ ...NEUTRAL_POSE, headYaw: 0.1 });
  });

  it("counts non-finite speech, look and intensity as 0", () => {
    expect(pose({ intensity: Number.NaN, lookX: 1 })).toEqual({ ...NEUTRAL_POSE, headYaw: 0.2 });
    const p = pose({ mood: "talking", speech: Number.NaN, lookX: Infinity, lookY: Number.NaN });
    const q = pose({ mood: "talking", speech: 0, lookX: 0, lookY: 0 });
    expect(p).toEqual(q);
    for (const c of POSE_CHANNELS) expect(Number.isFinite(p[c])).toBe(true);
  });

  it("has no idle action in the first cycle or in the resting part of a cycle", () => {
    // A mood without an overlay shows the base motion alone.
    const at4 = pose({ t: 4 });
    const noAction = pose({ t: 4, mood: "none" });
    expect(at4).toEqual(noAction);
    expect(pose({ t: 9 + 4.9 })).toEqual(pose({ t: 9 + 4.9, mood: "none" }));
  });

  it("runs cycle 1's idle action with the envelope sin(p/4·pi)^2", () => {
    const kind = idleKindOf(1);
    const t = 14.5;
    const e = Math.sin(Math.PI / 8) ** 2;
    const a = pose({ t });
    const b = pose({ t, mood: "none" });
    const w = Math.sin(Math.PI / 4);
    expect(kind).toBe("lookAround");
    expect(a.headYaw - b.headYaw).toBeCloseTo(0.42 * w * e, 10);
    expect(a.spineYaw - b.spineYaw).toBeCloseTo(0.06 * w * e, 10);
    expect(a.headPitch - b.headPitch).toBeCloseTo(-0.06 * e, 10);
  });

  it("is deterministic for a given time", () => {
    expect(pose({ t: 123.456, mood: "idle" })).toEqual(pose({ t: 123.456, mood: "idle" }));
  });

  it.each([
    ["sitting", 1, 1.45, -1.45],
    ["sleeping", 1, 1.45, -1.45 + 0.08],
    ["sitting", 0.45, 1.45 * 0.45, -1.45 * 0.45],
  ])("holds the seat for %s at intensity %s", (mood, intensity, hip, pelvis) => {
    const p = pose({ mood, intensity, t: 2 });
    expect(p.hipPitch).toBeCloseTo(hip, 10);
    expect(p.pelvisPitch).toBeCloseTo(pelvis, 10);
  });

  it("keeps the arm and face values of a mood at full size under reduced intensity", () => {
    const full = pose({ mood: "greeting", phase: 0.5, t: 1 });
    const reduced = pose({ mood: "greeting", phase: 0.5, t: 1, intensity: 0.45 });
    expect(reduced.armRaiseR).toBeCloseTo(full.armRaiseR, 10);
    expect(reduced.foreLiftR).toBeCloseTo(full.foreLiftR, 10);
    expect(reduced.smile).toBe(0.8);
    expect(reduced.headRoll).not.toBeCloseTo(full.headRoll, 3);
  });

  it.each(["idle", "thinking", "listening", "talking", "dancing", "confused", "walking", "turning"])(
    "keeps every limited channel within its limit (%s)",
    (mood) => {
      for (let t = 0; t < 40; t += 0.37) {
        for (const lookX of [-1, 1]) {
          const p = pose({ mood, t, lookX, lookY: lookX, speech: 1, emotion: { valence: 1, arousal: 1, tilt: 1 } });
          expect(Math.abs(p.headYaw)).toBeLessThanOrEqual(0.588 + 1e-12);
          expect(Math.abs(p.headPitch)).toBeLessThanOrEqual(0.42);
          expect(Math.abs(p.headRoll)).toBeLessThanOrEqual(0.42);
          expect(Math.abs(p.spineYaw)).toBeLessThanOrEqual(0.1);
          expect(Math.abs(p.hipRoll)).toBeLessThanOrEqual(0.075);
          expect(Math.abs(p.hipPitch)).toBeLessThanOrEqual(0.075);
          expect(p.pelvisPitch).toBeGreaterThanOrEqual(-0.075);
          expect(p.pelvisPitch).toBeLessThanOrEqual(0.1);
          expect(Math.abs(p.rotY)).toBeLessThanOrEqual(1);
        }
      }
    },
  );

  it("turns the eyes down and the head slightly up for a point below the face", () => {
    const up = pose({ mood: "none", lookY: 0 });
    const down = pose({ mood: "none", lookY: 1 });
    expect(down.eyeY).toBe(0.5);
    expect(down.headPitch - up.headPitch).toBeCloseTo(-0.18, 10);
  });

  it.each<[string, Partial<PoseInputs>, Partial<PoseRecord>]>([
    ["sleeping", { mood: "sleeping" }, { blink: 1, elbowL: 0.55, armRaiseR: -0.1 }],
    ["thinking", { mood: "thinking" }, { elbowR: 2.1, eyeY: -0.6, brows: -0.3 }],
    ["surprised", { mood: "surprised" }, { brows: 1, jaw: 0.45, elbowL: 1.2 }],
    ["stretching", { mood: "stretching" }, { armRaiseL: 2.6, armRaiseR: 2.6, elbowR: 0.2 }],
    ["waking at the start", { mood: "waking", phase: 0 }, { armRaiseL: 0, blink: 1 }],
    ["waking half-way", { mood: "waking", phase: 0.5 }, { armRaiseL: 2.6 }],
    ["happy with emotion", { mood: "happy", emotion: { valence: 1, arousal: 0, tilt: 1 } }, { smile: 1, brows: 0.8 }],
    ["sleeping ignores face emotion", { mood: "sleeping", emotion: { valence: -1, arousal: 1, tilt: 1 } }, { smile: 0, brows: 0 }],
  ])("sets the arms and face for %s", (_name, over, expected) => {
    const p = pose({ t: 0.5, ...over });
    for (const [channel, value] of Object.entries(expected)) expect(p[channel as keyof PoseRecord]).toBeCloseTo(value, 10);
  });

  it("opens the jaw with speech while talking", () => {
    const t = Math.PI / 26; // |sin 13T| = 1
    expect(pose({ mood: "talking", speech: 1, t }).jaw).toBeCloseTo(1, 10);
    expect(pose({ mood: "talking", speech: 0, t }).jaw).toBe(0);
  });

  it("slides a seated, turned figure sideways", () => {
    const p = pose({ mood: "sitting", walkDir: 1, t: 0 });
    expect(p.rotY).toBeCloseTo(-0.7, 10);
    expect(p.posX).toBeCloseTo(-0.17 * Math.sin(-0.7), 10);
    expect(pose({ mood: "talking" }).posX).toBeCloseTo(0, 1);
  });

  it("faces the walking direction", () => {
    expect(pose({ mood: "walking", walkDir: -3 }).rotY).toBeCloseTo(-0.95, 10);
    expect(pose({ mood: "walking" }).rotY).toBeCloseTo(0.95, 10);
  });
});

describe("blendPose", () => {
  const target = { ...NEUTRAL_POSE, headYaw: 1, scaleY: 3 };
  it.each([
    [0.18, 0.18, 0.5],
    [0.06, 0.06, 0.5],
    [0.36, 0.18, 0.75],
    [0, 0.18, 0],
  ])("with dt %s and half-life %s moves the share %s", (dt, halfLife, share) => {
    const p = blendPose(NEUTRAL_POSE, target, dt, halfLife);
    expect(p.headYaw).toBeCloseTo(share, 10);
    expect(p.scaleY).toBeCloseTo(1 + 2 * share, 10);
    expect(p).not.toBe(NEUTRAL_POSE);
  });

  it("copies channels that the target lacks and writes into a given record", () => {
    const current = { ...NEUTRAL_POSE, jaw: 0.4 };
    const out = { ...NEUTRAL_POSE };
    const p = blendPose(current, { headYaw: 1 }, 0.18, 0.18, out);
    expect(p).toBe(out);
    expect(p.jaw).toBe(0.4);
    expect(p.headYaw).toBeCloseTo(0.5, 10);
  });
});

describe("frameRateFor", () => {
  it.each([
    ["battery", "sleeping", 8],
    ["battery", "idle", 15],
    ["battery", "talking", 20],
    ["balanced", "sleeping", 12],
    ["balanced", "idle", 24],
    ["balanced", "walking", 30],
    ["quality", "sleeping", 20],
    ["quality", "idle", 40],
    ["quality", "happy", 60],
    ["turbo", "idle", 24],
    ["toString", "thinking", 30],
  ])("%s and %s give %s", (performance, mood, fps) => {
    expect(frameRateFor(performance, mood)).toBe(fps);
  });
});
