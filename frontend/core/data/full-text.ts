import type { DbHandle } from "../host/host-api";
import type { Row } from "./records";

/** One ranked full-text search: a match expression over a table's index. */
export interface RankedSearch {
  /** The full-text table and the table whose rows it indexes (by id). */
  index: "memory_fts" | "message_fts";
  rows: "memory_items" | "messages";
  expression: string;
  limit: number;
  /** Conditions on the indexed row, written against `m`, and their values. */
  filter?: string;
  params?: unknown[];
}

// How many more winners the next try takes when the filter left too few.
const WIDEN = 4;

/**
 * The rows whose text best matches, best bm25 score (the lowest) first, each
 * with its `rank`.
 *
 * The full-text table ranks on its own and only its winners are joined to
 * their rows: joining every match first costs a row lookup per match, and a
 * question often matches most of a large store. A winner the filter rejects
 * (expired, another category) comes back without its row; when that leaves
 * fewer than asked for and there are more matches, the search runs again over
 * a wider window, so the result is the one a join of every match would give.
 */
export async function searchRanked(db: DbHandle, search: RankedSearch): Promise<Row[]> {
  const { index, rows: table, expression, limit } = search;
  if (limit <= 0) return [];
  const filter = search.filter ? ` AND ${search.filter}` : "";
  let window = search.filter ? limit * 2 : limit;
  for (;;) {
    const rows = await db.select<Row>(
      `SELECT f.rank AS rank, m.* FROM
         (SELECT rowid AS hit, rank FROM ${index} WHERE ${index} MATCH ? ORDER BY rank LIMIT ?) f
       LEFT JOIN ${table} m ON m.id = f.hit${filter}
       ORDER BY f.rank`,
      [expression, window, ...(search.params ?? [])],
    );
    const kept = rows.filter((row) => row.id !== null && row.id !== undefined);
    if (kept.length >= limit || rows.length < window) return kept.slice(0, limit);
    window *= WIDEN;
  }
}
