export type EmotionId =
  | "neutral"
  | "joy"
  | "excited"
  | "curious"
  | "empathetic"
  | "surprised"
  | "confused"
  | "thinking"
  | "sleepy";

export interface EmotionProfile {
  valence: number;
  arousal: number;
  tilt: number;
}

export const EMOTION_PROFILES: Readonly<Record<EmotionId, EmotionProfile>> = {
  neutral: { valence: 0, arousal: 0.3, tilt: 0 },
  joy: { valence: 0.8, arousal: 0.6, tilt: 0.1 },
  excited: { valence: 0.9, arousal: 1, tilt: 0 },
  curious: { valence: 0.3, arousal: 0.55, tilt: 0.8 },
  empathetic: { valence: -0.35, arousal: 0.2, tilt: 0.35 },
  surprised: { valence: 0.2, arousal: 0.95, tilt: 0 },
  confused: { valence: -0.2, arousal: 0.45, tilt: 1 },
  thinking: { valence: 0, arousal: 0.35, tilt: 0.4 },
  sleepy: { valence: 0, arousal: 0.05, tilt: 0.2 },
};

export interface EmotionState {
  primary: EmotionId;
  confidence: number;
  intensity: number;
  valence: number;
  arousal: number;
  tilt: number;
}

export const NEUTRAL: EmotionState = Object.freeze({
  primary: "neutral",
  confidence: 1,
  intensity: 0,
  valence: 0,
  arousal: 0.3,
  tilt: 0,
}) as EmotionState;

export const EMOTION_HALF_LIFE_S = 18;

export type EmotionListener = (state: EmotionState) => void;

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

/** One current feeling that fades by half every 18 s; it has no timers, readers poll `state`. */
export class EmotionEngine {
  current: EmotionId = "neutral";
  confidence = 1;
  peak = 0;
  at = 0;
  readonly listeners = new Set<EmotionListener>();

  constructor(readonly now: () => number = Date.now) {}

  intensityNow(): number {
    if (this.peak <= 0) return 0;
    return this.peak * 0.5 ** ((this.now() - this.at) / 1000 / EMOTION_HALF_LIFE_S);
  }

  feel(emotion: EmotionId, options: { confidence?: number; intensity?: number } = {}): void {
    const confidence = options.confidence ?? 0.7;
    const intensity = clamp01(options.intensity ?? confidence);
    const current = this.intensityNow();
    // A weaker and less certain feeling cannot displace a stronger one.
    if (emotion !== this.current && intensity < current * 0.8 && confidence < this.confidence) return;
    this.peak = emotion === this.current ? Math.min(1, Math.max(intensity, current + intensity * 0.3)) : intensity;
    this.current = emotion;
    this.confidence = confidence;
    this.at = this.now();
    this.notify();
  }

  reset(): void {
    this.current = "neutral";
    this.confidence = 1;
    this.peak = 0;
    this.at = this.now();
    this.notify();
  }

  get state(): EmotionState {
    const e = this.intensityNow();
    if (e < 0.05) return NEUTRAL;
    const p = EMOTION_PROFILES[this.current];
    return {
      primary: this.current,
      confidence: this.confidence,
      intensity: e,
      valence: p.valence * e,
      arousal: 0.3 + (p.arousal - 0.3) * e,
      tilt: p.tilt * e,
    };
  }

  subscribe(listener: EmotionListener): () => void {
    this.listeners.add(listener);
    listener(this.state);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private notify(): void {
    const state = this.state;
    for (const listener of [...this.listeners]) listener(state);
  }
}

const EXPRESSION_EMOTIONS: Readonly<Record<string, EmotionId>> = {
  happy: "joy",
  celebrating: "excited",
  curious: "curious",
  empathetic: "empathetic",
  surprised: "surprised",
  noticed_user: "surprised",
  confused: "confused",
  error: "confused",
  thinking: "thinking",
  sleeping: "sleepy",
};

export function emotionForExpression(expression: string): EmotionId {
  return Object.hasOwn(EXPRESSION_EMOTIONS, expression) ? EXPRESSION_EMOTIONS[expression] : "neutral";
}

function words(...phrases: string[]): string {
  return `(?<![\\p{L}\\p{N}])(?:${phrases.join("|")})(?![\\p{L}\\p{N}])`;
}

function rule(source: string): RegExp {
  return new RegExp(source, "iu");
}

export const EMOTION_TEXT_RULES: ReadonlyArray<{ emotion: EmotionId; confidence: number; pattern: RegExp }> = [
  {
    emotion: "excited",
    confidence: 0.85,
    pattern: rule(
      words(
        "i got",
        "i passed",
        "i won",
        "i finished",
        "i did it",
        "i made it",
        "got the job",
        "it works",
        "nailed it",
        "we did it",
        "yay",
        "woo+hoo",
        "hooray",
      ),
    ),
  },
  {
    emotion: "joy",
    confidence: 0.75,
    pattern: rule(
      `${words(
        "thanks",
        "thank you",
        "love it",
        "love you",
        "love this",
        "you'?re the best",
        "you'?re amazing",
        "you'?re awesome",
        "great job",
        "well done",
        "haha",
        "lol",
      )}|😄|😊|❤️`,
    ),
  },
  {
    emotion: "empathetic",
    confidence: 0.85,
    pattern: rule(
      words(
        "i'?m (?:so )?(?:sad|tired|exhausted|stressed|anxious|worried|lonely|upset|down)",
        "bad day",
        "feel(?:ing)? (?:bad|low|awful|terrible)",
        "i failed",
        "broke up",
        "miss (?:her|him|them)",
      ),
    ),
  },
  {
    emotion: "surprised",
    confidence: 0.7,
    pattern: rule(`${words("wow", "whoa", "no way", "can'?t believe", "omg")}|${words("seriously", "really")}\\?`),
  },
  {
    emotion: "curious",
    confidence: 0.6,
    pattern: rule(words("i don'?t get", "i don'?t understand", "confused", "confusing", "makes no sense", "what do you mean")),
  },
  {
    emotion: "curious",
    confidence: 0.45,
    pattern: rule(`${words("how", "why", "what if", "i wonder", "tell me about", "explain")}.*\\?|\\?\\s*$`),
  },
];

export function emotionFromUserText(text: string): { emotion: EmotionId; confidence: number } | null {
  for (const { emotion, confidence, pattern } of EMOTION_TEXT_RULES) {
    if (pattern.test(text)) return { emotion, confidence };
  }
  return null;
}

const SHADING: Readonly<Partial<Record<EmotionId, readonly [number, number]>>> = {
  excited: [0.08, 0.1],
  joy: [0.04, 0.06],
  surprised: [0.05, 0.08],
  empathetic: [-0.1, -0.05],
  sleepy: [-0.12, -0.04],
  curious: [-0.03, 0.02],
  confused: [-0.03, 0.02],
  thinking: [-0.03, 0.02],
};

/** Rate and pitch factors for a spoken reply; the controller multiplies and clamps them. */
export function voiceForEmotion(state: EmotionState): { rate: number; pitch: number } {
  const shading = SHADING[state.primary];
  if (!shading) return { rate: 1, pitch: 1 };
  return { rate: 1 + shading[0] * state.intensity, pitch: 1 + shading[1] * state.intensity };
}
