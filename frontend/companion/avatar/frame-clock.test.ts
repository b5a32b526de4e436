import { describe, expect, it } from "vitest";
import { ManualClock } from "./frame-clock";

describe("ManualClock", () => {
  it("runs what falls due in order of time, then of setting, each at its own time", () => {
    const clock = new ManualClock(100);
    const seen: string[] = [];
    clock.setTimeout(() => seen.push(`b@${clock.now()}`), 20);
    clock.setTimeout(() => seen.push(`a@${clock.now()}`), 10);
    clock.setTimeout(() => seen.push(`c@${clock.now()}`), 20);
    clock.requestAnimationFrame((t) => seen.push(`frame@${t}`));
    clock.setTimeout(() => seen.push("late"), 31);
    clock.advance(30);
    expect(seen).toEqual(["frame@100", "a@110", "b@120", "c@120"]);
    expect(clock.now()).toBe(130);
    clock.advance(1);
    expect(seen.at(-1)).toBe("late");
  });

  it("runs timers set by a timer inside the same step, and none that were cleared", () => {
    const clock = new ManualClock();
    const seen: number[] = [];
    const loop = () => {
      seen.push(clock.now());
      clock.setTimeout(loop, 40);
    };
    clock.setTimeout(loop, 40);
    const dropped = clock.setTimeout(() => seen.push(-1), 50);
    const frame = clock.requestAnimationFrame(() => seen.push(-2));
    clock.clearTimeout(dropped);
    clock.cancelAnimationFrame(frame);
    clock.advance(200);
    expect(seen).toEqual([40, 80, 120, 160, 200]);
  });
});
