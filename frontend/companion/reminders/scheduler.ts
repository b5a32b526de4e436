import { errorText, logDiagnostic, nextAfterFire, type MavoRepository, type Reminder } from "../../core";

export const CATCH_UP_MS = 30_000;
export const MAX_TIMER_MS = 2_147_483_647;

export type ReminderRepo = Pick<
  MavoRepository,
  "listReminders" | "markReminderFired" | "snoozeReminder" | "getReminder" | "setReminderStatus"
>;


/**
 * Fires time reminders whose moment has come and keeps one timer for the next
 * due one, plus a 30 s catch-up check while any waits.
 */
export class ReminderScheduler {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private catchUp: ReturnType<typeof setInterval> | null = null;
  private running = false;
  private again = false;

  constructor(
    private readonly repo: ReminderRepo,
    private readonly fire: (reminder: Reminder) => Promise<void> | void,
    private readonly now: () => number = Date.now,
  ) {}

  /**
   * One pass. A call during a pass (the timer, the catch-up tick, the change
   * the firing itself announces) runs one more pass right after it.
   */
  async reschedule(): Promise<void> {
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    // A reminder whose row could not be marked is not fired twice by the extra passes.
    const firedNow = new Set<number>();
    try {
      do {
        this.again = false;
        await this.pass(firedNow);
      } while (this.again);
    } finally {
      this.running = false;
    }
  }

  private async pass(firedNow: Set<number>): Promise<void> {
    this.clearTimer();
    try {
      // Firing takes time (the window, the notification): whatever fell due
      // meanwhile is fired by this pass too, and the timer is planned from the
      // same moment as the last look for due ones.
      let now = this.now();
      for (;;) {
        const due = (await this.repo.listReminders(false)).filter(
          (r) => r.triggerApp === null && r.dueAt <= now && !firedNow.has(r.id),
        );
        if (due.length === 0) break;
        for (const reminder of due) {
          firedNow.add(reminder.id);
          await this.fireOne(reminder, now);
        }
        now = this.now();
      }
      await this.plan(now);
    } catch (error) {
      logDiagnostic("reminders", `reminder check failed: ${errorText(error)}`);
      // Whatever failed, the catch-up tick tries again.
      this.startCatchUp();
    }
  }

  /** Marked fired only once it was shown, so a failure never loses a one-time reminder. */
  private async fireOne(reminder: Reminder, now: number): Promise<void> {
    try {
      await this.fire(reminder);
    } catch (error) {
      logDiagnostic("reminders", `reminder ${reminder.id} could not be shown: ${errorText(error)}`);
      return;
    }
    try {
      // An answer given while it was shown (a snooze above all) is not undone here.
      await this.repo.markReminderFired(reminder.id, nextAfterFire(reminder.recurrence, reminder.dueAt, now), reminder.dueAt);
    } catch (error) {
      logDiagnostic("reminders", `reminder ${reminder.id} could not be marked fired: ${errorText(error)}`);
    }
  }

  private async plan(now: number): Promise<void> {
    const next = (await this.repo.listReminders(false))
      .filter((r) => r.triggerApp === null && r.dueAt > now)
      .sort((a, b) => a.dueAt - b.dueAt)[0];
    if (!next) {
      this.stopCatchUp();
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.reschedule();
    }, Math.min(MAX_TIMER_MS, next.dueAt - now));
    this.startCatchUp();
  }

  private startCatchUp(): void {
    if (this.catchUp === null) this.catchUp = setInterval(() => void this.reschedule(), CATCH_UP_MS);
  }

  private stopCatchUp(): void {
    if (this.catchUp !== null) clearInterval(this.catchUp);
    this.catchUp = null;
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  async snooze(id: number, minutes: number): Promise<void> {
    await this.repo.snoozeReminder(id, this.now() + minutes * 60_000);
    await this.reschedule();
  }

  async complete(id: number): Promise<void> {
    await this.finish(id, "done");
  }

  async dismiss(id: number): Promise<void> {
    await this.finish(id, "dismissed");
  }

  /** A recurring reminder already moved on when it fired, so its row stays. */
  private async finish(id: number, status: "done" | "dismissed"): Promise<void> {
    const reminder = await this.repo.getReminder(id);
    if (reminder && !reminder.recurrence) await this.repo.setReminderStatus(id, status);
    await this.reschedule();
  }

  dispose(): void {
    this.clearTimer();
    this.stopCatchUp();
  }
}
