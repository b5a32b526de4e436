// Consent records and the action log.
import { cutText } from "../../text";
import { toAction, toPermission, type ActionLogEntry, type PermissionRecord, type Row } from "../records";
import { TableStore } from "./shared";

export class PermissionStore extends TableStore {
  async recordPermission(permission: string, granted: boolean): Promise<void> {
    await this.db.execute(
      `INSERT INTO user_permissions (permission, granted, changed_at) VALUES (?, ?, ?)
       ON CONFLICT(permission) DO UPDATE SET granted = excluded.granted, changed_at = excluded.changed_at`,
      [permission, granted ? 1 : 0, this.clock()],
    );
  }

  async listPermissions(): Promise<PermissionRecord[]> {
    const rows = await this.db.select<Row>("SELECT * FROM user_permissions ORDER BY permission");
    return rows.map(toPermission);
  }

  async logAction(tool: string, args: unknown, status: string, detail = ""): Promise<void> {
    const json = JSON.stringify(args ?? {}) ?? "{}";
    await this.db.execute("INSERT INTO action_log (tool, args, status, detail, created_at) VALUES (?, ?, ?, ?, ?)", [
      cutText(tool, 64),
      cutText(json, 2000),
      status,
      cutText(detail, 500),
      this.clock(),
    ]);
  }

  async listActions(limit = 200): Promise<ActionLogEntry[]> {
    const rows = await this.db.select<Row>("SELECT * FROM action_log ORDER BY id DESC LIMIT ?", [limit]);
    return rows.map(toAction);
  }
}
