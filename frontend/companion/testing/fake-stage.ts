import { vi } from "vitest";
import type { AvatarStageLike, StageOptions } from "../view/stage-types";

export function createFakeStage(options?: StageOptions) {
  const anim = { setBase: vi.fn(), play: vi.fn((_state: string, _options?: object) => "started" as const), interrupt: vi.fn() };
  const stage = {
    anim,
    framesRendered: 0,
    options,
    load: vi.fn(async () => options?.onStatus({ state: "ready", triangles: 10 })),
    setSpeech: vi.fn(),
    setWalkDir: vi.fn(),
    setEmotion: vi.fn(),
    setLook: vi.fn(),
    setAnimation: vi.fn(),
    setPerformance: vi.fn(),
    pause: vi.fn(),
    resume: vi.fn(),
    dispose: vi.fn(),
    kick: vi.fn(),
    renderListeners: new Set<(canvas: HTMLCanvasElement) => void>(),
    onRendered(listener: (canvas: HTMLCanvasElement) => void) {
      stage.renderListeners.add(listener);
      return () => void stage.renderListeners.delete(listener);
    },
  };
  return stage satisfies AvatarStageLike;
}
