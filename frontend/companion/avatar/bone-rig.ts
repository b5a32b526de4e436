import { Matrix3, Matrix4, Quaternion, Vector3, type Object3D } from "three";
import type { PoseRecord } from "./pose-record";

/** Candidate bone names per slot, normalized, in order of preference; "|" joins alternatives. */
export const JOINT_SLOTS = {
  hips: ["bip01pelvis", "ccbasepelvis", "hips", "pelvis", "jbipchips"],
  spine: ["bip01spine", "ccbasewaist", "spine", "jbipcspine"],
  spine1: ["bip01spine1", "ccbasespine01", "spine1", "chest", "jbipcchest"],
  spine2: ["bip01spine2", "ccbasespine02", "spine2", "upperchest", "jbipcupperchest"],
  neck: ["bip01neck", "ccbasenecktwist01", "neck", "jbipcneck"],
  head: ["bip01head", "ccbasehead", "head", "jbipchead"],
  clavL: ["bip01lclavicle", "ccbaselclavicle", "leftshoulder", "lscapula", "lcollar", "jbiplshoulder"],
  clavR: ["bip01rclavicle", "ccbaserclavicle", "rightshoulder", "rscapula", "rcollar", "jbiprshoulder"],
  upperArmL: ["bip01lupperarm", "ccbaselupperarm", "leftarm", "leftupperarm", "lshoulder", "lshldrbend", "jbiplupperarm"],
  upperArmR: ["bip01rupperarm", "ccbaserupperarm", "rightarm", "rightupperarm", "rshoulder", "rshldrbend", "jbiprupperarm"],
  forearmL: ["bip01lforearm", "ccbaselforearm", "leftforearm", "leftlowerarm", "lforearm", "lforearmbend", "jbipllowerarm"],
  forearmR: ["bip01rforearm", "ccbaserforearm", "rightforearm", "rightlowerarm", "rforearm", "rforearmbend", "jbiprlowerarm"],
  handL: ["bip01lhand", "ccbaselhand", "lefthand", "lhand", "jbiplhand"],
  handR: ["bip01rhand", "ccbaserhand", "righthand", "rhand", "jbiprhand"],
  thighL: ["bip01lthigh", "ccbaselthigh", "leftupleg", "leftupperleg", "lthigh", "lthighbend", "jbiplupperleg"],
  thighR: ["bip01rthigh", "ccbaserthigh", "rightupleg", "rightupperleg", "rthigh", "rthighbend", "jbiprupperleg"],
  calfL: ["bip01lcalf", "ccbaselcalf", "leftleg", "leftlowerleg", "lknee", "lshin", "jbipllowerleg"],
  calfR: ["bip01rcalf", "ccbasercalf", "rightleg", "rightlowerleg", "rknee", "rshin", "jbiprlowerleg"],
  eyeL: ["bonefaceleye", "bfceyel", "ccbaseleye", "leye", "lefteye", "jadjlfaceeye", "eyel"],
  eyeR: ["bonefacereye", "bfceyer", "ccbasereye", "reye", "righteye", "jadjrfaceeye", "eyer"],
  lidUp: ["bonefaceueyelid", "leyeliduppera|reyeliduppera", "leyelidupper|reyelidupper", "uppereyelid"],
  lidDown: ["bonefacedeyelid", "leyelidlowera|reyelidlowera", "leyelidlower|reyelidlower", "lowereyelid"],
  jaw: ["bonefacejaw", "bfcjaw", "ccbasejawroot", "cjaw", "lowerjaw", "jaw", "jadjcfacejaw"],
  mouthL: ["bonefacelmouth", "bfcmouthl", "llipcorner", "mouthcornerl", "mouthl"],
  mouthR: ["bonefacermouth", "bfcmouthr", "rlipcorner", "mouthcornerr", "mouthr"],
  browL: ["bonefaceleyeblow", "bonefaceleyebrow", "bfceyebrowl", "lbrowinner", "browl", "lefteyebrow"],
  browR: ["bonefacereyeblow", "bonefacereyebrow", "bfceyebrowr", "rbrowinner", "browr", "righteyebrow"],
} as const satisfies Record<string, readonly string[]>;

export type JointSlot = keyof typeof JOINT_SLOTS;
const SLOT_NAMES = Object.keys(JOINT_SLOTS) as JointSlot[];

export interface JointRecord {
  bone: Object3D;
  group: number;
  restQuat: Quaternion;
  restPos: Vector3;
  parentQuat: Quaternion;
  parentQuatInv: Quaternion;
  /** Inverse of the parent's model-space transform, linear part: maps model offsets into the parent. */
  parentInv: Matrix3;
}

export function normalizeBoneName(name: string): string {
  return name
    .toLowerCase()
    .replace(/^mixamorig\d*[:_]?/, "")
    .replace(/(?:_0)?_\d+$/, "")
    .replace(/[^a-z0-9]/g, "")
    .replace(/^bip001/, "bip01");
}

/** Group 1 keeps apart the second copy of a skeleton that some exports duplicate. */
export function boneGroup(name: string): number {
  return /_0_\d+$/.test(name) ? 1 : 0;
}

const AXIS_X = new Vector3(1, 0, 0);
const AXIS_Y = new Vector3(0, 1, 0);
const AXIS_Z = new Vector3(0, 0, 1);
const DOWN = new Vector3(0, -1, 0);
const GROUP_KEYS = new Map<string, [string, string]>();

function groupKey(key: string, group: number): string {
  let keys = GROUP_KEYS.get(key);
  if (!keys) {
    keys = [key + 0, key + 1];
    GROUP_KEYS.set(key, keys);
  }
  return keys[group === 1 ? 1 : 0];
}

function isBone(o: Object3D): boolean {
  return (o as { isBone?: boolean }).isBone === true;
}

type JointRotation = (joint: JointRecord, axis: Vector3) => number;

const SIDES = [
  { side: "L", upper: "upperArmL", fore: "forearmL", hand: "handL", thigh: "thighL", calf: "calfL" },
  { side: "R", upper: "upperArmR", fore: "forearmR", hand: "handR", thigh: "thighR", calf: "calfR" },
] as const;

export class BoneRig {
  joints = new Map<JointSlot, JointRecord[]>();
  sign: Record<string, number> = {};
  unit = 1;
  relax: Record<string, number> = {};
  elbowAxis: Record<string, Vector3> = {};
  private readonly q1 = new Quaternion();
  private readonly q2 = new Quaternion();
  private readonly v1 = new Vector3();
  private readonly model: Object3D;
  private pose: PoseRecord | null = null;
  private side = 0;

  private constructor(model: Object3D) {
    this.model = model;
  }

  static detect(model: Object3D): BoneRig | null {
    const bones: Object3D[] = [];
    model.traverse((o) => {
      if (isBone(o) && !o.name.toLowerCase().includes("scalecompensation")) bones.push(o);
    });
    if (bones.length < 10) return null;
    model.updateWorldMatrix(true, true);
    const modelInv = new Matrix4().copy(model.matrixWorld).invert();
    const names = bones.map((b) => normalizeBoneName(b.name));
    const rig = new BoneRig(model);
    const parentModel = new Matrix4();
    const scale = new Vector3();
    const position = new Vector3();
    for (const slot of SLOT_NAMES) {
      for (const candidate of JOINT_SLOTS[slot]) {
        const alternatives = candidate.split("|");
        const list: JointRecord[] = [];
        bones.forEach((bone, i) => {
          if (!alternatives.includes(names[i])) return;
          if (bone.parent) parentModel.multiplyMatrices(modelInv, bone.parent.matrixWorld);
          else parentModel.identity();
          const parentQuat = new Quaternion();
          parentModel.decompose(position, parentQuat, scale);
          list.push({
            bone,
            group: boneGroup(bone.name),
            restQuat: bone.quaternion.clone(),
            restPos: bone.position.clone(),
            parentQuat,
            parentQuatInv: parentQuat.clone().invert(),
            parentInv: new Matrix3().setFromMatrix4(parentModel).invert(),
          });
        });
        if (list.length > 0) {
          rig.joints.set(slot, list);
          break;
        }
      }
    }
    if (!rig.has("head") || !rig.has("upperArmL") || !rig.has("upperArmR")) return null;
    rig.measure(modelInv);
    return rig;
  }

  headTop(): number | null {
    const head = this.first("head");
    if (!head) return null;
    const root = this.rootOf(head);
    root.updateWorldMatrix(true, true);
    const origin = this.v1.setFromMatrixPosition(root.matrixWorld).y;
    const y = head.getWorldPosition(this.v1).y;
    return (y - origin) * 1.1 + origin;
  }

  rootOf(object: Object3D): Object3D {
    let o = object;
    while (o.parent) o = o.parent;
    return o;
  }

  has(slot: JointSlot): boolean {
    return (this.joints.get(slot)?.length ?? 0) > 0;
  }

  measure(modelInv: Matrix4): void {
    this.model.updateWorldMatrix(true, true);
    const pos = (bone: Object3D) => bone.getWorldPosition(new Vector3()).applyMatrix4(modelInv);
    const head = this.first("head");
    const base = this.first("hips") ?? this.first("spine");
    this.unit = head && base ? Math.max(0.01, 1.08 * pos(head).y) : 1;

    const groups = new Set<number>();
    for (const list of this.joints.values()) for (const j of list) groups.add(j.group);
    const vec = (slot: JointSlot, child: JointSlot | null, group: number): Vector3 | null => {
      const bone = this.first(slot, group);
      if (!bone) return null;
      const to = child ? this.first(child, group) : null;
      if (to) return pos(to).sub(pos(bone));
      const next = bone.children.find((c) => c.position.lengthSq() > 1e-10);
      return next ? pos(next).sub(pos(bone)) : null;
    };
    const turned = (v: Vector3, axis: Vector3, angle: number) => v.clone().applyAxisAngle(axis, angle);

    for (const g of groups) {
      for (const s of SIDES) {
        const upper = vec(s.upper, s.fore, g);
        if (upper && upper.lengthSq() > 0) {
          this.relax[s.side + g] = Math.max(0, upper.angleTo(DOWN) - 0.2);
        }
        const f = vec(s.fore, s.hand, g);
        if (f) {
          const axis = f.clone().cross(AXIS_Z);
          if (axis.lengthSq() > 1e-8) {
            axis.normalize();
            if (turned(f, axis, 0.2).z < f.z) axis.negate();
            this.elbowAxis[s.side + g] = axis;
          }
        }
        const leg = vec(s.thigh, s.calf, g);
        if (leg) this.sign[`thigh${s.side}${g}`] = turned(leg, AXIS_X, 0.2).z >= turned(leg, AXIS_X, -0.2).z ? 1 : -1;
      }
      for (const slot of ["lidUp", "jaw"] as const) {
        const v = vec(slot, null, g);
        if (v) this.sign[(slot === "lidUp" ? "lid" : "jaw") + g] = turned(v, AXIS_X, 0.2).y <= turned(v, AXIS_X, -0.2).y ? 1 : -1;
      }
    }
    for (const s of SIDES) {
      const upper = this.first(s.upper);
      const sign = upper && pos(upper).x < 0 ? -1 : 1;
      this.sign[`raise${s.side}`] = sign;
      this.sign[`lift${s.side}`] = sign;
    }
  }

  rotateEach(slot: JointSlot, rotation: JointRotation): void {
    const list = this.joints.get(slot);
    if (!list) return;
    for (const joint of list) {
      const angle = rotation(joint, this.v1);
      if (angle) this.turn(joint, this.v1, angle);
    }
  }

  first(slot: JointSlot, group?: number): Object3D | null {
    const list = this.joints.get(slot);
    if (!list) return null;
    if (group === undefined) return list[0]?.bone ?? null;
    return list.find((j) => j.group === group)?.bone ?? null;
  }

  sg(key: string, joint: JointRecord): number {
    return this.sign[groupKey(key, joint.group)] ?? 1;
  }

  s(key: string): number {
    return this.sign[key] ?? 1;
  }

  rotate(slot: JointSlot, axis: Vector3, angle: number): void {
    if (!angle) return;
    const list = this.joints.get(slot);
    if (!list) return;
    for (const joint of list) this.turn(joint, axis, angle);
  }

  shift(slot: JointSlot, x: number, y: number, z: number): void {
    if (!x && !y && !z) return;
    const list = this.joints.get(slot);
    if (!list) return;
    for (const joint of list) {
      this.v1.set(x * this.unit, y * this.unit, z * this.unit).applyMatrix3(joint.parentInv);
      joint.bone.position.add(this.v1);
    }
  }

  reset(): void {
    for (const list of this.joints.values()) {
      for (const j of list) {
        j.bone.quaternion.copy(j.restQuat);
        j.bone.position.copy(j.restPos);
      }
    }
  }

  apply(pose: PoseRecord): void {
    this.reset();
    const p = pose;
    this.chain("spine", 0.4, p.spinePitch, p.spineYaw, p.spineRoll);
    this.chain("spine1", 0.35, p.spinePitch, p.spineYaw, p.spineRoll);
    this.chain("spine2", 0.25, p.spinePitch, p.spineYaw, p.spineRoll);
    this.chain("neck", 0.35, p.headPitch, p.headYaw, p.headRoll);
    this.chain("head", 0.65, p.headPitch, p.headYaw, p.headRoll);
    this.rotate("hips", AXIS_Z, -p.hipRoll);
    this.rotate("hips", AXIS_Y, p.hipYaw);

    this.pose = p;
    for (let s = 0; s < 2; s++) {
      this.side = s;
      const thigh = SIDES[s].thigh;
      this.rotate(thigh, AXIS_Z, p.hipRoll);
      this.rotate(thigh, AXIS_Y, -p.hipYaw);
      this.rotateEach(thigh, this.thighSwing);
      this.rotateEach(SIDES[s].calf, this.kneeBend);
    }
    for (let s = 0; s < 2; s++) {
      this.side = s;
      const side = SIDES[s];
      this.rotateEach(side.upper, this.armRaise);
      this.rotate(side.upper, AXIS_X, -(s === 0 ? p.armFwdL : p.armFwdR));
      this.rotateEach(side.fore, this.elbowBend);
      this.rotate(side.fore, AXIS_Z, this.s(s === 0 ? "liftL" : "liftR") * (s === 0 ? p.foreLiftL : p.foreLiftR));
    }
    this.rotate("eyeL", AXIS_Y, 0.35 * p.eyeX);
    this.rotate("eyeL", AXIS_X, 0.2 * p.eyeY);
    this.rotate("eyeR", AXIS_Y, 0.35 * p.eyeX);
    this.rotate("eyeR", AXIS_X, 0.2 * p.eyeY);
    this.rotateEach("lidUp", this.lidTurn);
    this.shift("lidUp", 0, -0.006 * p.blink, 0);
    this.shift("lidDown", 0, 0.002 * p.blink, 0);
    this.rotateEach("jaw", this.jawTurn);
    this.shift("mouthL", 0.0025 * p.smile, 0.004 * p.smile, 0);
    this.shift("mouthR", -0.0025 * p.smile, 0.004 * p.smile, 0);
    this.shift("browL", 0, 0.005 * p.brows, 0);
    this.shift("browR", 0, 0.005 * p.brows, 0);
    this.pose = null;
  }

  private chain(slot: JointSlot, w: number, pitch: number, yaw: number, roll: number): void {
    this.rotate(slot, AXIS_X, pitch * w);
    this.rotate(slot, AXIS_Y, yaw * w);
    this.rotate(slot, AXIS_Z, -roll * w);
  }

  /** Turns a joint about a model-space axis through it: q' = parent⁻¹ · q · parent, in front of its rotation. */
  private turn(joint: JointRecord, axis: Vector3, angle: number): void {
    this.q1.setFromAxisAngle(axis, angle);
    this.q2.copy(joint.parentQuatInv).multiply(this.q1).multiply(joint.parentQuat);
    joint.bone.quaternion.premultiply(this.q2);
  }

  // Per-joint rotations, made once so that apply() creates no closures.
  private readonly thighSwing: JointRotation = (joint, axis) => {
    axis.copy(AXIS_X);
    const o = Math.min(1.05, Math.max(0, this.pose!.hipPitch));
    return this.sg(this.side === 0 ? "thighL" : "thighR", joint) * o;
  };

  private readonly kneeBend: JointRotation = (joint, axis) => {
    axis.copy(AXIS_X);
    const o = Math.min(1.05, Math.max(0, this.pose!.hipPitch));
    return -this.sg(this.side === 0 ? "thighL" : "thighR", joint) * o * (o > 0.6 ? 1 : 2);
  };

  private readonly armRaise: JointRotation = (joint, axis) => {
    axis.copy(AXIS_Z);
    const left = this.side === 0;
    const relax = this.relax[groupKey(left ? "L" : "R", joint.group)] ?? 0.3;
    return this.s(left ? "raiseL" : "raiseR") * ((left ? this.pose!.armRaiseL : this.pose!.armRaiseR) - relax);
  };

  private readonly elbowBend: JointRotation = (joint, axis) => {
    const left = this.side === 0;
    axis.copy(this.elbowAxis[groupKey(left ? "L" : "R", joint.group)] ?? AXIS_X);
    return 0.15 + (left ? this.pose!.elbowL : this.pose!.elbowR);
  };

  private readonly lidTurn: JointRotation = (joint, axis) => {
    axis.copy(AXIS_X);
    return this.sg("lid", joint) * this.pose!.blink * 0.55;
  };

  private readonly jawTurn: JointRotation = (joint, axis) => {
    axis.copy(AXIS_X);
    return this.sg("jaw", joint) * this.pose!.jaw * 0.22;
  };
}
