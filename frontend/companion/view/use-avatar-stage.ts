import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, logDiagnostic, logNote, recordMetrics, type HostApi, type Settings } from "../../core";
import { findRenderer, type RendererInfo } from "../avatar/gl-renderer";
import { MODEL_URL } from "../avatar/model-loader";
import { markStart } from "../avatar/start-marks";
import type { CompanionServices } from "../services/types";
import { bindAvatar } from "./bind-avatar";
import { whenOnScreen } from "./tell-drawn";
import type { AvatarStageLike, StageFactory, StageStatus } from "./stage-types";

const FPS_WINDOW_MS = 10_000;

export function stageAnimation(setting: string): string {
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  return setting === "full" && reduced ? "reduced" : setting;
}

/**
 * What draws the character, asked once per page and written down for the
 * performance settings, which live in the other window.
 */
export function useRendererInfo(host: HostApi): () => Promise<RendererInfo> {
  return useMemo(() => {
    let found: Promise<RendererInfo> | null = null;
    return () =>
      (found ??= findRenderer(() => host.system.glRenderer()).then((info) => {
        recordMetrics({ avatarRenderer: info.name, avatarSoftware: info.software });
        if (info.software) logNote("avatar", `drawn in software (${info.name}): no multisampling, frames as she moves`);
        return info;
      }));
  }, [host]);
}

/**
 * Creates the stage in the container behind `canvasRef` and loads the model;
 * redone when compact mode changes or on retry. It starts before the services
 * exist: the character is the first thing the window shows.
 */
export function useAvatarStage(
  settings: Settings,
  createStage: StageFactory,
  renderer: () => Promise<RendererInfo>,
  onDrawn?: () => void,
) {
  const canvasRef = useRef<HTMLDivElement | null>(null);
  const stageRef = useRef<AvatarStageLike | null>(null);
  const [stage, setStage] = useState<AvatarStageLike | null>(null);
  const [status, setStatus] = useState<StageStatus>({ state: "loading", progress: 0 });
  // The stage's first frame has reached the screen: until then its poster stays.
  const [frameShown, setFrameShown] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const rendererRef = useRef(renderer);
  rendererRef.current = renderer;
  // Told once per page: her first 3D frame is on its way to the screen, or the stage gave up.
  const drawnRef = useRef(onDrawn);
  drawnRef.current = onDrawn;
  const toldDrawn = useRef(false);
  const tellDrawn = useCallback(() => {
    if (toldDrawn.current) return;
    toldDrawn.current = true;
    drawnRef.current?.();
  }, []);
  const compact = settings.companion.compact;

  useEffect(() => {
    const container = canvasRef.current;
    if (!container) return;
    const { companion } = settingsRef.current;
    markStart("stage-mounted");
    const canvas = document.createElement("canvas");
    canvas.className = "avatar-canvas";
    container.appendChild(canvas);
    setStatus({ state: "loading", progress: 0 });
    setFrameShown(false);
    let alive = true;
    let made: AvatarStageLike | null = null;
    let fpsTimer: ReturnType<typeof setInterval> | undefined;
    const options = {
      canvas,
      url: MODEL_URL,
      animation: stageAnimation(companion.animation),
      performance: companion.performance,
      framing: compact ? 0.42 : 1,
      maxPixelRatio: companion.performance === "quality" ? 2 : 1.25,
      onStatus: (next: StageStatus) => {
        if (!alive) return;
        if (next.state === "error") tellDrawn();
        setStatus(next);
      },
      onMissingClip: (name: string) => logNote("avatar", `no "${name}" clip in the model; using procedural motion`),
      // The host's visibility event decides when the stage renders.
      trackDocumentVisibility: false,
      renderer: () => rendererRef.current(),
    };
    new Promise<AvatarStageLike>((resolve) => resolve(createStage(options))).then(
      (created) => {
        if (!alive) return created.dispose();
        made = created;

        stageRef.current = created;
        setStage(created);
        // For the start-up bench: once the first 3D frame has been drawn (not
        // merely when the model is ready, before the driver compiles for it).
        const offFirst = created.onRendered(() => {
          offFirst();
          performance.mark?.("mavo:avatar-drawn");
          tellDrawn();
          whenOnScreen(() => alive && setFrameShown(true));
        });
        void created.load();
        let lastFrames = created.framesRendered;
        fpsTimer = setInterval(() => {
          const frames = created.framesRendered;
          recordMetrics({ avatarFps: Math.round((frames - lastFrames) / 10), avatarAt: Date.now() });
          lastFrames = frames;
        }, FPS_WINDOW_MS);
      },
      (error: unknown) => {
        if (!alive) return;
        tellDrawn();
        setStatus({ state: "error", message: errorText(error) });
      },
    );
    return () => {
      alive = false;
      clearInterval(fpsTimer);
      made?.dispose();
      canvas.remove();
      if (stageRef.current === made) stageRef.current = null;
    };
  }, [compact, attempt, createStage, tellDrawn]);

  const animation = settings.companion.animation;
  const performanceLevel = settings.companion.performance;
  useEffect(() => {
    stage?.setAnimation(stageAnimation(animation));
    stage?.setPerformance(performanceLevel);
  }, [stage, animation, performanceLevel]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  return { canvasRef, stageRef, stage, status, frameShown, retry };
}

/** Connects the services to the stage once both exist; undone when either goes. */
export function useAvatarBinding(stage: AvatarStageLike | null, services: CompanionServices | null): void {
  useEffect(() => (stage && services ? bindAvatar(stage.anim, stage, services) : undefined), [stage, services]);
}
