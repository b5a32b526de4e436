import { generatePose } from "./pose";
import { neutralPose, type EmotionInput, type PoseInputs, type PoseRecord } from "./pose-record";

/** A smaller number is stronger. */
export const ANIMATION_PRIORITIES = { control: 2, greeting: 3, conversation: 4, emotion: 5, background: 6 } as const;

interface StateInfo {
  mood: string;
  oneShot: boolean;
  duration?: number;
  priority: number;
  fadeIn: number;
  clips: readonly string[];
}

const P = ANIMATION_PRIORITIES;
const loop = (mood: string, priority: number, fadeIn: number, clips: string[]): StateInfo => ({
  mood,
  oneShot: false,
  priority,
  fadeIn,
  clips,
});
const shot = (mood: string, duration: number, priority: number, fadeIn: number, clips: string[]): StateInfo => ({
  mood,
  oneShot: true,
  duration,
  priority,
  fadeIn,
  clips,
});

export const ANIMATION_STATES = {
  idle: loop("idle", P.background, 0.4, ["idle", "Idle"]),
  listening: loop("listening", P.conversation, 0.3, ["listening", "listen"]),
  thinking: loop("thinking", P.conversation, 0.3, ["thinking", "think"]),
  speaking: loop("talking", P.conversation, 0.22, ["talking", "speaking", "talk"]),
  explaining: loop("explaining", P.conversation, 0.3, ["explaining", "explain"]),
  sleeping: loop("sleeping", P.control, 0.8, ["sleeping", "sleep"]),
  walking: loop("walking", P.conversation, 0.35, ["walk", "walking"]),
  sitting: loop("sitting", P.conversation, 0.8, ["sit", "sitting"]),
  greeting: shot("greeting", 2.2, P.greeting, 0.3, ["wave", "greeting", "hello"]),
  waking: shot("waking", 2.2, P.control, 0.6, ["wake", "waking", "stretch"]),
  interrupted: shot("interrupted", 0.6, P.control, 0.15, ["interrupted"]),
  happy: shot("happy", 2.4, P.emotion, 0.3, ["happy", "joy"]),
  curious: shot("curious", 2.6, P.emotion, 0.35, ["curious"]),
  empathetic: shot("empathetic", 3, P.emotion, 0.45, ["empathetic", "sad"]),
  surprised: shot("surprised", 1.4, P.emotion, 0.15, ["surprised"]),
  confused: shot("confused", 2.2, P.emotion, 0.3, ["confused"]),
  celebrating: shot("celebrating", 2.6, P.emotion, 0.25, ["celebrate", "cheer", "victory"]),
  pointing: shot("pointing", 2.2, P.emotion, 0.3, ["point", "pointing"]),
  dancing: shot("dancing", 6, P.emotion, 0.35, ["dance"]),
  jumping: shot("jumping", 2.5, P.emotion, 0.2, ["jump"]),
  stretching: shot("stretching", 3.5, P.emotion, 0.5, ["stretch"]),
  turning: shot("turning", 5, P.emotion, 0.35, ["turn", "spin"]),
} as const satisfies Record<string, StateInfo>;

export type AnimationState = keyof typeof ANIMATION_STATES;

export const TRANSITION_FADES: Readonly<Record<string, number>> = {
  "idle>listening": 0.3,
  "listening>thinking": 0.3,
  "thinking>speaking": 0.3,
  "speaking>idle": 0.4,
  "speaking>listening": 0.35,
  "idle>greeting": 0.3,
  "greeting>idle": 0.45,
  "greeting>listening": 0.45,
  "idle>sleeping": 0.8,
  "sleeping>waking": 0.8,
  "waking>idle": 0.6,
};

export const MAX_QUEUED = 2;
export const QUEUE_EXPIRY = 8;
export const ARM_SPEED = 3.5;
export const MAX_STEP = 0.25;
const BLOCKING: ReadonlySet<AnimationState> = new Set(["speaking", "explaining", "thinking", "sleeping"]);
const DEFAULT_DURATION = 2;
const ARM_CHANNELS = ["armRaiseL", "armRaiseR", "armFwdL", "armFwdR", "elbowL", "elbowR"] as const;

interface Action {
  state: AnimationState;
  startedAt: number;
  priority: number;
  duration: number;
}

interface Queued {
  state: AnimationState;
  priority: number;
  duration: number;
  at: number;
}

interface Fade {
  from: PoseRecord | { state: AnimationState; action: Action | null };
  fromName: AnimationState;
  startedAt: number;
  duration: number;
}

export interface FrameInput {
  t: number;
  speech: number;
  lookX: number;
  lookY: number;
  intensity: number;
  walkDir?: number;
  emotion?: EmotionInput | null;
}

export interface AnimationSnapshot {
  state: AnimationState;
  base: AnimationState;
  oneShot: AnimationState | null;
  queued: AnimationState[];
  transition: number;
  from: AnimationState | null;
  clip: string | null;
  procedural: boolean;
}

export interface PlayOptions {
  priority?: number;
  duration?: number;
  queue?: boolean;
  fade?: number;
}

export type PlayResult = "started" | "queued" | "rejected";

function smoothstep(r: number): number {
  return r * r * (3 - 2 * r);
}

export class AnimationDirector {
  onMissing?: (state: string) => void;
  base: AnimationState = "idle";
  action: Action | null = null;
  queue: Queued[] = [];
  fade: Fade | null = null;
  now = 0;
  last: PoseRecord = neutralPose();
  lastInput: FrameInput = { t: 0, speech: 0, lookX: 0, lookY: 0, intensity: 1 };
  clipNames: string[] = [];
  private listeners = new Set<(snapshot: AnimationSnapshot) => void>();
  private missingClips = new Set<AnimationState>();
  private clipsKnown = false;
  // Reused for every pose evaluation.
  private readonly inputs: PoseInputs = { t: 0, mood: "idle", speech: 0, lookX: 0, lookY: 0, intensity: 1 };

  constructor(onMissing?: (state: string) => void) {
    this.onMissing = onMissing;
  }

  setAvailableClips(names: readonly string[]): void {
    this.clipNames = [...names];
    this.clipsKnown = true;
  }

  clipFor(state: AnimationState): string | null {
    const clip = ANIMATION_STATES[state].clips.find((c) => this.clipNames.includes(c)) ?? null;
    // Before the model has loaded nothing is known to be missing.
    if (clip === null && this.clipsKnown && !this.missingClips.has(state)) {
      this.missingClips.add(state);
      this.onMissing?.(state);
    }
    return clip;
  }

  get state(): AnimationState {
    return this.action?.state ?? this.base;
  }

  setBase(state: AnimationState, options: { fade?: number } = {}): void {
    if (!Object.hasOwn(ANIMATION_STATES, state) || ANIMATION_STATES[state].oneShot || state === this.base) return;
    const previous = this.state;
    const previousAction = this.action;
    this.base = state;
    if (this.action && ANIMATION_STATES[state].priority < this.action.priority) {
      this.action = null;
      this.queue = [];
    }
    if (this.state !== previous) this.transition(previous, options.fade, previousAction);
    this.emit();
  }

  play(state: AnimationState, options: PlayOptions = {}): PlayResult {
    if (!Object.hasOwn(ANIMATION_STATES, state)) return "rejected";
    const info: StateInfo = ANIMATION_STATES[state];
    if (!info.oneShot) {
      this.setBase(state, { fade: options.fade });
      return "started";
    }
    const p = options.priority ?? info.priority;
    const duration = options.duration ?? info.duration ?? DEFAULT_DURATION;
    if (this.action?.state === state) return "rejected";
    if (this.base === "sleeping" && p > P.control) return "rejected";
    if (p > this.bar()) {
      if (options.queue && this.queue.length < MAX_QUEUED) {
        this.queue.push({ state, priority: p, duration, at: this.now });
        this.emit();
        return "queued";
      }
      return "rejected";
    }
    this.start(state, p, duration, options.fade);
    return "started";
  }

  interrupt(): void {
    this.queue = [];
    const info = ANIMATION_STATES.interrupted;
    this.start("interrupted", P.control, info.duration ?? DEFAULT_DURATION, info.fadeIn);
  }

  stopAll(): void {
    const previous = this.state;
    this.queue = [];
    this.action = null;
    this.base = "idle";
    if (previous !== "idle") this.transition(previous, 0.15, null);
    this.emit();
  }

  update(dt: number, input: FrameInput): PoseRecord {
    this.now += Math.min(MAX_STEP, Math.max(0, Number.isFinite(dt) ? dt : 0));
    this.lastInput = input;
    if (this.queue.length > 0) {
      const fresh = this.queue.filter((q) => this.now - q.at < QUEUE_EXPIRY);
      if (fresh.length !== this.queue.length) this.queue = fresh;
    }

    if (!this.action && this.queue.length > 0 && this.queue[0].priority <= this.blockingBar()) {
      const next = this.queue.shift()!;
      const previous = this.state;
      this.action = { state: next.state, startedAt: this.now, priority: next.priority, duration: next.duration };
      this.transition(previous, undefined, null);
      this.emit();
    }

    const running = this.action;
    if (running && this.now - running.startedAt >= running.duration) {
      const next = this.queue.shift();
      this.action = next ? { state: next.state, startedAt: this.now, priority: next.priority, duration: next.duration } : null;
      this.transition(running.state, undefined, running);
      this.emit();
    }

    const target = this.evaluate(this.state, this.action, input);
    const fade = this.fade;
    if (fade) {
      const r = fade.duration > 0 ? (this.now - fade.startedAt) / fade.duration : 1;
      if (r >= 1) {
        this.fade = null;
        this.emit();
      } else {
        const from = "state" in fade.from ? this.evaluate(fade.from.state, fade.from.action, input) : fade.from;
        const w = smoothstep(Math.max(0, r));
        for (const key in target) {
          const c = key as keyof PoseRecord;
          target[c] = from[c] + (target[c] - from[c]) * w;
        }
      }
    }
    this.last = target;
    return target;
  }

  get snapshot(): AnimationSnapshot {
    const state = this.state;
    const clip = this.clipFor(state);
    const fade = this.fade;
    return {
      state,
      base: this.base,
      oneShot: this.action?.state ?? null,
      queued: this.queue.map((q) => q.state),
      transition: fade ? Math.min(1, (this.now - fade.startedAt) / Math.max(0.001, fade.duration)) : 1,
      from: fade?.fromName ?? null,
      clip,
      procedural: clip === null,
    };
  }

  subscribe(listener: (snapshot: AnimationSnapshot) => void): () => void {
    this.listeners.add(listener);
    listener(this.snapshot);
    return () => {
      this.listeners.delete(listener);
    };
  }

  emit(): void {
    if (this.listeners.size === 0) return;
    const snapshot = this.snapshot;
    for (const listener of this.listeners) listener(snapshot);
  }

  transition(fromState: AnimationState, fade: number | undefined, fromAction: Action | null): void {
    const current = this.state;
    if (fromState === current && !this.fade) return;
    let duration = fade ?? TRANSITION_FADES[`${fromState}>${current}`] ?? ANIMATION_STATES[current].fadeIn;
    if (fade !== 0) {
      const next = this.evaluate(current, this.action, this.lastInput);
      let largest = 0;
      for (const c of ARM_CHANNELS) largest = Math.max(largest, Math.abs(next[c] - this.last[c]));
      duration = Math.max(duration, largest / ARM_SPEED);
    }
    const from: Fade["from"] = this.fade
      ? { ...this.last }
      : { state: fromState, action: fromAction && fromAction.state === fromState ? fromAction : null };
    this.fade = { from, fromName: fromState, startedAt: this.now, duration };
  }

  evaluate(state: AnimationState, action: Action | null, input: FrameInput): PoseRecord {
    const i = this.inputs;
    i.t = input.t;
    i.speech = input.speech;
    i.lookX = input.lookX;
    i.lookY = input.lookY;
    i.intensity = input.intensity;
    i.walkDir = input.walkDir;
    i.emotion = input.emotion;
    i.mood = ANIMATION_STATES[state].mood;
    i.phase = action && action.state === state ? Math.min(1, (this.now - action.startedAt) / action.duration) : undefined;
    return generatePose(i);
  }

  /** The priority a new gesture must match: the running gesture's, else a blocking base's. */
  private bar(): number {
    if (this.action) return this.action.priority;
    return this.blockingBar();
  }

  private blockingBar(): number {
    return BLOCKING.has(this.base) ? ANIMATION_STATES[this.base].priority : Number.POSITIVE_INFINITY;
  }

  private start(state: AnimationState, priority: number, duration: number, fade: number | undefined): void {
    const previous = this.state;
    const previousAction = this.action;
    this.action = { state, startedAt: this.now, priority, duration };
    if (priority <= P.control) this.queue = [];
    this.transition(previous, fade, previousAction);
    this.emit();
  }
}
