// Reminders: timed and application ones, and the states the scheduler moves them through.
import { cutText } from "../../text";
import { toReminder, type Reminder, type Row } from "../records";
import { TableStore } from "./shared";

export interface ReminderOptions {
  recurrence?: string | null;
  triggerApp?: string | null;
  projectId?: number | null;
}

export class ReminderStore extends TableStore {
  async addReminder(text: string, dueAt: number, options: ReminderOptions = {}): Promise<number> {
    const id = await this.insert(
      "reminders",
      `INSERT INTO reminders (text, due_at, fired, created_at, status, recurrence, trigger_app, project_id)
       VALUES (?, ?, 0, ?, 'pending', ?, ?, ?)`,
      [
        cutText(text.trim(), 200),
        dueAt,
        this.clock(),
        options.recurrence ?? null,
        options.triggerApp ?? null,
        options.projectId ?? null,
      ],
    );
    if (!(await this.getReminder(id))) throw new Error("Reminder could not be saved");
    return id;
  }

  async listReminders(includeAll = false): Promise<Reminder[]> {
    const rows = await this.db.select<Row>(
      `SELECT * FROM reminders ${includeAll ? "" : "WHERE status IN ('pending', 'snoozed')"}
       ORDER BY CASE WHEN trigger_app IS NULL THEN 0 ELSE 1 END, due_at ASC, id ASC`,
    );
    return rows.map(toReminder);
  }

  async getReminder(id: number): Promise<Reminder | null> {
    const rows = await this.db.select<Row>("SELECT * FROM reminders WHERE id = ?", [id]);
    return rows.length > 0 ? toReminder(rows[0]) : null;
  }

  /**
   * Marks a reminder fired, moving a recurring one to its next time. With
   * `firedDueAt`, only a row that still waits at that due time is marked: a
   * snooze, an answer or an edit made while it was being shown stands.
   */
  async markReminderFired(id: number, nextDueAt: number | null = null, firedDueAt?: number): Promise<void> {
    const now = this.clock();
    const guard = firedDueAt === undefined ? "" : " AND due_at = ? AND status IN ('pending', 'snoozed')";
    const seen = firedDueAt === undefined ? [] : [firedDueAt];
    if (nextDueAt !== null && nextDueAt !== undefined) {
      await this.db.execute(
        `UPDATE reminders SET status = 'pending', due_at = ?, last_fired_at = ?, fired = 0 WHERE id = ?${guard}`,
        [nextDueAt, now, id, ...seen],
      );
    } else {
      await this.db.execute(`UPDATE reminders SET status = 'fired', last_fired_at = ?, fired = 1 WHERE id = ?${guard}`, [
        now,
        id,
        ...seen,
      ]);
    }
  }

  async snoozeReminder(id: number, dueAt: number): Promise<void> {
    await this.db.execute("UPDATE reminders SET status = 'snoozed', due_at = ?, fired = 0 WHERE id = ?", [dueAt, id]);
  }

  async setReminderStatus(id: number, status: Reminder["status"]): Promise<void> {
    const fired = status === "pending" || status === "snoozed" ? 0 : 1;
    await this.db.execute("UPDATE reminders SET status = ?, fired = ? WHERE id = ?", [status, fired, id]);
  }

  async deleteReminder(id: number): Promise<void> {
    await this.db.execute("DELETE FROM reminders WHERE id = ?", [id]);
  }
}
