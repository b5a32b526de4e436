/** How long "Pause check-ins" in the tray pauses them. */
export const CHECK_IN_PAUSE_MS = 365 * 86_400_000;

/** Check-ins are paused only while the stored pause time lies ahead; an expired one counts as none. */
export function checkInsPaused(pausedUntil: number | null, now: number = Date.now()): boolean {
  return pausedUntil !== null && pausedUntil > now;
}
