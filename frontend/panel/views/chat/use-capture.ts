import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, useHost, useSettings, type ScreenCapture } from "../../../core";
import { captureRefusal } from "./chat-settings";

export interface CaptureState {
  shot: ScreenCapture | null;
  error: string;
  capturing: boolean;
  capture(): Promise<void>;
  discard(): void;
}

/** A screenshot for review; with `auto`, one capture as soon as the view is shown. */
export function useCapture(auto: boolean): CaptureState {
  const host = useHost();
  const [settings] = useSettings();
  const [shot, setShot] = useState<ScreenCapture | null>(null);
  const [error, setError] = useState("");
  const [capturing, setCapturing] = useState(false);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const mounted = useRef(true);

  // Whoever asked (the shortcut, her camera button or the panel's own), the
  // copy is of what the user sees beneath: the panel and she both step aside.
  const capture = useCallback(async () => {
    setError("");
    const current = settingsRef.current;
    const refusal = captureRefusal(current);
    if (refusal) {
      setError(refusal);
      return;
    }
    setCapturing(true);
    try {
      const result = await host.system.capture(current.screen.maxWidth, { hideAll: true });
      if (mounted.current) setShot(result);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    } finally {
      if (mounted.current) setCapturing(false);
    }
  }, [host]);

  // Strict mode runs effects twice in development: one mount, one capture.
  const started = useRef(false);
  useEffect(() => {
    mounted.current = true;
    if (auto && !started.current) {
      started.current = true;
      void capture();
    }
    return () => {
      mounted.current = false;
    };
  }, [auto, capture]);

  return { shot, error, capturing, capture, discard: () => setShot(null) };
}
