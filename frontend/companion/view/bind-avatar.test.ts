import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BodyStateService } from "../body";
import { ChatController } from "../chat/controller";
import { createFakeHost, FakeEngine, FakeSpeech } from "../testing/fakes";
import { createFakeStage } from "../testing/fake-stage";
import { quietServices } from "../testing/fake-services";
import { bindAvatar, VISIBILITY_EVENT } from "./bind-avatar";

function setup() {
  const host = createFakeHost((s) => {
    s.voice.ttsEnabled = false;
    s.companion.followCursor = false;
  });
  const controller = new ChatController(host, null, new FakeSpeech(), { engine: new FakeEngine() });
  const body = new BodyStateService();
  const roamListeners = new Set<(state: string, direction: number) => void>();
  const roam = {
    roamer: { state: "home", grabbed: () => undefined },
    subscribe: (listener: (state: string, direction: number) => void) => {
      roamListeners.add(listener);
      return () => void roamListeners.delete(listener);
    },
  };
  const stage = createFakeStage();
  const services = { ...quietServices(), host, controller, roam, body };
  const undo = bindAvatar(stage.anim, stage, services);
  const roamTo = (state: string, direction: number) => roamListeners.forEach((l) => l(state, direction));
  return { host, controller, body, stage, undo, roamTo };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("bindAvatar", () => {
  it("follows the base state and walking direction", () => {
    const { controller, body, stage, roamTo } = setup();
    expect(stage.anim.setBase).toHaveBeenLastCalledWith("idle");
    controller.set({ busy: true });
    expect(stage.anim.setBase).toHaveBeenLastCalledWith("thinking");
    body.change({ seated: true });
    expect(stage.anim.setBase).toHaveBeenLastCalledWith("sitting");
    roamTo("walking", -1);
    expect(stage.setWalkDir).toHaveBeenLastCalledWith(-1);
    expect(stage.anim.setBase).toHaveBeenLastCalledWith("walking");
  });

  it("plays a body move at the conversation level and the gestures of moods", () => {
    const { controller, body, stage } = setup();
    body.startMove("dance");
    expect(stage.anim.play).toHaveBeenCalledWith("dancing", { priority: 4 });
    controller.set({ mood: "noticed" });
    expect(stage.anim.play).toHaveBeenCalledWith("greeting");
    controller.set({ activity: "Opening your browser…" });
    expect(stage.anim.play).toHaveBeenCalledWith("pointing", { queue: true });
  });

  it("a strong new feeling plays once; it plays again only after fading out", () => {
    const { controller, stage } = setup();
    const celebrations = () => stage.anim.play.mock.calls.filter(([name]) => name === "celebrating").length;
    controller.emotion.feel("excited", { confidence: 0.9, intensity: 0.9 });
    controller.emotion.feel("excited", { confidence: 0.9, intensity: 0.9 });
    vi.advanceTimersByTime(1000);
    expect(celebrations()).toBe(1);
    vi.advanceTimersByTime(100_000);
    controller.emotion.feel("excited", { confidence: 0.9, intensity: 0.9 });
    expect(celebrations()).toBe(2);
    controller.emotion.feel("joy", { confidence: 0.95, intensity: 0.3 });
    expect(stage.anim.play).not.toHaveBeenCalledWith("happy", { queue: true });
    expect(stage.setEmotion).toHaveBeenCalled();
  });

  it("samples the speech level only while speaking, falling smoothly", () => {
    const { controller, stage } = setup();
    controller.set({ speaking: true });
    controller.setSpeech(1);
    vi.advanceTimersByTime(50);
    controller.setSpeech(0);
    vi.advanceTimersByTime(50);
    expect(stage.setSpeech.mock.calls.map(([v]) => v)).toEqual([1, 0.8]);
    controller.set({ speaking: false });
    expect(stage.setSpeech).toHaveBeenLastCalledWith(0);
    vi.advanceTimersByTime(500);
    expect(stage.setSpeech).toHaveBeenCalledTimes(3);
  });

  it("plays the interruption after the controller's other listeners, and leaves them when undone", async () => {
    const { controller } = setup();
    const order: string[] = [];
    const own = vi.fn(() => order.push("own"));
    controller.on("interrupt", own);
    const stage = createFakeStage();
    stage.anim.interrupt.mockImplementation(() => order.push("avatar"));
    const undo = bindAvatar(stage.anim, stage, setupServices(controller));
    const interruptSpeech = async () => {
      controller.set({ speaking: true });
      await controller.interrupt();
    };
    await interruptSpeech();
    expect(order).toEqual(["own", "avatar"]);
    undo();
    await interruptSpeech();
    expect(own).toHaveBeenCalledTimes(2);
    expect(stage.anim.interrupt).toHaveBeenCalledOnce();
  });

  it("pauses and resumes with the window's visibility", async () => {
    const { host, stage } = setup();
    await vi.advanceTimersByTimeAsync(0);
    host.deliver(VISIBILITY_EVENT, false);
    host.deliver(VISIBILITY_EVENT, true);
    expect(stage.pause).toHaveBeenCalledOnce();
    expect(stage.resume).toHaveBeenCalledOnce();
  });
});

describe("following the pointer", () => {
  function follow() {
    const host = createFakeHost((s) => {
      s.voice.ttsEnabled = false;
      s.companion.followCursor = true;
    });
    let cursor = { x: 0, y: 0 };
    let position = { x: 100, y: 100 };
    let onMoved: ((at: { x: number; y: number }) => void) | null = null;
    const cursorCalls = vi.fn(async () => cursor);
    const positionCalls = vi.fn(async () => position);
    host.window.cursor = cursorCalls;
    host.window.getPosition = positionCalls;
    host.window.onMoved = async (handler) => {
      onMoved = handler;
      return () => void (onMoved = null);
    };
    const controller = new ChatController(host, null, new FakeSpeech(), { engine: new FakeEngine() });
    const stage = createFakeStage();
    const undo = bindAvatar(stage.anim, stage, setupServices(controller));
    const look = () => stage.setLook.mock.lastCall;
    return {
      stage,
      undo,
      look,
      cursorCalls,
      positionCalls,
      pointTo: (x: number, y: number) => void (cursor = { x, y }),
      moveWindow: (x: number, y: number) => {
        position = { x, y };
        onMoved?.(position);
      },
      tick: () => vi.advanceTimersByTimeAsync(125),
    };
  }

  it("asks only for the pointer while neither it nor her window moves, and keeps her look on it", async () => {
    const { stage, look, cursorCalls, positionCalls, tick } = follow();
    await tick();
    const first = look();
    expect(first).toBeDefined();
    for (let i = 0; i < 8; i++) await tick();
    expect(cursorCalls).toHaveBeenCalledTimes(9);
    expect(positionCalls).toHaveBeenCalledTimes(1);
    // The pointer over her or leaving her view looks elsewhere; the next tick looks at the pointer again.
    stage.setLook(0, 0);
    await tick();
    expect(look()).toEqual(first);
  });

  it("reads her window's place again when the pointer moves or the window reports a move", async () => {
    const { look, positionCalls, pointTo, moveWindow, tick } = follow();
    await tick();
    const first = look();
    pointTo(2000, 900);
    await tick();
    expect(positionCalls).toHaveBeenCalledTimes(2);
    const second = look();
    expect(second).not.toEqual(first);
    moveWindow(1400, 600);
    await tick();
    expect(positionCalls).toHaveBeenCalledTimes(3);
    expect(look()).not.toEqual(second);
    await tick();
    expect(positionCalls).toHaveBeenCalledTimes(3);
  });

  it("asks in full again after a query failed", async () => {
    const { look, cursorCalls, positionCalls, tick } = follow();
    await tick();
    positionCalls.mockRejectedValueOnce(new Error("gone"));
    cursorCalls.mockResolvedValueOnce({ x: 5, y: 5 });
    await tick();
    const before = positionCalls.mock.calls.length;
    await tick();
    expect(positionCalls).toHaveBeenCalledTimes(before + 1);
    expect(look()).toBeDefined();
  });

  it("stops asking once undone", async () => {
    const { undo, cursorCalls, tick } = follow();
    await tick();
    undo();
    await tick();
    await tick();
    expect(cursorCalls).toHaveBeenCalledTimes(1);
  });
});

function setupServices(controller: ChatController) {
  return { ...quietServices(), host: controller.host, controller, body: new BodyStateService() };
}
