import { checkInsPaused, type HostApi, type Settings } from "../../core";

/** The tray's marks as the settings have them: check-ins paused, and desktop awareness paused while it is on. */
export function syncTrayMarks(host: HostApi, settings: Settings): Promise<void> {
  const { enabled, paused } = settings.awareness;
  return host.window.syncTray(checkInsPaused(settings.proactive.pausedUntil), enabled && paused);
}

/** Whether a change of the settings moves one of the tray's marks. */
export function trayMarksChanged(before: Settings, next: Settings): boolean {
  const awarenessMark = (s: Settings) => s.awareness.enabled && s.awareness.paused;
  return JSON.stringify(before.proactive) !== JSON.stringify(next.proactive) || awarenessMark(before) !== awarenessMark(next);
}
