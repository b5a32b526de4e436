import { useCallback, useEffect, useRef, useState } from "react";
import { logDiagnostic, recordMetrics, type Settings } from "../../core";
import type { AvatarStageLike, StageFactory, StageStatus } from "./stage-types";

const MODEL_URL = "/models/mavo.glb";
const FPS_WINDOW_MS = 10_000;

export type BindStage = (stage: AvatarStageLike) => () => void;

export function stageAnimation(setting: string): string {
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  return setting === "full" && reduced ? "reduced" : setting;
}

/**
 * Creates the stage in the container behind `canvasRef`, binds it and loads the
 * model; redone when compact mode changes or on retry.
 */
export function useAvatarStage(settings: Settings, bind: BindStage, createStage: StageFactory) {
  const canvasRef = useRef<HTMLDivElement | null>(null);
  const stageRef = useRef<AvatarStageLike | null>(null);
  const [status, setStatus] = useState<StageStatus>({ state: "loading", progress: 0 });
  const [attempt, setAttempt] = useState(0);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const bindRef = useRef(bind);
  bindRef.current = bind;
  const compact = settings.companion.compact;

  useEffect(() => {
    const container = canvasRef.current;
    if (!container) return;
    const { companion } = settingsRef.current;
    const canvas = document.createElement("canvas");
    canvas.className = "avatar-canvas";
    container.appendChild(canvas);
    setStatus({ state: "loading", progress: 0 });
    let alive = true;
    const stage = createStage({
      canvas,
      url: MODEL_URL,
      animation: stageAnimation(companion.animation),
      performance: companion.performance,
      framing: compact ? 0.42 : 1,
      maxPixelRatio: companion.performance === "quality" ? 2 : 1.25,
      onStatus: (next) => alive && setStatus(next),
      onMissingClip: (name) => logDiagnostic("avatar", `no "${name}" clip in the model; using procedural motion`),
      // The host's visibility event decides when the stage renders.
      trackDocumentVisibility: false,
    });
    stageRef.current = stage;
    const unbind = bindRef.current(stage);
    void stage.load();
    let lastFrames = stage.framesRendered;
    const fpsTimer = setInterval(() => {
      const frames = stage.framesRendered;
      recordMetrics({ avatarFps: Math.round((frames - lastFrames) / 10), avatarAt: Date.now() });
      lastFrames = frames;
    }, FPS_WINDOW_MS);
    return () => {
      alive = false;
      clearInterval(fpsTimer);
      unbind();
      stage.dispose();
      canvas.remove();
      if (stageRef.current === stage) stageRef.current = null;
    };
  }, [compact, attempt, createStage]);

  const animation = settings.companion.animation;
  const performance = settings.companion.performance;
  useEffect(() => {
    stageRef.current?.setAnimation(stageAnimation(animation));
    stageRef.current?.setPerformance(performance);
  }, [animation, performance]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  return { canvasRef, stageRef, status, retry };
}
