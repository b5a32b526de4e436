import { checkInsPaused, type HostApi } from "../../core";

// setTimeout holds at most this long; a year's pause is waited for in steps.
const MAX_TIMER_MS = 2 ** 31 - 1;

/**
 * Clears the check-in pause once its time has passed (at start too), so that
 * the stored value, the tray's mark and the pages agree that it is over.
 * Returns the stop function.
 */
export function clearExpiredPause(host: HostApi, onError: (e: unknown) => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const clearIfOver = () => {
    const until = host.settings.get().proactive.pausedUntil;
    if (until === null || checkInsPaused(until)) return;
    void host.settings
      .update((draft) => {
        if (draft.proactive.pausedUntil === until) draft.proactive.pausedUntil = null;
      })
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
