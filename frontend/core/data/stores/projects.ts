// Projects, by name without regard to case; deleting one unlinks its memories.
import { cutText } from "../../text";
import { toProject, type Project, type Row } from "../records";
import { TableStore } from "./shared";

export interface ProjectFields {
  goals?: string;
  technologies?: string;
  status?: string;
  nextSteps?: string;
  blockers?: string;
}

export class ProjectStore extends TableStore {
  async upsertProject(name: string, fields: ProjectFields = {}): Promise<number> {
    const clean = cutText(name.trim(), 80);
    if (clean === "") throw new Error("Project name is empty");
    const now = this.clock();
    const existing = await this.getProjectByName(clean);
    if (!existing) {
      return this.insert(
        "projects",
        `INSERT INTO projects (name, goals, technologies, status, next_steps, blockers, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
        [
          clean,
          fields.goals ?? "",
          fields.technologies ?? "",
          fields.status ?? "",
          fields.nextSteps ?? "",
          fields.blockers ?? "",
          now,
          now,
        ],
      );
    }
    await this.db.execute(
      `UPDATE projects SET goals = ?, technologies = ?, status = ?, next_steps = ?, blockers = ?, updated_at = ?
       WHERE id = ?`,
      [
        fields.goals ?? existing.goals,
        fields.technologies ?? existing.technologies,
        fields.status ?? existing.status,
        fields.nextSteps ?? existing.nextSteps,
        fields.blockers ?? existing.blockers,
        now,
        existing.id,
      ],
    );
    return existing.id;
  }

  async getProjectByName(name: string): Promise<Project | null> {
    const rows = await this.db.select<Row>("SELECT * FROM projects WHERE name = ? COLLATE NOCASE LIMIT 1", [
      name.trim(),
    ]);
    return rows.length > 0 ? toProject(rows[0]) : null;
  }

  async listProjects(): Promise<Project[]> {
    const rows = await this.db.select<Row>("SELECT * FROM projects ORDER BY updated_at DESC, id DESC");
    return rows.map(toProject);
  }

  async deleteProject(id: number): Promise<void> {
    await this.db.execute("UPDATE memory_items SET project_id = NULL WHERE project_id = ?", [id]);
    await this.db.execute("DELETE FROM projects WHERE id = ?", [id]);
  }
}
