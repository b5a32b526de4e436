// What every table store stands on: the page's handle, the clock and the
// full-text flag, shared by all the stores of one repository.
import type { DbHandle } from "../../host/host-api";
import type { Row } from "../records";

export type Clock = () => number;

export const DAY_MS = 86_400_000;
// Ids per IN list: far below every SQLite build's limit on bound values.
export const ID_CHUNK = 500;

export interface StoreContext {
  /** The handle every store writes through (memory writes drop the kept listings). */
  readonly db: DbHandle;
  readonly clock: Clock;
  /** Whether full-text search works; set by the repository's `migrate`. */
  fts: boolean;
}

/** A store over some of the repository's tables. */
export abstract class TableStore {
  protected readonly db: DbHandle;
  protected readonly clock: Clock;

  constructor(protected readonly context: StoreContext) {
    this.db = context.db;
    this.clock = context.clock;
  }

  /** Runs an insert and returns the new row's id, the table's largest when the handle reports none. */
  protected async insert(table: string, sql: string, params: unknown[]): Promise<number> {
    const result = await this.db.execute(sql, params);
    const id = Number(result?.lastInsertId);
    if (Number.isFinite(id) && id > 0) return id;
    return this.lastId(table);
  }

  private async lastId(table: string): Promise<number> {
    const rows = await this.db.select<Row>(`SELECT MAX(id) AS id FROM ${table}`);
    return Number(rows[0]?.id ?? 0) || 0;
  }
}
