// Tasks: open ones first, by due time.
import { cutText } from "../../text";
import { toTask, type Row, type Task } from "../records";
import { TableStore } from "./shared";

// Sort key of an undated task: after every real due time.
const UNDATED = 9_000_000_000_000_000;

export interface TaskOptions {
  priority?: string | null;
  projectId?: number | null;
}

export class TaskStore extends TableStore {
  async addTask(title: string, dueAt: number | null = null, options: TaskOptions = {}): Promise<number> {
    return this.insert(
      "tasks",
      "INSERT INTO tasks (title, done, due_at, created_at, priority, project_id) VALUES (?, 0, ?, ?, ?, ?)",
      [cutText(title.trim(), 200), dueAt ?? null, this.clock(), options.priority ?? null, options.projectId ?? null],
    );
  }

  async setTaskDone(id: number, done: boolean): Promise<void> {
    await this.db.execute("UPDATE tasks SET done = ? WHERE id = ?", [done ? 1 : 0, id]);
  }

  async deleteTask(id: number): Promise<void> {
    await this.db.execute("DELETE FROM tasks WHERE id = ?", [id]);
  }

  async listTasks(includeDone = true): Promise<Task[]> {
    const rows = await this.db.select<Row>(
      `SELECT * FROM tasks ${includeDone ? "" : "WHERE done = 0"}
       ORDER BY done ASC, COALESCE(due_at, ${UNDATED}) ASC, id ASC`,
    );
    return rows.map(toTask);
  }
}
