import { describe, expect, it, vi } from "vitest";
import { AnimationDirector, type AnimationSnapshot, type FrameInput } from "./director";
import { generatePose } from "./pose";

const input: FrameInput = { t: 1, speech: 0, lookX: 0, lookY: 0, intensity: 1 };

/** Advances the director's own clock in frame steps: the clock moves only in update(). */
function run(d: AnimationDirector, seconds: number, step = 1 / 30) {
  let pose = d.update(0, input);
  for (let t = 0; t < seconds - 1e-9; t += step) pose = d.update(Math.min(step, seconds - t), input);
  return pose;
}

function director(clips: string[] = []) {
  const missing = vi.fn();
  const d = new AnimationDirector(missing);
  d.setAvailableClips(clips);
  const seen: AnimationSnapshot[] = [];
  d.subscribe((s) => seen.push(s));
  return { d, missing, seen };
}

describe("AnimationDirector priorities and queue", () => {
  it("rejects a gesture while speaking, or queues it until the base returns to idle", () => {
    const { d } = director();
    d.setBase("speaking");
    expect(d.play("happy")).toBe("rejected");
    expect(d.play("happy", { queue: true })).toBe("queued");
    run(d, 3);
    expect(d.state).toBe("speaking");
    d.setBase("idle");
    run(d, 0.1);
    expect(d.state).toBe("happy");
  });

  it("lets a queued gesture expire after 8 s", () => {
    const { d } = director();
    d.setBase("thinking");
    d.play("curious", { queue: true });
    run(d, 8.1);
    d.setBase("idle");
    run(d, 0.1);
    expect(d.state).toBe("idle");
    expect(d.snapshot.queued).toEqual([]);
  });

  it("rejects anything weaker than control while asleep, and follows waking with a queued greeting", () => {
    const { d } = director();
    d.setBase("sleeping");
    expect(d.play("happy", { queue: true })).toBe("rejected");
    expect(d.play("greeting", { queue: true })).toBe("rejected");
    expect(d.play("waking")).toBe("started");
    d.setBase("idle");
    expect(d.state).toBe("waking");
    expect(d.play("greeting", { queue: true })).toBe("queued");
    run(d, 2.25);
    expect(d.state).toBe("greeting");
    expect(d.snapshot.queued).toEqual([]);
  });

  it("holds at most two queued gestures", () => {
    const { d } = director();
    d.setBase("explaining");
    expect(["happy", "curious", "confused"].map((s) => d.play(s as "happy", { queue: true }))).toEqual([
      "queued",
      "queued",
      "rejected",
    ]);
  });

  it("drops the gesture and the queue when a stronger base arrives", () => {
    const { d } = director();
    expect(d.play("happy")).toBe("started");
    d.play("dancing", { queue: true });
    d.setBase("sleeping");
    expect(d.snapshot).toMatchObject({ state: "sleeping", oneShot: null, queued: [] });
  });

  it("rejects the running gesture and replaces it with one of equal priority", () => {
    const { d } = director();
    d.play("happy");
    expect(d.play("happy")).toBe("rejected");
    expect(d.play("curious")).toBe("started");
    expect(d.state).toBe("curious");
  });

  it("ends a gesture after its duration and interrupts at once", () => {
    const { d } = director();
    d.play("surprised");
    run(d, 1.3);
    expect(d.state).toBe("surprised");
    run(d, 0.2);
    expect(d.state).toBe("idle");
    d.setBase("speaking");
    d.play("happy", { queue: true });
    d.interrupt();
    expect(d.snapshot).toMatchObject({ state: "interrupted", queued: [] });
    run(d, 0.7);
    expect(d.state).toBe("speaking");
  });

  it("stopAll clears everything back to idle", () => {
    const { d } = director();
    d.setBase("listening");
    d.play("greeting");
    d.stopAll();
    expect(d.snapshot).toMatchObject({ state: "idle", base: "idle", oneShot: null, queued: [], from: "greeting" });
  });
});

describe("AnimationDirector fades", () => {
  it("cross-fades with the pair's fade time and reaches the target", () => {
    const { d, seen } = director();
    run(d, 1);
    d.setBase("listening");
    expect(seen.at(-1)).toMatchObject({ state: "listening", from: "idle", transition: 0 });
    expect(d.fade?.duration).toBeCloseTo(0.3, 9);
    run(d, 0.15);
    expect(d.snapshot.transition).toBeCloseTo(0.5, 1);
    run(d, 0.2);
    expect(d.fade).toBeNull();
    expect(seen.at(-1)?.transition).toBe(1);
  });

  it("continues a change in the middle of a fade from the half-blended pose", () => {
    const { d } = director();
    run(d, 1);
    d.setBase("thinking");
    const half = run(d, 0.15);
    d.setBase("speaking");
    expect(d.fade?.from).toEqual(half);
    const next = d.update(0, input);
    expect(next.elbowR).toBeCloseTo(half.elbowR, 9);
  });

  it("slows a fade so that the arms travel at most 3.5 rad/s", () => {
    const { d } = director();
    run(d, 1);
    d.play("stretching");
    expect(d.fade!.duration).toBeGreaterThanOrEqual(2.6 / 3.5 - 1e-9);
    expect(d.fade!.duration).toBeGreaterThan(0.5);
  });

  it("keeps a fade of exactly 0 as given", () => {
    const { d } = director();
    run(d, 1);
    d.play("stretching", { fade: 0 });
    const pose = d.update(0.01, input);
    expect(pose.armRaiseL).toBeCloseTo(2.6, 9);
  });

  it("holds the finished gesture's end pose while fading out of it", () => {
    const { d } = director();
    d.play("greeting", { duration: 1 });
    run(d, 1.01);
    expect(d.fade?.from).toMatchObject({ state: "greeting" });
    const from = d.fade!.from as { action: { duration: number } | null };
    expect(from.action?.duration).toBe(1);
  });

  it("advances the clock by at most 0.25 s per step", () => {
    const { d } = director();
    d.update(2, input);
    expect(d.now).toBe(0.25);
    d.update(-1, input);
    expect(d.now).toBe(0.25);
  });

  it("returns the pose generator's pose for the state when no fade runs", () => {
    const { d } = director();
    run(d, 1);
    d.setBase("speaking", { fade: 0 });
    const pose = d.update(0.1, { ...input, speech: 0.7 });
    expect(pose).toEqual(generatePose({ ...input, speech: 0.7, mood: "talking" }));
  });
});

describe("AnimationDirector clips", () => {
  it("names the first clip the model has, in order of preference", () => {
    const { d, seen } = director(["talk", "speaking", "wave"]);
    d.setBase("speaking");
    expect(seen.at(-1)).toMatchObject({ clip: "speaking", procedural: false });
    d.play("greeting");
    expect(seen.at(-1)).toMatchObject({ clip: "wave", oneShot: "greeting" });
  });

  it("reports a state without clips once, however often it is entered", () => {
    const { d, missing, seen } = director([]);
    for (let i = 0; i < 3; i++) {
      d.setBase("thinking");
      d.setBase("idle");
    }
    expect(missing.mock.calls.map((c) => c[0])).toEqual(["idle", "thinking"]);
    expect(seen.at(-1)?.procedural).toBe(true);
  });

  it("reports nothing missing before the model's clips are known", () => {
    const missing = vi.fn();
    const d = new AnimationDirector(missing);
    d.subscribe(() => {});
    expect(missing).not.toHaveBeenCalled();
    d.setAvailableClips(["idle"]);
    d.setBase("listening");
    expect(missing.mock.calls).toEqual([["listening"]]);
  });
});
