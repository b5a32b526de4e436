import {
  Bone,
  BoxGeometry,
  Float32BufferAttribute,
  Group,
  Mesh,
  MeshBasicMaterial,
  OrthographicCamera,
  Skeleton,
  SkinnedMesh,
  Uint16BufferAttribute,
} from "three";
import { describe, expect, it } from "vitest";
import { chooseSamples, MotionGauge } from "./motion-gauge";
import { installVirtualRig } from "./virtual-rig";

// A camera that shows the square -1..1 on a 200 x 200 buffer: 100 pixels a unit.
function camera() {
  const c = new OrthographicCamera(-1, 1, 1, -1, 0.1, 10);
  c.position.set(0, 0, 5);
  return c;
}

/** An upright bar one unit tall, its upper half carried by a second bone at y = 0.5. */
function arm() {
  const geometry = new BoxGeometry(0.1, 1, 0.1, 1, 8, 1).translate(0, 0.5, 0);
  const position = geometry.getAttribute("position");
  const index: number[] = [];
  const weight: number[] = [];
  for (let i = 0; i < position.count; i++) {
    index.push(position.getY(i) > 0.5 ? 1 : 0, 0, 0, 0);
    weight.push(1, 0, 0, 0);
  }
  geometry.setAttribute("skinIndex", new Uint16BufferAttribute(index, 4));
  geometry.setAttribute("skinWeight", new Float32BufferAttribute(weight, 4));
  const root = new Bone();
  const elbow = new Bone();
  elbow.position.y = 0.5;
  root.add(elbow);
  const mesh = new SkinnedMesh(geometry, new MeshBasicMaterial());
  mesh.add(root);
  mesh.bind(new Skeleton([root, elbow]));
  const model = new Group();
  model.add(mesh);
  const pivot = new Group();
  pivot.add(model);
  pivot.updateMatrixWorld(true);
  return { pivot, model, elbow };
}

describe("MotionGauge", () => {
  it("counts the fastest vertex: the bar's tip, half a unit from the turning joint", () => {
    const { pivot, model, elbow } = arm();
    const gauge = new MotionGauge(model);
    const view = camera();
    gauge.measure(view, 200, 200);
    expect(gauge.moved()).toBe(Infinity);
    gauge.markDrawn();
    // 0.004 rad at 0.5 units (plus the half width of the bar) is about 0.2 pixels.
    elbow.rotation.z = 0.004;
    pivot.updateMatrixWorld(true);
    gauge.measure(view, 200, 200);
    expect(gauge.moved()).toBeGreaterThan(0.18);
    expect(gauge.moved()).toBeLessThan(0.25);
    elbow.rotation.z = 0.05;
    pivot.updateMatrixWorld(true);
    gauge.measure(view, 200, 200);
    expect(gauge.moved()).toBeCloseTo(Math.hypot(0.5, 0.05) * 0.05 * 100, 0);
    gauge.markDrawn();
    gauge.measure(view, 200, 200);
    expect(gauge.moved()).toBe(0);
    gauge.forget();
    expect(gauge.moved()).toBe(Infinity);
  });

  it("tells when the figure, at its speed so far, will have moved a pixel", () => {
    const { pivot, model } = arm();
    const gauge = new MotionGauge(model);
    const view = camera();
    const at = (ms: number, x: number) => {
      pivot.position.x = x;
      pivot.updateMatrixWorld(true);
      gauge.measure(view, 200, 200, ms);
    };
    at(0, 0);
    expect(gauge.msUntil(1)).toBe(0);
    gauge.markDrawn();
    // Standing still: no movement to wait for.
    at(100, 0);
    expect(gauge.msUntil(1)).toBe(Infinity);
    // A quarter pixel in the 200 ms since the frame: three quarters more take 600 ms.
    at(200, 0.0025);
    expect(gauge.msUntil(1)).toBeCloseTo(600, 2);
    at(300, 0.012);
    expect(gauge.msUntil(1)).toBe(0);
    gauge.markDrawn();
    // Straight after a frame, the speed of the stretch before it: 1.2 pixels in 300 ms.
    expect(gauge.msUntil(1)).toBeCloseTo(250, 2);
  });

  it("follows the placement of the whole figure", () => {
    const { pivot, model } = arm();
    const gauge = new MotionGauge(model);
    const view = camera();
    gauge.measure(view, 200, 200);
    gauge.markDrawn();
    pivot.position.x = 0.03;
    pivot.updateMatrixWorld(true);
    gauge.measure(view, 200, 200);
    expect(gauge.moved()).toBeCloseTo(3, 5);
  });

  it("bounds the virtual rig's turns, made in the shader, by a whole figure's height", () => {
    const model = new Group();
    model.add(new Mesh(new BoxGeometry(0.3, 1, 0.2).translate(0, 0.5, 0), new MeshBasicMaterial()));
    const pivot = new Group();
    pivot.add(model);
    pivot.updateMatrixWorld(true);
    const rig = installVirtualRig(model);
    const gauge = new MotionGauge(model, rig);
    const view = camera();
    gauge.measure(view, 200, 200);
    gauge.markDrawn();
    rig.kHeadRot.value.set(0.01, -0.01, 0);
    gauge.measure(view, 200, 200);
    expect(gauge.moved()).toBeCloseTo(0.02 * 100, 5);
  });

  it("samples the outline and the farthest vertex of every bone", () => {
    const { model } = arm();
    const mesh = model.children[0] as SkinnedMesh;
    const position = mesh.geometry.getAttribute("position");
    const samples = chooseSamples(model, 4);
    const heights = samples.map((s) => position.getY(s.index));
    expect(Math.max(...heights)).toBeCloseTo(1, 6);
    expect(Math.min(...heights)).toBeCloseTo(0, 6);
    // The root bone's farthest vertex sits just below the elbow.
    expect(heights.some((y) => y > 0.4 && y <= 0.5)).toBe(true);
  });
});
