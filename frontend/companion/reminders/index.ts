export { playChime } from "./chime";
export { fireReminder, REMINDER_TITLE, type FireDeps } from "./fire-reminder";
export { CATCH_UP_MS, MAX_TIMER_MS, ReminderScheduler, type ReminderRepo } from "./scheduler";
