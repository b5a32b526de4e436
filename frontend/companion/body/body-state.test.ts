import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BodyStateService, createBodyCommandHandler, standWhenWalking } from "./body-state";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("carrying out body commands", () => {
  it("a second move replaces the first and is held for its own time from when it was asked", () => {
    const body = new BodyStateService();
    const run = createBodyCommandHandler({ body });
    run("dance");
    vi.advanceTimersByTime(1000);
    run("jump");
    expect(body.get().move).toBe("jumping");
    vi.advanceTimersByTime(2499);
    expect(body.get().move).toBe("jumping");
    vi.advanceTimersByTime(1);
    expect(body.get().move).toBeNull();
    // The cancelled dance timer never clears a later move.
    run("wave");
    vi.advanceTimersByTime(6000);
    expect(body.get()).toEqual({ seated: false, move: null });
  });

  it("sit and stand set the seat and clear the move; a move stands up", () => {
    const body = new BodyStateService();
    const seen: unknown[] = [];
    body.subscribe((state) => seen.push(state));
    const run = createBodyCommandHandler({ body });
    run("stretch");
    run("sit");
    expect(body.get()).toEqual({ seated: true, move: null });
    run("turn");
    expect(body.get()).toEqual({ seated: false, move: "turning" });
    run("stand");
    expect(body.get()).toEqual({ seated: false, move: null });
    expect(seen).toHaveLength(4);
  });

  it("sleep and wake go to the sleep controller when there is one, else the roamer; the body is untouched", () => {
    const body = new BodyStateService();
    const roamer = { sleepNow: vi.fn(), wakeUp: vi.fn() };
    const sleep = { sleep: vi.fn(async () => true), wake: vi.fn(async () => true) };
    let hasSleep = false;
    const run = createBodyCommandHandler({ body, roamer: () => roamer, sleep: () => (hasSleep ? sleep : null) });
    run("sit");
    run("sleep");
    run("wake");
    expect(roamer.sleepNow).toHaveBeenCalledOnce();
    expect(roamer.wakeUp).toHaveBeenCalledOnce();
    hasSleep = true;
    run("sleep");
    run("wake");
    expect(sleep.sleep).toHaveBeenCalledWith("voice_command");
    expect(sleep.wake).toHaveBeenCalledWith("voice_command", { greet: false });
    expect(body.get().seated).toBe(true);
  });

  it("walking or waking stands a seated companion up", () => {
    const body = new BodyStateService();
    let roam: (state: string, direction: number) => void = () => undefined;
    standWhenWalking(body, (listener) => {
      roam = listener;
      return () => undefined;
    });
    body.change({ seated: true });
    roam("idle", 1);
    expect(body.get().seated).toBe(true);
    roam("waking", 1);
    expect(body.get().seated).toBe(false);
  });
});
