import { useCallback, useEffect, useState, type RefObject } from "react";
import type { HostApi } from "../../core";
import { WindowShapeReporter, type ShapedStage } from "../window/shape-reporter";

/**
 * Reports what the page under rootRef draws, for a screen without a
 * compositing manager; returns the function that hands it each new stage
 * (and returns the detach).
 */
export function useWindowShape(host: HostApi, rootRef: RefObject<HTMLElement | null>) {
  const [reporter] = useState(() => new WindowShapeReporter(host, () => rootRef.current));
  useEffect(() => {
    let stop: (() => void) | null = null;
    let alive = true;
    reporter
      .start()
      .then((s) => (alive ? (stop = s) : s()))
      .catch((error: unknown) => console.warn("window shape unavailable", error));
    return () => {
      alive = false;
      stop?.();
    };
  }, [reporter]);
  return useCallback((stage: ShapedStage) => reporter.attach(stage), [reporter]);
}
