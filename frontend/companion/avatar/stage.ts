import {
  AnimationMixer,
  Box3,
  Color,
  DirectionalLight,
  Group,
  HemisphereLight,
  NeutralToneMapping,
  PerspectiveCamera,
  Scene,
  SRGBColorSpace,
  Vector2,
  Vector3,
  WebGLRenderer,
  type AnimationAction,
  type AnimationClip,
  type Material,
  type Mesh,
  type Object3D,
  type Texture,
} from "three";
import { BoneRig } from "./bone-rig";
import { PAGE_CLOCK, type ClockHandle, type FrameClock } from "./frame-clock";
import { ANIMATION_STATES, AnimationDirector, type AnimationSnapshot, type FrameInput } from "./director";
import { UNKNOWN_RENDERER, type RendererInfo } from "./gl-renderer";
import { loadModelFile, MODEL_URL, type ModelFile } from "./model-loader";
import { markStart } from "./start-marks";
import { MotionGauge } from "./motion-gauge";
import { blendPose, clamp, frameRateFor, neutralPose, type EmotionInput, type Performance, type PoseRecord } from "./pose-record";
import { RenderListeners, type RenderListener } from "./render-listeners";
import { installVirtualRig, type VirtualRigUniforms } from "./virtual-rig";
import { errorText } from "../../core/log";

export type AnimationMode = "full" | "reduced" | "off";

export type AvatarStatus =
  | { state: "loading"; progress: number }
  | { state: "ready"; triangles: number }
  | { state: "error"; message: string };

export interface AvatarStageOptions {
  canvas: HTMLCanvasElement;
  url?: string;
  animation?: AnimationMode;
  performance?: Performance;
  framing?: number;
  maxPixelRatio?: number;
  onStatus?: (status: AvatarStatus) => void;
  onMissingClip?: (state: string) => void;
  trackDocumentVisibility?: boolean;
  /** What will draw; asked before the renderer is made. None: a graphics card is assumed. */
  renderer?: () => Promise<RendererInfo>;
  /** Multisampled edges; by default on, except on a software renderer. */
  antialias?: boolean;
  /** Draw a frame only when the figure moved a visible amount; by default only on a software renderer. */
  motionPacing?: boolean;
  /** Where the frame loop reads the time and schedules its frames; by default the page's. */
  clock?: FrameClock;
}

export { MODEL_URL };
const FALLBACK_MS = 120;
// Drawing-buffer pixels the figure must have moved for a frame to be drawn under motion pacing.
const VISIBLE_MOTION_PX = 1;
// Under motion pacing the loop waits at most this many of the level's periods,
// so that motion starting afresh (a glance, a gesture) is caught soon.
const MOTION_WAIT_PERIODS = 3;
const TAN14 = Math.tan((14 * Math.PI) / 180);
const INTENSITY: Record<AnimationMode, number> = { off: 0, reduced: 0.45, full: 1 };

/** Camera distance and aim height for a figure of height h (see frame()). */
export function framingFor(h: number, framing: number, aspect: number, withRig: boolean): { distance: number; aim: number } {
  const margin = withRig ? 1.18 : 1.06;
  const distance = Math.max((h * framing * margin) / 2 / TAN14, (0.42 * 1.15) / 2 / (TAN14 * aspect));
  const aim = h * (1 - framing / 2) + (withRig ? 0.05 * framing * h : 0);
  return { distance, aim };
}

function isMesh(o: Object3D): o is Mesh {
  return (o as Mesh).isMesh === true;
}

/** Frees geometries, materials and every texture a material references, each once. */
export function freeModel(model: Object3D): void {
  const textures = new Set<Texture>();
  const materials = new Set<Material>();
  model.traverse((o) => {
    if (!isMesh(o)) return;
    o.geometry.dispose();
    for (const m of Array.isArray(o.material) ? o.material : [o.material]) materials.add(m);
  });
  for (const material of materials) {
    for (const value of Object.values(material)) {
      if ((value as Texture | null)?.isTexture) textures.add(value as Texture);
    }
    material.dispose();
  }
  for (const texture of textures) texture.dispose();
}

export class AvatarStage {
  opts: AvatarStageOptions;
  renderer: WebGLRenderer | null = null;
  scene = new Scene();
  camera = new PerspectiveCamera(28, 1, 0.01, 20);
  pivot = new Group();
  model: Object3D | null = null;
  private readonly clock: FrameClock;
  private raf: ClockHandle | null = null;
  private delayTimer: ClockHandle | null = null;
  lastFrame = 0;
  start: number;
  pose: PoseRecord = neutralPose();
  anim: AnimationDirector;
  mixer: AnimationMixer | null = null;
  actions = new Map<string, AnimationAction>();
  currentClip: string | null = null;
  speech = 0;
  walkDir = 1;
  emotion: EmotionInput | null = null;
  look = new Vector2(0, 0);
  paused = false;
  disposed = false;
  animation: AnimationMode;
  performanceLevel: Performance;
  private resizeObserver: ResizeObserver | null = null;
  modelHeight = 1;
  rig: VirtualRigUniforms | null = null;
  boneRig: BoneRig | null = null;
  private fallbackTimer: ClockHandle | null = null;
  framesRendered = 0;
  private readonly rendered = new RenderListeners();
  /** Frames the loop computed but did not draw: the figure had not moved a visible amount. */
  framesSkipped = 0;
  rendererInfo: RendererInfo = UNKNOWN_RENDERER;
  motionPacing = false;
  private gauge: MotionGauge | null = null;
  // Reused every frame.
  private readonly input: FrameInput = { t: 0, speech: 0, lookX: 0, lookY: 0, intensity: 1, walkDir: 1, emotion: null };

  constructor(options: AvatarStageOptions) {
    this.opts = options;
    this.clock = options.clock ?? PAGE_CLOCK;
    this.start = this.clock.now();
    this.anim = new AnimationDirector((state) => this.opts.onMissingClip?.(state));
    this.anim.subscribe((snapshot) => this.onAnimChange(snapshot));
    this.animation = options.animation ?? "full";
    this.performanceLevel = options.performance ?? "balanced";
    this.scene.add(this.pivot);
    this.setupLights();
    if (typeof ResizeObserver !== "undefined") this.resizeObserver = new ResizeObserver(() => this.resize());
  }

  async load(): Promise<void> {
    this.status({ state: "loading", progress: 0 });
    // The download and the decoder start at once, beside the question of what draws.
    const file = loadModelFile(this.opts.url ?? MODEL_URL, (progress) => this.status({ state: "loading", progress }));
    file.catch(() => undefined);
    try {
      this.rendererInfo = this.opts.renderer ? await this.opts.renderer().catch(() => UNKNOWN_RENDERER) : UNKNOWN_RENDERER;
      markStart("renderer-known");
      if (this.disposed) {
        file.then((late) => freeModel(late.scene), () => undefined);
        return;
      }
      // Multisampling is the largest part of a software renderer's cost per frame.
      const software = this.rendererInfo.software;
      this.motionPacing = this.opts.motionPacing ?? software;
      const canvas = this.opts.canvas;
      const renderer = new WebGLRenderer({
        canvas,
        alpha: true,
        antialias: this.opts.antialias ?? !software,
        premultipliedAlpha: true,
        powerPreference: "low-power",
        preserveDrawingBuffer: false,
      });
      renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, this.opts.maxPixelRatio ?? 1.5));
      renderer.setClearColor(0x000000, 0);
      renderer.outputColorSpace = SRGBColorSpace;
      renderer.toneMapping = NeutralToneMapping;
      canvas.addEventListener("webglcontextlost", this.onContextLost);
      canvas.addEventListener("webglcontextrestored", this.onContextRestored);
      this.renderer = renderer;
      markStart("gl-context");

      const model = await this.show(await file);
      if (!model) return;
      this.status({ state: "ready", triangles: model.triangles });
      markStart("first-draw");
      this.renderOnce();
      this.schedule();
    } catch (error) {
      this.status({ state: "error", message: errorText(error) });
      // Without its model the frame loop stops instead of scheduling frames with nothing to draw.
      this.dropModel();
      this.teardownRenderer();
    }
  }

  /**
   * Prepares the loaded model and compiles its shaders before it counts as
   * shown: compiling is left to the driver's own threads where it can, and a
   * first frame drawn before that would wait for them on the page's thread.
   * Null when the stage was disposed meanwhile (the model is then freed).
   */
  private async show(file: ModelFile): Promise<{ triangles: number } | null> {
    const model = file.scene;
    if (this.disposed || !this.renderer) {
      freeModel(model);
      return null;
    }
    this.setupClips(model, file.animations);
    const triangles = this.prepareModel(model);
    this.boneRig = BoneRig.detect(model);
    if (!this.boneRig) this.rig = installVirtualRig(model);
    this.pivot.add(model);
    // The first frame shows the pose the loop starts from (the poster's), not the file's rest pose.
    this.applyPose();
    markStart("model-prepared");
    await this.renderer.compileAsync(this.scene, this.camera);
    markStart("shaders-compiled");
    if (this.disposed) {
      this.pivot.remove(model);
      freeModel(model);
      return null;
    }
    this.model = model;
    if (this.motionPacing) this.gauge = new MotionGauge(model, this.rig);
    this.frame();
    this.resizeObserver?.observe(this.opts.canvas);
    if (this.opts.trackDocumentVisibility ?? true) document.addEventListener("visibilitychange", this.onVisibility);
    return { triangles };
  }

  private dropModel(): void {
    this.cancelSchedule();
    if (this.mixer) {
      this.mixer.stopAllAction();
      if (this.model) this.mixer.uncacheRoot(this.model);
    }
    this.mixer = null;
    this.actions.clear();
    this.currentClip = null;
    this.resizeObserver?.disconnect();
    document.removeEventListener("visibilitychange", this.onVisibility);
    if (this.model) {
      freeModel(this.model);
      this.pivot.remove(this.model);
      this.model = null;
    }
    this.boneRig = null;
    this.rig = null;
    this.gauge = null;
  }

  get mood(): string {
    return ANIMATION_STATES[this.anim.state].mood;
  }

  setWalkDir(direction: number): void {
    this.walkDir = direction >= 0 ? 1 : -1;
  }

  setSpeech(level: number): void {
    this.speech = clamp(level, 0, 1);
  }

  setEmotion(emotion: EmotionInput | null | undefined): void {
    this.emotion = emotion ?? null;
  }

  setLook(x: number, y: number): void {
    // The cursor is polled 8 times a second; an unchanged gaze must not draw a frame.
    if (this.look.x === x && this.look.y === y) return;
    this.look.set(x, y);
    if (this.animation === "off") this.kick();
  }

  setAnimation(mode: AnimationMode): void {
    this.animation = mode;
    this.kick();
  }

  setPerformance(level: Performance): void {
    this.performanceLevel = level;
  }

  pause(): void {
    this.paused = true;
    this.cancelSchedule();
  }

  resume(): void {
    if (!this.paused) return;
    this.paused = false;
    this.lastFrame = 0;
    // What the window showed before it was hidden may be gone: the first frame is always drawn.
    this.gauge?.forget();
    this.kick();
  }

  resize(): void {
    const canvas = this.opts.canvas;
    const width = Math.max(1, Math.round(canvas.clientWidth));
    const height = Math.max(1, Math.round(canvas.clientHeight));
    this.renderer?.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.frame();
    this.renderOnce();
  }

  dispose(): void {
    this.disposed = true;
    this.dropModel();
    this.teardownRenderer();
  }

  setupClips(model: Object3D, clips: AnimationClip[]): void {
    this.anim.setAvailableClips(clips.map((c) => c.name));
    if (clips.length === 0) return;
    this.mixer = new AnimationMixer(model);
    for (const clip of clips) this.actions.set(clip.name, this.mixer.clipAction(clip));
    // The current state's clip starts now, not only at the next change of state.
    this.playClip(this.anim.snapshot);
  }

  onAnimChange(snapshot: AnimationSnapshot): void {
    if (snapshot.transition === 0) this.playClip(snapshot);
    this.kick();
  }

  private playClip(snapshot: AnimationSnapshot): void {
    if (!this.mixer || !snapshot.clip || snapshot.clip === this.currentClip) return;
    const action = this.actions.get(snapshot.clip);
    if (!action) return;
    const fade = ANIMATION_STATES[snapshot.state].fadeIn;
    action.reset().setEffectiveWeight(1).play();
    const current = this.currentClip ? this.actions.get(this.currentClip) : undefined;
    if (current) action.crossFadeFrom(current, fade, false);
    else action.fadeIn(fade);
    this.currentClip = snapshot.clip;
  }

  setupLights(): void {
    this.scene.add(new HemisphereLight(0xffffff, 0x3a3550, 2.2));
    const key = new DirectionalLight(0xffffff, 1.1);
    key.position.set(0.6, 1.2, 2);
    const rim = new DirectionalLight(new Color("#8b7bff"), 1.4);
    rim.position.set(-1.2, 1.4, -1.5);
    this.scene.add(key, rim);
  }

  /** Scales the model to height 1 standing on y = 0 about the vertical axis; returns its triangles. */
  prepareModel(model: Object3D): number {
    model.updateWorldMatrix(true, true);
    const box = new Box3().setFromObject(model);
    const height = box.max.y - box.min.y;
    model.scale.multiplyScalar(1 / (height > 0 ? height : 1));
    model.updateWorldMatrix(true, true);
    box.setFromObject(model);
    const centre = box.getCenter(new Vector3());
    model.position.x -= centre.x;
    model.position.y -= box.min.y;
    model.position.z -= centre.z;
    model.updateWorldMatrix(true, true);
    this.modelHeight = 1;
    let triangles = 0;
    model.traverse((o) => {
      if (!isMesh(o)) return;
      o.castShadow = false;
      o.receiveShadow = false;
      o.frustumCulled = false;
      const geometry = o.geometry;
      triangles += geometry.index ? geometry.index.count / 3 : (geometry.getAttribute("position")?.count ?? 0) / 3;
    });
    return Math.round(triangles);
  }

  frame(): void {
    const rig = this.boneRig;
    let h = this.modelHeight;
    if (rig) {
      const top = rig.headTop();
      if (top !== null) h = Math.min(this.modelHeight, top);
    }
    const { distance, aim } = framingFor(h, this.opts.framing ?? 1, this.camera.aspect, rig !== null);
    this.camera.position.set(0, aim + 0.02, distance);
    this.camera.lookAt(0, aim, 0);
  }

  intensity(): number {
    return INTENSITY[this.animation] ?? 1;
  }

  kick(): void {
    if (this.paused || !this.model) return;
    this.cancelSchedule();
    this.schedule(0);
  }

  /** Waits out the rest of the frame period, then aligns to an animation frame (or the fallback). */
  schedule(delay?: number): void {
    if (this.paused || this.disposed || !this.model) return;
    if (this.animation === "off" && delay === undefined) return;
    // One pending frame at most: snapshots that arrive inside a frame kick it too.
    this.cancelSchedule();
    const period = 1000 / frameRateFor(this.performanceLevel, this.mood);
    // Under motion pacing the next frame is due when she will have moved a
    // visible amount, never sooner than the level's period.
    const due = this.gauge
      ? Math.min(period * MOTION_WAIT_PERIODS, Math.max(period, this.gauge.msUntil(VISIBLE_MOTION_PX)))
      : period;
    const wait = delay ?? Math.max(0, due - (this.clock.now() - this.lastFrame));
    this.delayTimer = this.clock.setTimeout(this.onDelay, wait);
  }

  cancelSchedule(): void {
    if (this.delayTimer !== null) this.clock.clearTimeout(this.delayTimer);
    if (this.fallbackTimer !== null) this.clock.clearTimeout(this.fallbackTimer);
    if (this.raf !== null) this.clock.cancelAnimationFrame(this.raf);
    this.delayTimer = null;
    this.fallbackTimer = null;
    this.raf = null;
  }

  tick(timestamp: number): void {
    if (this.paused || this.disposed || !this.model) return;
    const dt = this.lastFrame ? Math.min(0.25, Math.max(0, (timestamp - this.lastFrame) / 1000)) : 1 / 30;
    this.lastFrame = timestamp;
    const input = this.input;
    input.t = (timestamp - this.start) / 1000;
    input.speech = this.speech;
    input.lookX = this.look.x;
    input.lookY = this.look.y;
    input.intensity = this.intensity();
    input.walkDir = this.walkDir;
    input.emotion = this.emotion;
    const target = this.anim.update(dt, input);
    this.mixer?.update(dt);
    blendPose(this.pose, target, dt, 0.06, this.pose);
    this.applyPose();
    if (this.gauge && !this.movedVisibly(this.gauge)) {
      this.framesSkipped++;
    } else {
      this.renderOnce(true);
    }
    this.schedule();
  }

  private movedVisibly(gauge: MotionGauge): boolean {
    this.scene.updateMatrixWorld();
    const canvas = this.opts.canvas;
    gauge.measure(this.camera, canvas.width, canvas.height, this.clock.now());
    return gauge.moved() >= VISIBLE_MOTION_PX;
  }

  applyPose(): void {
    const p = this.pose;
    this.pivot.position.set(p.posX, p.posY, 0);
    this.pivot.rotation.set(p.rotX, p.rotY, p.rotZ);
    this.pivot.scale.set(p.scaleXZ, p.scaleY, p.scaleXZ);
    if (this.boneRig) {
      this.boneRig.apply(p);
    } else if (this.rig) {
      this.rig.kHeadRot.value.set(p.headPitch, p.headYaw, p.headRoll);
      this.rig.kSpineRot.value.set(p.spinePitch, p.spineYaw, p.spineRoll);
      this.rig.kChest.value = p.chest;
      this.rig.kHipRot.value.set(p.hipPitch, p.hipYaw, p.hipRoll);
      this.rig.kPelvisRot.value.set(p.pelvisPitch, 0, 0);
    }
  }

  /** Draws the current pose; `measured` when the motion gauge has just read it. */
  renderOnce(measured = false): void {
    const renderer = this.renderer;
    if (!renderer || !this.model || this.disposed || renderer.getContext().isContextLost()) return;
    if (this.gauge && !measured) this.movedVisibly(this.gauge);
    renderer.render(this.scene, this.camera);
    this.gauge?.markDrawn();
    this.framesRendered++;
    this.rendered.notify(this.opts.canvas);
  }

  /** listener sees each frame's canvas right after it is drawn; returns the unsubscribe. */
  onRendered(listener: RenderListener): () => void {
    return this.rendered.add(listener);
  }

  teardownRenderer(): void {
    const renderer = this.renderer;
    if (!renderer) return;
    this.renderer = null;
    this.opts.canvas.removeEventListener("webglcontextlost", this.onContextLost);
    this.opts.canvas.removeEventListener("webglcontextrestored", this.onContextRestored);
    renderer.dispose();
    renderer.forceContextLoss();
  }

  private status(status: AvatarStatus): void {
    this.opts.onStatus?.(status);
  }

  private readonly onDelay = (): void => {
    this.delayTimer = null;
    this.raf = this.clock.requestAnimationFrame(this.onAnimationFrame);
    this.fallbackTimer = this.clock.setTimeout(this.onFallback, FALLBACK_MS);
  };

  private readonly onAnimationFrame = (timestamp: number): void => {
    this.raf = null;
    if (this.fallbackTimer !== null) this.clock.clearTimeout(this.fallbackTimer);
    this.fallbackTimer = null;
    this.tick(timestamp);
  };

  private readonly onFallback = (): void => {
    this.fallbackTimer = null;
    if (this.raf !== null) this.clock.cancelAnimationFrame(this.raf);
    this.raf = null;
    this.tick(this.clock.now());
  };

  private readonly onVisibility = (): void => {
    if (document.hidden) this.pause();
    else this.resume();
  };

  private readonly onContextLost = (event: Event): void => {
    event.preventDefault();
    this.pause();
    this.cancelSchedule();
    this.status({ state: "error", message: "Graphics context lost" });
  };

  private readonly onContextRestored = (): void => {
    if (this.disposed || !this.model) return;
    this.status({ state: "ready", triangles: 0 });
    this.resize();
    this.resume();
  };
}
