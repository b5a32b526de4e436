// Context snapshots: what the screen and desktop workers saw, until they expire.
import { cutText } from "../../text";
import { toSnapshot, type ContextSnapshot, type Row } from "../records";
import { TableStore } from "./shared";

export interface SnapshotInput {
  source: string;
  app?: string;
  category?: string;
  title?: string;
  summary?: string;
  expiresAt: number;
}

export class SnapshotStore extends TableStore {
  async addSnapshot(input: SnapshotInput): Promise<number> {
    return this.insert(
      "context_snapshots",
      `INSERT INTO context_snapshots (source, app, category, title, summary, created_at, expires_at)
       VALUES (?, ?, ?, ?, ?, ?, ?)`,
      [
        input.source,
        cutText(input.app ?? "", 120),
        input.category ?? "",
        cutText(input.title ?? "", 200),
        cutText(input.summary ?? "", 1000),
        this.clock(),
        input.expiresAt,
      ],
    );
  }

  async latestSnapshot(source: string): Promise<ContextSnapshot | null> {
    const rows = await this.db.select<Row>(
      "SELECT * FROM context_snapshots WHERE source = ? AND expires_at > ? ORDER BY id DESC LIMIT 1",
      [source, this.clock()],
    );
    return rows.length > 0 ? toSnapshot(rows[0]) : null;
  }

  async clearSnapshots(): Promise<void> {
    await this.db.execute("DELETE FROM context_snapshots");
  }

  /** Deletes the snapshots whose expiry is not later than `now`. */
  async deleteExpired(now: number): Promise<void> {
    await this.db.execute("DELETE FROM context_snapshots WHERE expires_at <= ?", [now]);
  }
}
