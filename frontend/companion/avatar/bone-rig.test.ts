import { Bone, Group, Quaternion, Vector3, type Object3D } from "three";
import { describe, expect, it } from "vitest";
import { BoneRig, boneGroup, normalizeBoneName } from "./bone-rig";
import { neutralPose, type PoseRecord } from "./pose-record";

type Joint = [name: string, parent: string | null, x: number, y: number, z: number];

/** A small humanoid in model space (height 1, feet at 0); arms at `armAngle` from straight down. */
function humanoid(armAngle = Math.PI / 4): Joint[] {
  const dx = Math.sin(armAngle);
  const dy = -Math.cos(armAngle);
  const arm = (side: 1 | -1, n: string): Joint[] => [
    [`${n}Shoulder`, "Spine2", 0.03 * side, 0.76, 0],
    [`${n}Arm`, `${n}Shoulder`, 0.12 * side, 0.755, 0],
    [`${n}ForeArm`, `${n}Arm`, (0.12 + 0.16 * dx) * side, 0.755 + 0.16 * dy, 0],
    [`${n}Hand`, `${n}ForeArm`, (0.12 + 0.3 * dx) * side, 0.755 + 0.3 * dy, 0],
  ];
  const leg = (side: 1 | -1, n: string): Joint[] => [
    [`${n}UpLeg`, "Hips", 0.055 * side, 0.47, 0],
    [`${n}Leg`, `${n}UpLeg`, 0.06 * side, 0.26, 0],
    [`${n}Foot`, `${n}Leg`, 0.065 * side, 0.05, 0],
  ];
  return [
    ["Hips", null, 0, 0.5, 0],
    ["Spine", "Hips", 0, 0.56, 0],
    ["Spine1", "Spine", 0, 0.63, 0],
    ["Spine2", "Spine1", 0, 0.7, 0],
    ["Neck", "Spine2", 0, 0.78, 0],
    ["Head", "Neck", 0, 0.84, 0],
    ["Jaw", "Head", 0, 0.87, 0.02],
    ["Jaw_end", "Jaw", 0, 0.84, 0.08],
    ["MouthCorner_L", "Head", 0.02, 0.86, 0.08],
    ["MouthCorner_R", "Head", -0.02, 0.86, 0.08],
    ["L_EyelidUpper", "Head", 0.03, 0.91, 0.06],
    ["L_EyelidUpper_end", "L_EyelidUpper", 0.03, 0.91, 0.09],
    ["R_EyelidUpper", "Head", -0.03, 0.91, 0.06],
    ["R_EyelidUpper_end", "R_EyelidUpper", -0.03, 0.91, 0.09],
    ...arm(1, "Left"),
    ...arm(-1, "Right"),
    ...leg(1, "Left"),
    ...leg(-1, "Right"),
  ];
}

/** Builds bones from model-space joint positions, every rest rotation identity. */
function build(joints: Joint[], opts: { scale?: number; rename?: (n: string) => string; root?: Object3D } = {}) {
  const scale = opts.scale ?? 1;
  const rename = opts.rename ?? ((n: string) => n);
  const model = opts.root ?? new Group();
  const made = new Map<string, [Bone, Vector3]>();
  for (const [name, parent, x, y, z] of joints) {
    const bone = new Bone();
    bone.name = rename(name);
    const world = new Vector3(x, y, z).multiplyScalar(scale);
    const p = parent ? made.get(parent)! : null;
    bone.position.copy(p ? world.clone().sub(p[1]) : world);
    (p ? p[0] : model).add(bone);
    made.set(name, [bone, world]);
  }
  return { model, bone: (name: string) => made.get(name)![0] };
}

const angleFromRest = (q: Quaternion) => 2 * Math.acos(Math.min(1, Math.abs(q.w)));

describe("bone names", () => {
  it.each([
    ["mixamorig:Hips", "hips", 0],
    ["mixamorig5_LeftArm", "leftarm", 0],
    ["Head_05", "head", 0],
    ["Head_0_12", "head", 1],
    ["Bip001 L UpperArm", "bip01lupperarm", 0],
    ["CC_Base_Spine01", "ccbasespine01", 0],
    ["J_Bip_C_Head", "jbipchead", 0],
    ["L_EyelidUpper", "leyelidupper", 0],
  ])("%s normalizes to %s in group %s", (name, normalized, group) => {
    expect(normalizeBoneName(name)).toBe(normalized);
    expect(boneGroup(name)).toBe(group);
  });
});

describe("BoneRig.detect", () => {
  it("fills the slots of a prefixed skeleton", () => {
    const { model, bone } = build(humanoid(), { rename: (n) => `mixamorig:${n}` });
    const rig = BoneRig.detect(model)!;
    expect(rig).not.toBeNull();
    expect(rig.first("hips")).toBe(bone("Hips"));
    expect(rig.first("head")).toBe(bone("Head"));
    expect(rig.first("upperArmL")).toBe(bone("LeftArm"));
    expect(rig.first("upperArmR")).toBe(bone("RightArm"));
    expect(rig.first("clavL")).toBe(bone("LeftShoulder"));
    expect(rig.joints.get("lidUp")?.map((j) => j.bone)).toEqual([bone("L_EyelidUpper"), bone("R_EyelidUpper")]);
  });

  it.each([
    ["nine bones", humanoid().slice(0, 9)],
    ["no left upper arm", humanoid().filter((j) => j[0] !== "LeftArm" && j[1] !== "LeftArm")],
    ["no head", humanoid().map((j): Joint => (j[0] === "Head" ? ["Skull", j[1], j[2], j[3], j[4]] : j))],
  ])("finds no rig with %s", (_name, joints) => {
    const fixed = joints.map((j): Joint => (j[1] === "Head" && !joints.some((k) => k[0] === "Head") ? [j[0], "Skull", j[2], j[3], j[4]] : j));
    expect(BoneRig.detect(build(fixed).model)).toBeNull();
  });

  it("ignores scale-compensation bones when counting", () => {
    const joints = humanoid().slice(0, 9);
    joints.push(["Hips_ScaleCompensation", "Hips", 0, 0.5, 0]);
    expect(BoneRig.detect(build(joints).model)).toBeNull();
  });

  it("uses only the first candidate in table order that matches", () => {
    const joints = humanoid();
    joints.push(["Pelvis", "Hips", 0, 0.49, 0]);
    const { model, bone } = build(joints);
    const rig = BoneRig.detect(model)!;
    expect(rig.joints.get("hips")?.map((j) => j.bone)).toEqual([bone("Hips")]);
  });

  it("drives both copies of a duplicated skeleton, each with its own measurements", () => {
    const model = new Group();
    build(humanoid(Math.PI / 4), { root: model, rename: (n) => `${n}_05` });
    build(humanoid(Math.PI / 2), { root: model, rename: (n) => `${n}_0_12` });
    const rig = BoneRig.detect(model)!;
    expect(rig.joints.get("head")?.map((j) => j.group)).toEqual([0, 1]);
    expect(rig.relax.L0).toBeCloseTo(Math.PI / 4 - 0.2, 6);
    expect(rig.relax.L1).toBeCloseTo(Math.PI / 2 - 0.2, 6);
    rig.apply(neutralPose());
    const [a, b] = rig.joints.get("upperArmL")!;
    expect(angleFromRest(a.bone.quaternion)).toBeCloseTo(Math.PI / 4 - 0.2, 6);
    expect(angleFromRest(b.bone.quaternion)).toBeCloseTo(Math.PI / 2 - 0.2, 6);
  });
});

describe("BoneRig measurements", () => {
  it.each([
    ["a T-pose", Math.PI / 2, Math.PI / 2 - 0.2],
    ["an A-pose", Math.PI / 4, Math.PI / 4 - 0.2],
    ["arms hanging straight down", 0, 0],
  ])("relaxes %s by %s", (_name, armAngle, relax) => {
    const rig = BoneRig.detect(build(humanoid(armAngle)).model)!;
    expect(rig.relax.L0).toBeCloseTo(relax, 6);
    expect(rig.relax.R0).toBeCloseTo(relax, 6);
  });

  it("lowers a T-posed arm close to the side with armRaise 0", () => {
    const { model, bone } = build(humanoid(Math.PI / 2));
    BoneRig.detect(model)!.apply(neutralPose());
    model.updateWorldMatrix(true, true);
    for (const side of ["Left", "Right"]) {
      const shoulder = bone(`${side}Arm`).getWorldPosition(new Vector3());
      const elbow = bone(`${side}ForeArm`).getWorldPosition(new Vector3());
      const dir = elbow.sub(shoulder).normalize();
      expect(dir.angleTo(new Vector3(0, -1, 0))).toBeCloseTo(0.2, 6);
      expect(Math.sign(dir.x)).toBe(side === "Left" ? 1 : -1);
    }
  });

  it("finds signs that swing the knee forward, bend the hand toward the viewer and open the jaw downward", () => {
    const { model, bone } = build(humanoid());
    const rig = BoneRig.detect(model)!;
    expect(rig.sign.thighL0).toBe(-1);
    expect(rig.sign.jaw0).toBe(1);
    expect(rig.sign.lid0).toBe(1);
    expect(rig.s("raiseR")).toBe(-1);
    const pose = neutralPose();
    pose.hipPitch = 0.3;
    pose.elbowL = 1;
    pose.jaw = 1;
    rig.apply(pose);
    model.updateWorldMatrix(true, true);
    const at = (n: string) => bone(n).getWorldPosition(new Vector3());
    expect(at("LeftLeg").z).toBeGreaterThan(0.05);
    expect(at("LeftHand").z).toBeGreaterThan(0.05);
    expect(at("Jaw_end").y).toBeLessThan(0.84);
  });
});

describe("BoneRig.apply", () => {
  it.each([
    [1.45, 1.05, 1.05],
    [0.3, 0.3, 0.6],
    [0, 0, 0],
  ])("with hipPitch %s turns the thighs by %s and the calves back by %s", (hipPitch, thigh, calf) => {
    const { model, bone } = build(humanoid());
    const rig = BoneRig.detect(model)!;
    const pose = { ...neutralPose(), hipPitch };
    rig.apply(pose);
    expect(angleFromRest(bone("LeftUpLeg").quaternion)).toBeCloseTo(thigh, 6);
    expect(angleFromRest(bone("RightLeg").quaternion)).toBeCloseTo(calf, 6);
  });

  it("bends the elbows by 0.15 and keeps the face at rest in the neutral pose", () => {
    const { model, bone } = build(humanoid());
    const rig = BoneRig.detect(model)!;
    const jawRest = bone("Jaw").quaternion.clone();
    const cornerRest = bone("MouthCorner_L").position.clone();
    rig.apply(neutralPose());
    expect(angleFromRest(bone("LeftForeArm").quaternion)).toBeCloseTo(0.15, 6);
    expect(angleFromRest(bone("RightForeArm").quaternion)).toBeCloseTo(0.15, 6);
    expect(bone("Jaw").quaternion.equals(jawRest)).toBe(true);
    expect(bone("MouthCorner_L").position.equals(cornerRest)).toBe(true);
  });

  it("starts from the rest pose every time", () => {
    const { model, bone } = build(humanoid());
    const rig = BoneRig.detect(model)!;
    const pose: PoseRecord = { ...neutralPose(), headYaw: 0.4, smile: 1, blink: 1 };
    rig.apply(pose);
    const head = bone("Head").quaternion.clone();
    const corner = bone("MouthCorner_L").position.clone();
    rig.apply(pose);
    expect(bone("Head").quaternion.angleTo(head)).toBeCloseTo(0, 9);
    expect(bone("MouthCorner_L").position.distanceTo(corner)).toBeCloseTo(0, 9);
    rig.reset();
    expect(angleFromRest(bone("Head").quaternion)).toBe(0);
  });

  it("moves a 180-unit model exactly like the same model 1 unit tall", () => {
    const small = build(humanoid());
    const large = build(humanoid(), { scale: 180 });
    const rigs = [BoneRig.detect(small.model)!, BoneRig.detect(large.model)!];
    expect(rigs[1].unit / rigs[0].unit).toBeCloseTo(180, 6);
    const pose: PoseRecord = { ...neutralPose(), headPitch: 0.2, armRaiseR: 1.2, elbowR: 0.8, smile: 1, brows: 1, blink: 1, jaw: 1 };
    rigs.forEach((rig) => rig.apply(pose));
    for (const m of [small.model, large.model]) m.updateWorldMatrix(true, true);
    for (const name of ["RightHand", "MouthCorner_L", "Jaw_end", "L_EyelidUpper_end", "Head"]) {
      const a = small.bone(name).getWorldPosition(new Vector3());
      const b = large.bone(name).getWorldPosition(new Vector3()).divideScalar(180);
      expect(b.distanceTo(a)).toBeLessThan(1e-9);
    }
  });

  it("reports the head top from the outermost object", () => {
    const scene = new Group();
    const { model } = build(humanoid());
    scene.add(model);
    scene.position.y = 0.5;
    const rig = BoneRig.detect(model)!;
    expect(rig.rootOf(model)).toBe(scene);
    expect(rig.headTop()).toBeCloseTo(0.84 * 1.1 + 0.5, 9);
  });
});
