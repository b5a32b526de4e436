/** The 32 channels of a pose, in their fixed order. Angles in radians, positions in model heights. */
export const POSE_CHANNELS = [
  "posX",
  "posY",
  "rotX",
  "rotY",
  "rotZ",
  "scaleXZ",
  "scaleY",
  "headPitch",
  "headYaw",
  "headRoll",
  "spinePitch",
  "spineYaw",
  "spineRoll",
  "hipPitch",
  "hipYaw",
  "hipRoll",
  "pelvisPitch",
  "chest",
  "armRaiseL",
  "armRaiseR",
  "armFwdL",
  "armFwdR",
  "elbowL",
  "elbowR",
  "foreLiftL",
  "foreLiftR",
  "eyeX",
  "eyeY",
  "blink",
  "jaw",
  "smile",
  "brows",
] as const;

export type PoseChannel = (typeof POSE_CHANNELS)[number];
export type PoseRecord = Record<PoseChannel, number>;

export type Performance = "battery" | "balanced" | "quality";

export interface EmotionInput {
  valence: number;
  arousal: number;
  tilt: number;
}

export interface PoseInputs {
  t: number;
  mood: string;
  speech: number;
  lookX: number;
  lookY: number;
  intensity: number;
  walkDir?: number;
  phase?: number;
  emotion?: EmotionInput | null;
}

const NEUTRAL: PoseRecord = Object.freeze(
  Object.fromEntries(POSE_CHANNELS.map((c) => [c, c === "scaleXZ" || c === "scaleY" ? 1 : 0])) as PoseRecord,
) as PoseRecord;

/** The rest pose. Frozen: callers copy it before changing anything. */
export const NEUTRAL_POSE: Readonly<PoseRecord> = NEUTRAL;

export function neutralPose(): PoseRecord {
  return { ...NEUTRAL };
}

/** Non-finite values count as 0, then the value is limited to lo..hi. */
export function clamp(x: number, lo: number, hi: number): number {
  const v = Number.isFinite(x) ? x : 0;
  return v < lo ? lo : v > hi ? hi : v;
}

/**
 * Moves every channel of `target` from `current` toward it by 1 - 0.5^(dt / halfLife).
 * `out` lets the render loop blend into its own record instead of allocating one per frame.
 */
export function blendPose(
  current: Readonly<PoseRecord>,
  target: Readonly<Partial<PoseRecord>>,
  dt: number,
  halfLife = 0.18,
  out?: PoseRecord,
): PoseRecord {
  const k = dt <= 0 ? 0 : 1 - Math.pow(0.5, dt / halfLife);
  const result = out ?? ({} as PoseRecord);
  if (result !== current) Object.assign(result, current);
  for (const c of POSE_CHANNELS) {
    const to = target[c];
    if (to !== undefined) result[c] = current[c] + (to - current[c]) * k;
  }
  return result;
}

const RATES: Record<Performance, [sleeping: number, idle: number, active: number]> = {
  battery: [8, 15, 20],
  balanced: [12, 24, 30],
  quality: [20, 40, 60],
};

/** Frames per second for the performance setting and the mood of the current state. */
export function frameRateFor(performance: string, mood: string): number {
  const row = Object.hasOwn(RATES, performance) ? RATES[performance as Performance] : RATES.balanced;
  return mood === "sleeping" ? row[0] : mood === "idle" ? row[1] : row[2];
}
