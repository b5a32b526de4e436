// When the companion may speak first: quiet hours, the check-in modes, the
// pause, the full-screen state, the spacing between messages and the quiet
// after the user's own activity. Pure functions over the settings.
import type { Settings } from "../settings/settings";
import { checkInsPaused } from "./pause";

export interface CheckInState {
  lastProactiveAt: number | null;
  lastUserActivityAt: number | null;
  /** Measured at the scheduler's last firing. */
  fullscreenBusy: boolean;
}

export type CheckInDecision = { allowed: true } | { allowed: false; reason: string };

const MINUTE = 60_000;
/** The quiet after the user's last message before a check-in may come. */
export const USER_QUIET_MS = 10 * MINUTE;

export function initialCheckInState(): CheckInState {
  return { lastProactiveAt: null, lastUserActivityAt: null, fullscreenBusy: false };
}

/** "HH:MM" as minutes after midnight, or null. */
export function parseHHMM(text: string): number | null {
  const match = /^(\d\d):(\d\d)$/.exec(text);
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return null;
  return hours * 60 + minutes;
}

export function inQuietHours(now: Date, start: string, end: string): boolean {
  const from = parseHHMM(start);
  const to = parseHHMM(end);
  if (from === null || to === null || from === to) return false;
  const m = now.getHours() * 60 + now.getMinutes();
  return from < to ? from <= m && m < to : m >= from || m < to;
}

export function mayCheckIn(settings: Settings, state: CheckInState, now: number): CheckInDecision {
  const p = settings.proactive;
  if (p.mode === "off" || p.mode === "reactive") return { allowed: false, reason: "Proactive messages are off." };
  if (p.mode === "focus") return { allowed: false, reason: "Focus mode." };
  if (checkInsPaused(p.pausedUntil, now)) return { allowed: false, reason: "Paused." };
  if (p.quietHours.enabled && inQuietHours(new Date(now), p.quietHours.start, p.quietHours.end)) {
    return { allowed: false, reason: "Quiet hours." };
  }
  if (state.fullscreenBusy && !p.allowDuringFullscreen) {
    return { allowed: false, reason: "A full-screen app or presentation is active." };
  }
  if (state.lastProactiveAt !== null && now - state.lastProactiveAt < p.minIntervalMinutes * MINUTE) {
    return { allowed: false, reason: "Cooldown." };
  }
  if (state.lastUserActivityAt !== null && now - state.lastUserActivityAt < USER_QUIET_MS) {
    return { allowed: false, reason: "You were just chatting." };
  }
  return { allowed: true };
}

export function nextCheckInAt(settings: Settings, state: CheckInState, now: number): number | null {
  const p = settings.proactive;
  if (p.mode === "off" || p.mode === "reactive" || p.mode === "focus" || p.mode === "task-aware") return null;
  if (p.mode === "scheduled") {
    const times = p.scheduledTimes
      .map(parseHHMM)
      .filter((t): t is number => t !== null)
      .sort((a, b) => a - b);
    const today = new Date(now);
    for (const dayOffset of [0, 1]) {
      for (const t of times) {
        const at = new Date(today.getFullYear(), today.getMonth(), today.getDate() + dayOffset, Math.floor(t / 60), t % 60, 0, 0).getTime();
        if (at > now) return Math.max(at, p.pausedUntil ?? 0);
      }
    }
    return null;
  }
  const last = state.lastProactiveAt ?? null;
  const activity = state.lastUserActivityAt ?? null;
  const base = last === null && activity === null ? now : Math.max(last ?? 0, activity ?? 0);
  return Math.max(base + p.minIntervalMinutes * MINUTE, now + MINUTE, p.pausedUntil ?? 0);
}
