import { errorText, EVENTS, logDiagnostic, type HostApi, type ReminderNotice } from "../../core";
import { playChime } from "./chime";

export const REMINDER_TITLE = "Mavo · Reminder";

export interface FireDeps {
  host: Pick<HostApi, "settings" | "window" | "notify" | "events">;
  showReminder(notice: ReminderNotice): void;
  chime?: () => void;
}


/**
 * Brings the companion forward with the reminder in its bubble, a chime and a
 * system notification. The window and the notification may fail on their own
 * (no window, no notification service); the bubble is shown either way.
 */
export async function fireReminder(deps: FireDeps, notice: ReminderNotice): Promise<void> {
  const { host } = deps;
  try {
    await host.window.show("companion");
  } catch (error) {
    logDiagnostic("reminders", `the companion could not be shown: ${errorText(error)}`);
  }
  if (host.settings.get().reminders.sound) (deps.chime ?? playChime)();
  deps.showReminder(notice);
  try {
    await host.notify(REMINDER_TITLE, notice.text);
  } catch (error) {
    logDiagnostic("reminders", `notification not sent: ${errorText(error)}`);
  }
  await host.events.emit(EVENTS.dataChanged, "reminders").catch(() => undefined);
}
