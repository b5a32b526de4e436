// The stage's frame loop around loading, with the renderer and the loader stood in for.
import { BoxGeometry, Group, Mesh, MeshStandardMaterial } from "three";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const renders = { count: 0 };
vi.mock("three", async (original) => {
  const three = await original<typeof import("three")>();
  class FakeRenderer {
    setPixelRatio() {}
    setClearColor() {}
    setSize() {}
    render() {
      renders.count++;
    }
    compileAsync() {
      return Promise.resolve();
    }
    getContext() {
      return { isContextLost: () => false };
    }
    dispose() {}
    forceContextLoss() {}
  }
  return { ...three, WebGLRenderer: FakeRenderer };
});
vi.mock("three/examples/jsm/loaders/GLTFLoader.js", () => ({
  GLTFLoader: class {
    setMeshoptDecoder() {}
    async loadAsync() {
      const scene = new Group();
      scene.add(new Mesh(new BoxGeometry(0.3, 1, 0.2).translate(0, 0.5, 0), new MeshStandardMaterial()));
      return { scene, animations: [] };
    }
  },
}));
vi.mock("three/examples/jsm/libs/meshopt_decoder.module.js", () => ({ MeshoptDecoder: {} }));

const { AvatarStage } = await import("./stage");
const { ManualClock } = await import("./frame-clock");
const { frameRateFor } = await import("./pose-record");

beforeEach(() => {
  vi.useFakeTimers();
  renders.count = 0;
});
afterEach(() => vi.useRealTimers());

describe("AvatarStage frames", () => {
  it("with animation off, an unchanged gaze draws nothing; a changed one draws once", async () => {
    const stage = new AvatarStage({ canvas: document.createElement("canvas"), animation: "off", trackDocumentVisibility: false });
    await stage.load();
    await vi.advanceTimersByTimeAsync(1000);
    const before = stage.framesRendered;
    for (let i = 0; i < 8; i++) {
      stage.setLook(0.2, -0.1);
      await vi.advanceTimersByTimeAsync(125);
    }
    expect(stage.framesRendered - before).toBe(1);
    stage.setLook(0.3, -0.1);
    await vi.advanceTimersByTimeAsync(125);
    expect(stage.framesRendered - before).toBe(2);
    stage.dispose();
  });

  it.each([
    ["balanced", "idle"],
    ["battery", "idle"],
    ["balanced", "sleeping"],
  ] as const)("on its own clock the loop computes exactly the table's frames (%s, %s), on none of the page's timers", async (level, state) => {
    const clock = new ManualClock();
    const stage = new AvatarStage({ canvas: document.createElement("canvas"), performance: level, clock, trackDocumentVisibility: false });
    await stage.load();
    stage.anim.setBase(state, { fade: 0 });
    clock.advance(1000);
    const before = stage.framesRendered;
    clock.advance(10_000);
    expect(stage.framesRendered - before).toBe(frameRateFor(level, state) * 10);
    expect(vi.getTimerCount()).toBe(0);
    stage.dispose();
  });

  it("an error after the model is set drops the model, so no frames are scheduled afterwards", async () => {
    const statuses: string[] = [];
    const stage = new AvatarStage({
      canvas: document.createElement("canvas"),
      trackDocumentVisibility: false,
      onStatus: (status) => {
        statuses.push(status.state);
        if (status.state === "ready") throw new Error("the view went away");
      },
    });
    await stage.load();
    expect(statuses.at(-1)).toBe("error");
    expect(stage.model).toBeNull();
    stage.kick();
    stage.schedule();
    expect(vi.getTimerCount()).toBe(0);
    const frames = stage.framesRendered;
    await vi.advanceTimersByTimeAsync(2000);
    expect(stage.framesRendered).toBe(frames);
  });

  // Motion pacing draws a frame once the figure has moved a pixel of the
  // drawing buffer, never more often than the level's rate.
  it.each([
    ["a large view, where the idle figure moves pixels every tick, draws every tick", 4000, "all"],
    ["a one-pixel view, where it never moves a whole pixel, draws only its first frame", 1, "none"],
  ])("with motion pacing, %s", async (_name, size, drawn) => {
    const canvas = document.createElement("canvas");
    canvas.width = size;
    canvas.height = size;
    const stage = new AvatarStage({ canvas, motionPacing: true, trackDocumentVisibility: false });
    await stage.load();
    const rendered = stage.framesRendered;
    await vi.advanceTimersByTimeAsync(2000);
    const ticks = stage.framesRendered - rendered + stage.framesSkipped;
    const rate = frameRateFor("balanced", stage.mood);
    expect(ticks).toBeLessThanOrEqual(rate * 2 + 1);
    if (drawn === "all") {
      expect(ticks).toBeGreaterThan(rate * 2 * 0.8);
      expect(stage.framesSkipped).toBe(0);
    } else {
      expect(stage.framesRendered - rendered).toBe(0);
      // Standing still, the loop looks in only every few periods.
      expect(ticks).toBeLessThanOrEqual((rate * 2) / 3 + 1);
    }
    stage.pause();
    stage.resume();
    await vi.advanceTimersByTimeAsync(200);
    // After a hidden spell the first frame is drawn, moved or not.
    expect(stage.framesRendered - rendered).toBeGreaterThan(0);
    stage.dispose();
  });

  it("by default paces by motion and draws without multisampling only where the renderer is software", async () => {
    const made: { antialias?: boolean }[] = [];
    const three = await import("three");
    const spy = vi.spyOn(three, "WebGLRenderer");
    for (const software of [true, false]) {
      const stage = new AvatarStage({
        canvas: document.createElement("canvas"),
        trackDocumentVisibility: false,
        renderer: async () => ({ name: software ? "llvmpipe (LLVM 15.0.6, 256 bits)" : "AMD Radeon RX 6600", software }),
      });
      await stage.load();
      made.push({ antialias: (spy.mock.calls.at(-1)?.[0] as { antialias?: boolean }).antialias });
      expect(stage.motionPacing).toBe(software);
      stage.dispose();
    }
    expect(made).toEqual([{ antialias: false }, { antialias: true }]);
  });
});
