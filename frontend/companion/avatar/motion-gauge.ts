import { Matrix4, Vector3, type Camera, type Mesh, type Object3D, type SkinnedMesh } from "three";
import type { VirtualRigUniforms } from "./virtual-rig";

interface Sample {
  mesh: Mesh;
  index: number;
}

const MAX_SAMPLES = 240;

function isMesh(o: Object3D): o is Mesh {
  return (o as Mesh).isMesh === true;
}

function isSkinned(mesh: Mesh): mesh is SkinnedMesh {
  return (mesh as SkinnedMesh).isSkinnedMesh === true;
}

/**
 * The vertices whose movement stands for the figure's: each axis's extremes
 * (the outline), for every bone the vertex it carries farthest from its joint
 * (the fastest one when that bone turns), and an even spread over the rest.
 */
export function chooseSamples(model: Object3D, max = MAX_SAMPLES): Sample[] {
  const meshes: Mesh[] = [];
  model.traverse((o) => {
    if (isMesh(o) && o.geometry.getAttribute("position")) meshes.push(o);
  });
  const total = meshes.reduce((sum, mesh) => sum + mesh.geometry.getAttribute("position").count, 0);
  const chosen: Sample[] = [];
  const v = new Vector3();
  for (const mesh of meshes) {
    const position = mesh.geometry.getAttribute("position");
    const picked = new Set<number>();
    const extremes = [0, 0, 0, 0, 0, 0];
    for (let i = 0; i < position.count; i++) {
      for (let axis = 0; axis < 3; axis++) {
        const value = position.getComponent(i, axis);
        if (value < position.getComponent(extremes[axis * 2], axis)) extremes[axis * 2] = i;
        if (value > position.getComponent(extremes[axis * 2 + 1], axis)) extremes[axis * 2 + 1] = i;
      }
    }
    extremes.forEach((i) => picked.add(i));
    if (isSkinned(mesh)) for (const i of farthestPerBone(mesh, v)) picked.add(i);
    const share = Math.max(1, Math.round((max * position.count) / Math.max(1, total)));
    const stride = Math.max(1, Math.floor(position.count / share));
    for (let i = 0; i < position.count; i += stride) picked.add(i);
    for (const index of picked) chosen.push({ mesh, index });
  }
  return chosen;
}

function farthestPerBone(mesh: SkinnedMesh, v: Vector3): number[] {
  const { skeleton, bindMatrix } = mesh;
  const skinIndex = mesh.geometry.getAttribute("skinIndex");
  const skinWeight = mesh.geometry.getAttribute("skinWeight");
  const position = mesh.geometry.getAttribute("position");
  if (!skinIndex || !skinWeight) return [];
  // Each joint where the bind pose has it, in the space the bind matrix maps vertices to.
  const joints = skeleton.boneInverses.map((inverse) => new Vector3().setFromMatrixPosition(new Matrix4().copy(inverse).invert()));
  const best = new Map<number, { index: number; distance: number }>();
  for (let i = 0; i < position.count; i++) {
    let bone = -1;
    let weight = 0;
    for (let k = 0; k < 4; k++) {
      const w = skinWeight.getComponent(i, k);
      if (w > weight) {
        weight = w;
        bone = skinIndex.getComponent(i, k);
      }
    }
    const joint = joints[bone];
    if (!joint) continue;
    const distance = v.fromBufferAttribute(position, i).applyMatrix4(bindMatrix).distanceTo(joint);
    const current = best.get(bone);
    if (!current || distance > current.distance) best.set(bone, { index: i, distance });
  }
  return [...best.values()].map((entry) => entry.index);
}

const RIG_ROTATIONS = ["kHeadRot", "kSpineRot", "kHipRot", "kPelvisRot"] as const;

/**
 * How far the figure moved on screen since the frame last drawn, in pixels of
 * the drawing buffer: the largest movement among sampled vertices, skinning,
 * morphs and the placement of every node included. The virtual rig bends the
 * mesh in its shader, out of the vertices' reach, so its turns count as
 * moving a point at a whole figure's height from the turn's pivot (an upper
 * bound: it may draw a frame that did not need drawing, never skip one that did).
 */
export class MotionGauge {
  private readonly samples: Sample[];
  private readonly now: Float32Array;
  private readonly shown: Float32Array;
  private readonly rigNow = new Float32Array(13);
  private readonly rigShown = new Float32Array(13);
  private pixelsPerHeight = 0;
  private drawn = false;
  private measuredAt = 0;
  private drawnAt = 0;
  // Pixels a millisecond over the stretch between the last two drawn frames.
  private speed = 0;
  private readonly v = new Vector3();
  private readonly base = new Vector3();

  constructor(
    private readonly model: Object3D,
    private readonly rig: VirtualRigUniforms | null = null,
    max = MAX_SAMPLES,
  ) {
    this.samples = chooseSamples(model, max);
    this.now = new Float32Array(this.samples.length * 2);
    this.shown = new Float32Array(this.samples.length * 2);
  }

  get sampleCount(): number {
    return this.samples.length;
  }

  /** Reads the figure as the camera sees it at time `at` (ms); world matrices must be current. */
  measure(camera: Camera, width: number, height: number, at = 0): void {
    this.measuredAt = at;
    camera.updateMatrixWorld();
    const { v, now } = this;
    this.samples.forEach(({ mesh, index }, i) => {
      mesh.getVertexPosition(index, v).applyMatrix4(mesh.matrixWorld).project(camera);
      now[i * 2] = ((v.x + 1) / 2) * width;
      now[i * 2 + 1] = ((1 - v.y) / 2) * height;
    });
    if (!this.rig) return;
    // Screen pixels per model height at the figure's place, for the shader's
    // turns: the model stands one unit tall in its parent's space.
    const frame = (this.model.parent ?? this.model).matrixWorld;
    const top = v.set(0, 1, 0).applyMatrix4(frame).project(camera).y;
    const bottom = this.base.setFromMatrixPosition(frame).project(camera).y;
    this.pixelsPerHeight = (Math.abs(top - bottom) / 2) * height;
    let k = 0;
    for (const name of RIG_ROTATIONS) {
      const value = this.rig[name].value;
      this.rigNow[k++] = value.x;
      this.rigNow[k++] = value.y;
      this.rigNow[k++] = value.z;
    }
    this.rigNow[k] = this.rig.kChest.value;
  }

  /** Pixels the figure moved between the last drawn frame and the last measure; Infinity before the first frame. */
  moved(): number {
    if (!this.drawn) return Infinity;
    const { now, shown } = this;
    let most = 0;
    for (let i = 0; i < now.length; i += 2) {
      const dx = now[i] - shown[i];
      const dy = now[i + 1] - shown[i + 1];
      const d = dx * dx + dy * dy;
      if (d > most) most = d;
    }
    let turned = 0;
    for (let i = 0; i < this.rigNow.length; i++) turned += Math.abs(this.rigNow[i] - this.rigShown[i]);
    return Math.sqrt(most) + turned * this.pixelsPerHeight;
  }

  /** The screen no longer holds the last drawn frame: the next one is drawn whatever moved. */
  forget(): void {
    this.drawn = false;
  }

  /**
   * Milliseconds until the figure will have moved `px` since the last drawn
   * frame, at the speed it moved since then (or, straight after a frame, at the
   * speed of the stretch before it): 0 when it already has or before the first
   * frame, Infinity when it stands still.
   */
  msUntil(px: number): number {
    if (!this.drawn) return 0;
    const moved = this.moved();
    if (moved >= px) return 0;
    const since = this.measuredAt - this.drawnAt;
    const speed = since > 0 ? moved / since : this.speed;
    return speed > 0 ? (px - moved) / speed : Infinity;
  }

  /** The last measure is what the screen now shows. */
  markDrawn(): void {
    const since = this.measuredAt - this.drawnAt;
    if (this.drawn && since > 0) this.speed = this.moved() / since;
    this.drawnAt = this.measuredAt;
    this.shown.set(this.now);
    this.rigShown.set(this.rigNow);
    this.drawn = true;
  }
}
