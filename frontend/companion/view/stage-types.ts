import type { AnimationDirector } from "../avatar/director";

export type StageStatus =
  | { state: "loading"; progress: number }
  | { state: "ready"; triangles: number }
  | { state: "error"; message: string };

export type DirectorControls = Pick<AnimationDirector, "setBase" | "play" | "interrupt">;

/** The avatar stage as the companion view drives it. */
export interface AvatarStageLike {
  readonly anim: DirectorControls;
  readonly framesRendered: number;
  load(): Promise<void>;
  setSpeech(level: number): void;
  setWalkDir(direction: number): void;
  setEmotion(emotion: { valence: number; arousal: number; tilt: number } | null): void;
  setLook(x: number, y: number): void;
  setAnimation(mode: string): void;
  setPerformance(level: string): void;
  pause(): void;
  resume(): void;
  dispose(): void;
  /** Draws a frame soon, even with animation off. */
  kick(): void;
  /** listener sees the canvas right after each frame is drawn; returns the unsubscribe. */
  onRendered(listener: (canvas: HTMLCanvasElement) => void): () => void;
}

export interface StageOptions {
  canvas: HTMLCanvasElement;
  url: string;
  animation: string;
  performance: string;
  framing: number;
  maxPixelRatio: number;
  onStatus(status: StageStatus): void;
  onMissingClip(name: string): void;
  trackDocumentVisibility: boolean;
  /** What will draw the character; the stage asks before it makes its renderer. */
  renderer(): Promise<{ name: string; software: boolean }>;
}

export type StageFactory = (options: StageOptions) => AvatarStageLike | Promise<AvatarStageLike>;
