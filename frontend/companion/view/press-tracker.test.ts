import { expect, it, vi } from "vitest";
import { PressTracker } from "./press-tracker";

it.each([
  ["no movement", [], "click"],
  ["4 px is still a click", [[4, 0]], "click"],
  ["a wobble within 4 px", [[2, 2], [3, -2]], "click"],
  ["more than 4 px drags", [[3, 3]], "drag"],
  ["a long drag starts one window drag", [[10, 0], [40, 5], [80, 9]], "drag"],
] as const)("%s", (_name, moves, outcome) => {
  const drag = vi.fn();
  const click = vi.fn();
  const tracker = new PressTracker({ drag, click });
  tracker.down(100, 100, 0);
  for (const [dx, dy] of moves) tracker.move(100 + dx, 100 + dy);
  tracker.up();
  expect(drag).toHaveBeenCalledTimes(outcome === "drag" ? 1 : 0);
  // The grip is where the button went down, not where the threshold was passed.
  if (outcome === "drag") expect(drag).toHaveBeenCalledWith({ x: 100, y: 100 });
  expect(click).toHaveBeenCalledTimes(outcome === "click" ? 1 : 0);
});

it("ignores other buttons and moves without a press", () => {
  const drag = vi.fn();
  const click = vi.fn();
  const tracker = new PressTracker({ drag, click });
  tracker.move(50, 50);
  tracker.down(0, 0, 2);
  tracker.move(20, 20);
  tracker.up();
  expect(drag).not.toHaveBeenCalled();
  expect(click).not.toHaveBeenCalled();
});
