// Shared arrangements for the data tests.
import { readFileSync } from "node:fs";
import type { DbHandle } from "../host/host-api";
import { openFtsDb, openPlainDb } from "./test-db";

export const ENGINES = [
  { name: "FTS5 (better-sqlite3)", fts: true, open: async (): Promise<DbHandle> => openFtsDb() },
  { name: "no FTS (sql.js)", fts: false, open: openPlainDb },
] as const;

const FIXTURE = new URL("./fixture-v1.sql", import.meta.url);

/** Writes the version 1 database of fixture-v1.sql through the handle. */
export async function loadVersion1(db: DbHandle): Promise<void> {
  const text = readFileSync(FIXTURE, "utf8")
    .split("\n")
    .filter((line) => !line.startsWith("--"))
    .join("\n");
  for (const statement of text.split(/;\s*\n/)) {
    if (statement.trim() !== "") await db.execute(statement);
  }
}

/** Every user table's rows in id order, for comparing whole databases. */
export async function dumpTables(db: DbHandle): Promise<Record<string, unknown[]>> {
  const tables = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE '%fts%' ORDER BY name",
  );
  const dump: Record<string, unknown[]> = {};
  for (const { name } of tables) dump[name] = await db.select(`SELECT * FROM ${name} ORDER BY 1`);
  return dump;
}

/** A clock the test moves by hand. */
export function manualClock(start: number): { now: () => number; set(t: number): void; advance(ms: number): void } {
  let t = start;
  return {
    now: () => t,
    set: (value) => void (t = value),
    advance: (ms) => void (t += ms),
  };
}
