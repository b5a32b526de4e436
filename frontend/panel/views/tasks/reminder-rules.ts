import { describeWhen, pagePath, permissionLabel, triggerAppLabel, type Reminder, type Settings } from "../../../core";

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

const pad = (n: number) => String(n).padStart(2, "0");

/** A local time as the date-and-time field holds it. */
export function fieldTime(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The time the reminder form starts with: an hour ahead, on the next five minutes. */
export function defaultReminderTime(now: number = Date.now()): string {
  const step = 5 * 60_000;
  const d = new Date(now + 60 * 60_000);
  d.setSeconds(0, 0);
  return fieldTime(Math.ceil(d.getTime() / step) * step);
}

/** Why the reminder form's time can't be used, or null when it can. */
export function reminderTimeProblem(at: string, now: number = Date.now()): string | null {
  if (at === "") return "Enter the whole date and time (day, month, year, hour and minutes).";
  return reminderTime(at, now) === null ? "That time has passed. Pick a later one." : null;
}

/** Until the model may add tasks, the card says where that is allowed. */
export function tasksDescription(settings: Settings): string {
  const asked = "Mavo can add and complete tasks when you ask";
  if (settings.tools.granted.includes("tasks")) return `${asked}.`;
  return `${asked} once you allow it in ${pagePath("actions", permissionLabel("tasks"))}.`;
}

/** What saying a reminder does with the permission and desktop awareness as they are. */
export function remindersDescription(settings: Settings): string {
  const examples = "“remind me at 8 PM to…”, “every weekday at 9…” or “when I open VS Code…”";
  const asking = settings.tools.granted.includes("reminders")
    ? `Say ${examples}.`
    : `Allow reminders in ${pagePath("actions", permissionLabel("reminders"))}, then say ${examples}.`;
  const byApp = settings.awareness.enabled
    ? "App-triggered reminders fire when that app comes to the front."
    : `App-triggered reminders need desktop awareness, which is off: turn it on in ${pagePath("awareness")}.`;
  return `${asking} Saved in Mavo's database, so they survive restarts; missed ones appear when Mavo next starts. ${byApp}`;
}
