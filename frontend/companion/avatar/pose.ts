import { clamp, neutralPose, type PoseInputs, type PoseRecord } from "./pose-record";

export const IDLE_ACTIONS = ["sway", "stretch", "turn", "dance", "lookAround"] as const;
export const IDLE_CYCLE = 9;
export const IDLE_ACTION_LENGTH = 4;
export const SIT_ANGLE = 1.45;
export const POSE_LIMITS = { head: 0.42, spine: 0.1, hip: 0.075, bodyYaw: 1 } as const;

const TAU = Math.PI * 2;
const { sin, cos, abs, max, min, floor, PI } = Math;

function pulse(time: number, period: number, offset: number, width: number): number {
  const u = (((time + offset) % period) + period) % period;
  return u <= width ? sin((u / width) * PI) ** 2 : 0;
}

function flash(time: number, period: number, offset: number): number {
  const u = (((time + offset) % period) + period) % period;
  return u < 0.16 ? sin((u / 0.16) * PI) : 0;
}

/** The fixed hash that picks cycle n's idle action: the same time always gives the same pose. */
export function idleKindOf(n: number): (typeof IDLE_ACTIONS)[number] {
  const h = abs(sin(12.9898 * n) * 43758.5453) % 1;
  return IDLE_ACTIONS[min(4, floor(h * 5))];
}

function idleAction(o: PoseRecord, t: number): void {
  const n = floor(t / IDLE_CYCLE);
  const p = t - IDLE_CYCLE * n - (IDLE_CYCLE - IDLE_ACTION_LENGTH);
  if (n < 1 || p < 0) return;
  const kind = idleKindOf(n);
  const e = sin((p / IDLE_ACTION_LENGTH) * PI) ** 2;
  switch (kind) {
    case "sway": {
      const w = sin((TAU * p) / 1.6);
      o.hipRoll += 0.045 * w * e;
      o.spineRoll -= 0.03 * w * e;
      o.headRoll += 0.06 * w * e;
      break;
    }
    case "stretch":
      o.spinePitch -= 0.08 * e;
      o.hipPitch -= 0.025 * e;
      o.headPitch -= 0.22 * e;
      o.chest += 0.02 * e;
      o.posY += 0.008 * e;
      break;
    case "turn": {
      const d = sin(7.1 * n) > 0 ? 1 : -1;
      o.rotY += 0.85 * d * e;
      o.headYaw -= 0.25 * d * e;
      o.hipRoll += 0.03 * d * e;
      break;
    }
    case "dance": {
      const g = (TAU * p) / 0.9;
      o.hipRoll += 0.06 * sin(g) * e;
      o.spineRoll -= 0.04 * sin(g) * e;
      o.spineYaw += 0.06 * sin(g / 2) * e;
      o.headRoll += 0.12 * sin(g) * e;
      o.posY += 0.01 * abs(sin(g)) * e;
      break;
    }
    case "lookAround": {
      const w = sin((TAU * p) / 4);
      o.headYaw += 0.42 * w * e;
      o.spineYaw += 0.06 * w * e;
      o.headPitch -= 0.06 * e;
      break;
    }
  }
}

interface Vars {
  T: number;
  Lx: number;
  Ly: number;
  S: number;
  P: number;
  W: number;
  B: number;
}

// Reused by every call: the pose record is the only allocation per frame.
const scratch: Vars = { T: 0, Lx: 0, Ly: 0, S: 0, P: 0, W: 1, B: 0 };

function moodOverlay(o: PoseRecord, mood: string, v: Vars): void {
  const { T, Lx, S, P, W, B } = v;
  switch (mood) {
    case "listening":
      o.headRoll += 0.16;
      o.headPitch += 0.05;
      o.spinePitch += 0.05;
      o.hipPitch += 0.02;
      o.headYaw *= 0.4;
      o.rotY = 0.15 * Lx;
      break;
    case "thinking":
      o.headPitch -= 0.14;
      o.headYaw += 0.28 + 0.05 * sin(0.8 * T);
      o.headRoll -= 0.08;
      o.hipRoll += 0.03;
      o.spineRoll -= 0.02;
      break;
    case "talking":
      o.headPitch += (0.05 + 0.07 * S) * sin(6.3 * T) * (0.5 + 0.5 * sin(1.7 * T));
      o.headYaw *= 0.5;
      o.headRoll += 0.04 * sin(2.1 * T);
      o.spineYaw += 0.04 * sin(1.3 * T);
      o.hipRoll += 0.02 * sin(1.3 * T);
      o.spinePitch += 0.015 * S * sin(4.1 * T);
      o.posY += 0.003 * S * abs(sin(9 * T));
      break;
    case "explaining": {
      const d = sin(0.9 * T);
      o.spineYaw += 0.08 * d;
      o.spineRoll += 0.04 * d;
      o.hipRoll += 0.03 * d;
      o.headYaw = 0.18 * d + 0.2 * Lx;
      o.headRoll += 0.06 * sin(1.8 * T);
      o.headPitch += (0.04 + 0.06 * S) * sin(6.3 * T) * (0.5 + 0.5 * sin(1.7 * T));
      o.spinePitch += 0.025 * S * sin(3.7 * T);
      break;
    }
    case "walking": {
      const d = TAU * 1.9 * T;
      o.rotY = 0.95 * W;
      o.headYaw = -0.35 * W;
      o.headPitch = 0.04 * sin(2 * d);
      o.headRoll = 0.03 * sin(d);
      o.hipRoll = 0.05 * sin(d);
      o.hipYaw = 0.06 * sin(d);
      o.spineYaw = -0.07 * sin(d);
      o.spineRoll = -0.03 * sin(d);
      o.spinePitch = 0.03;
      o.posY = 0.012 * abs(sin(d));
      break;
    }
    case "sitting":
    case "sleeping": {
      const c = -W;
      const d = sin((TAU * T) / 6);
      o.rotY = 0.7 * c;
      o.hipPitch = SIT_ANGLE;
      o.pelvisPitch = -SIT_ANGLE;
      o.hipRoll = 0;
      o.posY = 0;
      if (mood === "sleeping") {
        o.headPitch = 0.4 + 0.03 * d;
        o.headRoll = -0.28 * c;
        o.headYaw = -0.12 * c;
        o.spinePitch = 0.1 + 0.012 * d;
        o.spineRoll = -0.04 * c;
        o.pelvisPitch = -SIT_ANGLE + 0.08;
        o.chest = 0.022 * (0.5 * d + 0.5);
      } else {
        o.headYaw = -0.25 * c + 0.2 * sin(0.6 * T) + 0.3 * Lx;
        o.headRoll = 0.06 * sin(0.45 * T);
        o.spineRoll = 0.025 * sin(0.5 * T);
        o.spinePitch = 0.02 + 0.015 * B;
        if (S > 0) o.headPitch += 0.08 * S * sin(6.3 * T);
      }
      break;
    }
    case "dancing": {
      const c = (TAU * T) / 0.75;
      o.hipRoll = 0.07 * sin(c);
      o.hipYaw = 0.06 * sin(c / 2);
      o.spineRoll = -0.06 * sin(c);
      o.spineYaw = 0.08 * sin(c / 2);
      o.headRoll = 0.16 * sin(c);
      o.headPitch = -0.05 + 0.05 * sin(2 * c);
      o.rotY = 0.35 * sin(c / 4);
      o.posY = 0.018 * abs(sin(c));
      break;
    }
    case "jumping": {
      const c = max(0, sin(7 * T));
      o.posY = 0.05 * c;
      o.hipPitch = 0.05 * (1 - c);
      o.pelvisPitch = -0.05 * (1 - c);
      o.headPitch = -0.08 * c;
      o.headRoll = 0.1 * sin(3.5 * T);
      break;
    }
    case "stretching":
      o.spinePitch = -0.1;
      o.hipPitch = -0.03;
      o.headPitch = -0.3;
      o.chest = 0.03;
      o.posY = 0.012;
      o.spineRoll = 0.05 * sin(0.8 * T);
      break;
    case "turning":
      o.rotY = 0.95 * sin(1.2 * T);
      o.headYaw = -0.3 * sin(1.2 * T);
      o.hipRoll = 0.03 * sin(1.2 * T);
      break;
    case "greeting": {
      const d = sin(min(1, P / 0.55) * PI);
      const g = P > 0.55 ? sin(((P - 0.55) / 0.45) * PI) : 0;
      o.spinePitch += 0.09 * d;
      o.headPitch += 0.16 * d - 0.06 * g;
      o.headRoll += 0.12 * (d + g);
      o.posY += 0.016 * g;
      o.rotY = 0.15 * Lx;
      o.headYaw = 0.25 * Lx;
      break;
    }
    case "pointing": {
      const g = sin(min(1, P / 0.3) * (PI / 2));
      o.rotY = 0.45 * W * g;
      o.headYaw = 0.3 * W * g;
      o.spineYaw += 0.07 * W * g;
      o.spineRoll += 0.04 * W * g;
      o.spinePitch += 0.04 * g;
      o.headPitch += 0.05 * g;
      break;
    }
    case "waking": {
      const d = wakeCurve(P);
      o.spinePitch = -0.1 * d;
      o.headPitch = -0.3 * d;
      o.chest = 0.03 * d;
      o.posY = 0.012 * d;
      if (P > 0.5) o.headYaw += 0.12 * sin((P - 0.5) * 40) * (1 - P) * 2;
      break;
    }
    case "interrupted": {
      const d = sin(P * PI);
      o.headPitch -= 0.1 * d;
      o.spinePitch -= 0.03 * d;
      o.headYaw *= 0.3;
      o.headRoll *= 0.3;
      o.hipRoll *= 0.3;
      o.rotY = 0.12 * Lx;
      break;
    }
    case "curious":
      o.headRoll += 0.2;
      o.headPitch += 0.04;
      o.spinePitch += 0.04;
      o.headYaw *= 0.5;
      break;
    case "empathetic":
      o.headRoll += 0.14;
      o.headPitch += 0.12 + 0.02 * sin(0.8 * T);
      o.spinePitch += 0.05;
      o.hipRoll *= 0.5;
      o.headYaw *= 0.3;
      break;
    case "surprised":
      o.posY += 0.01;
      o.spinePitch -= 0.06;
      o.headPitch -= 0.1;
      o.headRoll *= 0.3;
      break;
    case "confused":
      o.headRoll += -0.18 + 0.05 * sin(1.4 * T);
      o.headYaw += 0.15;
      o.hipRoll += 0.03;
      o.spineRoll -= 0.02;
      break;
    case "celebrating": {
      const c = 6 * T;
      o.posY += 0.02 * abs(sin(c));
      o.hipRoll += 0.06 * sin(c);
      o.spineRoll -= 0.04 * sin(c);
      o.spineYaw += 0.06 * sin(c / 2);
      o.headRoll += 0.15 * sin(c);
      o.headPitch -= 0.06;
      break;
    }
    case "happy":
      o.posY += 0.01 * max(0, sin(5 * T));
      o.headRoll += 0.12 * sin(3 * T);
      o.spineRoll += 0.05 * sin(3 * T);
      o.hipRoll -= 0.05 * sin(3 * T);
      o.headPitch -= 0.04;
      break;
  }
}

/** Rises over the first half of a gesture and falls back over the second. */
function wakeCurve(P: number): number {
  return P < 0.5 ? sin((P / 0.5) * (PI / 2)) : cos(((P - 0.5) / 0.5) * (PI / 2));
}

/** Hand raised then, past `end`, lowered over the rest of the gesture. */
function gestureArm(P: number, end: number): number {
  return sin(min(1, P / 0.3) * (PI / 2)) * (P > end ? cos(((P - end) / (1 - end)) * (PI / 2)) : 1);
}

function armsAndFace(o: PoseRecord, mood: string, v: Vars, I: number): void {
  const { T, Lx, Ly, S, P } = v;
  o.armRaiseL = 0.04 * sin(0.9 * T) * I;
  o.armRaiseR = -0.04 * sin(0.9 * T) * I;
  o.armFwdL = 0.05 + 0.03 * sin(0.7 * T) * I;
  o.armFwdR = 0.05 - 0.03 * sin(0.7 * T) * I;
  o.elbowL = o.elbowR = 0.1;
  o.eyeX = 0.8 * Lx;
  o.eyeY = 0.5 * Ly;
  o.blink = max(flash(T, 4.3, 0), flash(T, 6.7, 2.1) * (sin(0.13 * T) > 0 ? 1 : 0));
  o.jaw = o.smile = o.brows = o.foreLiftL = o.foreLiftR = 0;

  switch (mood) {
    case "talking":
    case "explaining":
      o.jaw = S * (0.35 + 0.65 * abs(sin(13 * T)));
      o.smile = 0.25;
      if (mood === "talking") {
        o.elbowR = 0.35 + 0.15 * S * sin(2.1 * T);
        o.armFwdR = 0.15 + 0.1 * S;
      } else {
        const a = sin(1.8 * T);
        o.armFwdL = 0.45 + 0.15 * a;
        o.armFwdR = 0.45 - 0.15 * a;
        o.elbowL = 1 + 0.2 * sin(2.3 * T);
        o.elbowR = 1 + 0.2 * sin(2.7 * T + 1);
      }
      break;
    case "listening":
      o.brows = 0.2;
      o.smile = 0.2;
      break;
    case "thinking":
      o.armFwdR = 0.85;
      o.armRaiseR = 0.15;
      o.elbowR = 2.1;
      o.eyeY = -0.6;
      o.brows = -0.3;
      break;
    case "greeting": {
      const a = gestureArm(P, 0.8);
      o.armRaiseR = 1.25 * a;
      o.foreLiftR = (1.35 + 0.35 * sin(15 * T)) * a;
      o.elbowR = 0.15 * a;
      o.smile = 0.8;
      o.brows = 0.4;
      break;
    }
    case "pointing": {
      const a = gestureArm(P, 0.85);
      o.armRaiseR = 1.1 * a;
      o.armFwdR = 0.6 * a;
      o.elbowR = 0.05;
      break;
    }
    case "celebrating":
    case "jumping": {
      const a = 0.25 * sin(7 * T);
      o.armRaiseL = 2.3 + a;
      o.armRaiseR = 2.3 - a;
      o.elbowL = o.elbowR = 0.4;
      o.smile = 1;
      o.brows = 0.6;
      o.jaw = 0.25;
      break;
    }
    case "happy":
      o.smile = 0.9;
      o.brows = 0.3;
      break;
    case "surprised":
      o.brows = 1;
      o.jaw = 0.45;
      o.armFwdL = o.armFwdR = 0.35;
      o.elbowL = o.elbowR = 1.2;
      break;
    case "confused":
      o.armRaiseR = 1.2;
      o.foreLiftR = 1.9 + 0.12 * sin(9 * T);
      o.brows = -0.6;
      o.smile = -0.2;
      break;
    case "curious":
      o.brows = 0.5;
      break;
    case "empathetic":
      o.brows = -0.2;
      o.smile = -0.1;
      o.armFwdL = o.armFwdR = 0.25;
      o.elbowL = o.elbowR = 0.9;
      break;
    case "stretching":
    case "waking": {
      const a = mood === "stretching" ? 1 : wakeCurve(P);
      o.armRaiseL = o.armRaiseR = 2.6 * a;
      o.elbowL = o.elbowR = 0.2;
      if (mood === "waking") o.blink = max(o.blink, P < 0.25 ? 1 - P / 0.25 : 0);
      break;
    }
    case "dancing": {
      const a = (TAU * T) / 0.75;
      o.armRaiseL = 0.55 + 0.3 * sin(a);
      o.armRaiseR = 0.55 - 0.3 * sin(a);
      o.armFwdL = o.armFwdR = 0.35;
      o.elbowL = o.elbowR = 1.3 + 0.2 * sin(2 * a);
      o.smile = 1;
      break;
    }
    case "walking": {
      const a = TAU * 1.9 * T;
      o.armFwdL = 0.35 * sin(a);
      o.armFwdR = -0.35 * sin(a);
      break;
    }
    case "sitting":
    case "sleeping":
      o.armFwdL = o.armFwdR = 0.05;
      o.armRaiseL = o.armRaiseR = -0.1;
      o.elbowL = o.elbowR = 0.55;
      if (mood === "sleeping") o.blink = 1;
      else o.jaw = 0.5 * S * abs(sin(13 * T));
      break;
    case "interrupted":
      o.brows = 0.4;
      break;
  }
}

/** The target pose for one moment: a pure function of its inputs. */
export function generatePose(input: PoseInputs): PoseRecord {
  const T = Number.isFinite(input.t) ? input.t : 0;
  const Lx = clamp(input.lookX, -1, 1);
  const Ly = clamp(input.lookY, -1, 1);
  const S = clamp(input.speech, 0, 1);
  const P = input.phase === undefined ? 0.5 : clamp(input.phase, 0, 1);
  const W = input.walkDir === undefined || !(input.walkDir < 0) ? 1 : -1;
  const I = clamp(input.intensity, 0, 1);
  const mood = input.mood;
  const o = neutralPose();

  if (I === 0) {
    o.headYaw = 0.2 * Lx;
    return o;
  }

  const B = sin((T * TAU) / 4.2);
  const G = pulse(T, 6.3, 2, 1.6) * (sin(0.21 * T) > 0 ? 1 : -1);
  const K = pulse(T, 7.9, 4, 2.4);

  o.posY = 0.006 * sin(1.1 * T);
  o.rotY = 0.08 * sin(0.35 * T) + 0.22 * Lx;
  o.scaleXZ = 1 - 0.0015 * B;
  o.scaleY = 1 + 0.003 * B;
  o.headYaw = 0.26 * sin(0.7 * T) + 0.07 * sin(1.7 * T) + 0.32 * G + 0.3 * Lx;
  o.headPitch = 0.07 * sin(0.9 * T) + 0.03 * B - 0.18 * Ly;
  o.headRoll = 0.09 * sin(0.45 * T) + 0.14 * K;
  o.spineRoll = -0.04 * sin(0.9 * T);
  o.spineYaw = 0.06 * sin(0.6 * T) + 0.04 * Lx;
  o.spinePitch = 0.015 * B;
  o.hipRoll = 0.05 * sin(0.9 * T);
  o.hipPitch = 0.012 * sin(0.5 * T);
  o.chest = 0.018 * (0.5 * B + 0.5);

  if (mood === "idle") idleAction(o, T);
  const vars = scratch;
  vars.T = T;
  vars.Lx = Lx;
  vars.Ly = Ly;
  vars.S = S;
  vars.P = P;
  vars.W = W;
  vars.B = B;
  moodOverlay(o, mood, vars);

  for (const key in o) {
    const c = key as keyof PoseRecord;
    if (c === "scaleXZ" || c === "scaleY") o[c] = 1 + (o[c] - 1) * I;
    else o[c] *= I;
  }

  armsAndFace(o, mood, vars, I);
  const emotion = input.emotion;
  if (emotion && mood !== "sleeping") {
    o.smile = clamp(o.smile + 0.6 * emotion.valence, -1, 1);
    o.brows = clamp(o.brows + 0.5 * emotion.tilt, -1, 1);
  }

  if (emotion && mood !== "sleeping" && mood !== "walking") {
    const a = clamp(emotion.arousal, 0, 1) - 0.3;
    const f = 1 + 0.9 * a * I;
    o.headYaw *= f;
    o.headRoll *= f;
    o.hipRoll *= f;
    o.spineRoll *= f;
    const vPlus = max(0, emotion.valence);
    const vMinus = max(0, -emotion.valence);
    o.posY += 0.014 * vPlus * max(0, a) * abs(sin(3.2 * T)) * I;
    o.headPitch += 0.14 * vMinus * I;
    o.spinePitch += 0.06 * vMinus * I;
    o.headRoll += 0.18 * clamp(emotion.tilt, 0, 1) * (0.85 + 0.15 * sin(0.6 * T)) * I;
  }

  const { head, spine, hip, bodyYaw } = POSE_LIMITS;
  o.rotY = clamp(o.rotY, -bodyYaw, bodyYaw);
  o.headPitch = clamp(o.headPitch, -head, head);
  o.headRoll = clamp(o.headRoll, -head, head);
  o.headYaw = clamp(o.headYaw, -1.4 * head, 1.4 * head);
  o.spinePitch = clamp(o.spinePitch, -spine, spine);
  o.spineYaw = clamp(o.spineYaw, -spine, spine);
  o.spineRoll = clamp(o.spineRoll, -spine, spine);
  o.hipYaw = clamp(o.hipYaw, -hip, hip);
  o.hipRoll = clamp(o.hipRoll, -hip, hip);
  o.hipPitch = mood === "sitting" || mood === "sleeping" ? clamp(o.hipPitch, 0, SIT_ANGLE) : clamp(o.hipPitch, -hip, hip);
  o.pelvisPitch = clamp(o.pelvisPitch, -SIT_ANGLE, 0.1);
  o.posX = -0.17 * sin(o.rotY) * (o.hipPitch / SIT_ANGLE);
  return o;
}
