import { describeWhen, triggerAppLabel, type Reminder } from "../../../core";

const UPCOMING = new Set(["pending", "snoozed"]);
const HISTORY_ROWS = 30;

/** The last 30 past reminders in the repository's order, newest first. */
export function pastReminders(all: readonly Reminder[]): Reminder[] {
  return all
    .filter((r) => !UPCOMING.has(r.status))
    .slice(-HISTORY_ROWS)
    .reverse();
}

/** The hint under an upcoming reminder. */
export function reminderHint(reminder: Reminder, now: number = Date.now()): string {
  const when = reminder.triggerApp
    ? `when you open ${triggerAppLabel(reminder.triggerApp)}`
    : describeWhen(reminder.dueAt, reminder.recurrence, now);
  return `· ${when}${reminder.status === "snoozed" ? " (snoozed)" : ""}`;
}

/** The due time of the reminder form, or null unless it parses as a local time after now. */
export function reminderTime(at: string, now: number = Date.now()): number | null {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(at)) return null;
  const ms = new Date(at).getTime();
  return Number.isFinite(ms) && ms > now ? ms : null;
}
