import { useEffect } from "react";
import { useHost, useSettings } from "../core";

/** Check-ins are paused only while a pause time is set and still ahead. */
export function isCheckinPaused(pausedUntil: number | null, now: number = Date.now()): boolean {
  return pausedUntil !== null && pausedUntil > now;
}

// setTimeout holds at most about 24.8 days; a longer pause is checked again then.
const LONGEST_WAIT_MS = 2_147_483_647;

/** Clears a check-in pause once its time has passed, and unticks the tray's mark. */
export function useExpiredPauseCleared(): void {
  const host = useHost();
  const [settings, update] = useSettings();
  const until = settings.proactive.pausedUntil;
  useEffect(() => {
    if (until === null) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const check = () => {
      const left = until - Date.now();
      if (left > 0) {
        timer = setTimeout(check, Math.min(left, LONGEST_WAIT_MS));
        return;
      }
      let cleared = false;
      update((s) => {
        if (s.proactive.pausedUntil !== null && !isCheckinPaused(s.proactive.pausedUntil)) {
          s.proactive.pausedUntil = null;
          cleared = true;
        }
      })
        .then(() => (cleared ? host.window.syncTray(false) : undefined))
        .catch((error: unknown) => console.error("Could not clear the check-in pause", error));
    };
    check();
    return () => clearTimeout(timer);
  }, [host, update, until]);
}
