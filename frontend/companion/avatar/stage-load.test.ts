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
});
