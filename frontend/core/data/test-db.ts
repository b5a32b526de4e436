// Databases behind the page's `DbHandle` shape for tests and the recall bench:
// better-sqlite3 is the same SQLite engine (with FTS5) as the host's SQL
// plugin; sql.js has no FTS5 and takes the plain-text path.
import { createRequire } from "node:module";
import initSqlJs from "sql.js";
import { openMemoryDb } from "../browser-db";
import type { DbHandle } from "../host-api";

interface Statement {
  readonly reader: boolean;
  run(...params: unknown[]): { changes: number; lastInsertRowid: number | bigint };
  all(...params: unknown[]): unknown[];
}

export interface NativeDatabase {
  prepare(sql: string): Statement;
  exec(sql: string): void;
  close(): void;
}

type NativeCtor = new (file: string) => NativeDatabase;

const require = createRequire(import.meta.url);

export interface TestDb extends DbHandle {
  /** The engine underneath, for arranging states no operation makes. */
  raw: NativeDatabase;
  close(): void;
}

// Booleans travel as 0 or 1, as the host's SQL plugin binds them.
function bindable(params: unknown[]): unknown[] {
  return params.map((value) => (typeof value === "boolean" ? (value ? 1 : 0) : value));
}

/** A better-sqlite3 database (":memory:" unless a file is given). */
export function openFtsDb(file = ":memory:"): TestDb {
  const Database = require("better-sqlite3") as NativeCtor;
  const raw = new Database(file);
  raw.exec("PRAGMA journal_mode = WAL");
  return {
    raw,
    close: () => raw.close(),
    async execute(sql, params = []) {
      const result = raw.prepare(sql).run(...bindable(params));
      return { rowsAffected: result.changes, lastInsertId: Number(result.lastInsertRowid) };
    },
    async select<T>(sql: string, params: unknown[] = []) {
      return raw.prepare(sql).all(...bindable(params)) as T[];
    },
  };
}

/** An in-memory sql.js database, as the browser preview has. */
export function openPlainDb(): Promise<DbHandle> {
  return openMemoryDb(() => initSqlJs());
}
