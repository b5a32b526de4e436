// Databases behind the page's `DbHandle` shape for tests and the recall bench:
// better-sqlite3 is the same SQLite engine (with FTS5) as the host's SQL
// plugin; sql.js has no FTS5 and takes the plain-text path.
import { createRequire } from "node:module";
import initSqlJs from "sql.js";
import { openMemoryDb } from "../host/browser-db";
import type { DbHandle } from "../host/host-api";

interface Statement {
  readonly reader: boolean;
  run(...params: unknown[]): { changes: number; lastInsertRowid: number | bigint };
  all(...params: unknown[]): unknown[];
}

export interface NativeDatabase {
  readonly inTransaction: boolean;
  prepare(sql: string): Statement;
  exec(sql: string): void;
  close(): void;
}

type NativeCtor = new (file: string, options?: { timeout?: number }) => NativeDatabase;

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

const BUSY_WAIT_MS = 5000;

/**
 * A better-sqlite3 database (":memory:" unless a file is given). The engine is
 * synchronous, so a lock held by another handle in this process is waited for
 * here, between tries, as the host plugin's worker thread waits for it.
 */
export function openFtsDb(file = ":memory:"): TestDb {
  const Database = require("better-sqlite3") as NativeCtor;
  const raw = new Database(file, { timeout: 0 });
  raw.exec("PRAGMA journal_mode = WAL");
  const run = async <T>(step: () => T): Promise<T> => {
    const giveUp = Date.now() + BUSY_WAIT_MS;
    for (;;) {
      try {
        return step();
      } catch (error) {
        const busy = (error as { code?: string }).code?.startsWith("SQLITE_BUSY");
        if (!busy || raw.inTransaction || Date.now() > giveUp) throw error;
        await new Promise((resume) => setTimeout(resume, 2));
      }
    }
  };
  // Statements kept per text, as the host plugin keeps them per connection.
  const kept = new Map<string, Statement>();
  const prepare = (sql: string) => {
    let statement = kept.get(sql);
    if (!statement) {
      statement = raw.prepare(sql);
      if (kept.size >= 64) kept.clear();
      kept.set(sql, statement);
    }
    return statement;
  };
  return {
    raw,
    close: () => raw.close(),
    async execute(sql, params = []) {
      const result = await run(() => prepare(sql).run(...bindable(params)));
      return { rowsAffected: result.changes, lastInsertId: Number(result.lastInsertRowid) };
    },
    async select<T>(sql: string, params: unknown[] = []) {
      return run(() => prepare(sql).all(...bindable(params)) as T[]);
    },
  };
}

/** An in-memory sql.js database, as the browser preview has. */
export function openPlainDb(): Promise<DbHandle> {
  return openMemoryDb(() => initSqlJs());
}
