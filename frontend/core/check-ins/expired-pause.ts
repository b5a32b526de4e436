import type { HostApi } from "../host/host-api";
import { checkInsPaused } from "./pause";

// setTimeout holds at most this long; a year's pause is waited for in steps.
const MAX_TIMER_MS = 2 ** 31 - 1;

/**
 * Clears the check-in pause once its time has passed (at start too) and
 * unticks the tray's mark, so that the stored value, the tray and the pages
 * agree that it is over. Either page may run it; the page that clears first
 * wins, the other finds nothing left to clear. Returns the stop function.
 */
export function clearExpiredPause(host: HostApi, onError: (e: unknown) => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const clearIfOver = () => {
    const until = host.settings.get().proactive.pausedUntil;
    if (until === null || checkInsPaused(until)) return;
    let cleared = false;
    void host.settings
      .update((draft) => {
        if (draft.proactive.pausedUntil !== until) return;
        draft.proactive.pausedUntil = null;
        cleared = true;
      })
      .then(() => (cleared ? host.window.syncTray(false) : undefined))
      .catch(onError);
  };
  const schedule = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const until = host.settings.get().proactive.pausedUntil;
    if (until === null) return;
    const wait = until - Date.now();
    if (wait <= 0) return clearIfOver();
    timer = setTimeout(schedule, Math.min(wait, MAX_TIMER_MS));
  };
  let last = host.settings.get().proactive.pausedUntil;
  const unsubscribe = host.settings.subscribe((next) => {
    if (next.proactive.pausedUntil === last) return;
    last = next.proactive.pausedUntil;
    schedule();
  });
  schedule();
  return () => {
    unsubscribe();
    if (timer !== null) clearTimeout(timer);
  };
}
