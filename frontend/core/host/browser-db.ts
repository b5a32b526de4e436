import type { Database, SqlJsStatic, SqlValue } from "sql.js";
import type { DbHandle } from "./host-api";

export type SqlLoader = () => Promise<SqlJsStatic>;

/** sql.js with its WebAssembly file from the page's own assets. */
export const loadSqlFromAssets: SqlLoader = async () => {
  const [{ default: initSqlJs }, { default: wasmUrl }] = await Promise.all([
    import("sql.js"),
    import("sql.js/dist/sql-wasm.wasm?url"),
  ]);
  return initSqlJs({ locateFile: () => wasmUrl });
};

/** An empty in-memory database: nothing survives the page. */
export async function openMemoryDb(load: SqlLoader): Promise<DbHandle> {
  const SQL = await load();
  const db: Database = new SQL.Database();
  return {
    async execute(sql, params = []) {
      db.run(sql, params as SqlValue[]);
      const rowsAffected = db.getRowsModified();
      const result = db.exec("SELECT last_insert_rowid() AS id");
      const id = Number(result[0]?.values[0]?.[0] ?? 0);
      return { rowsAffected, lastInsertId: Number.isFinite(id) ? id : 0 };
    },
    async select<T>(sql: string, params: unknown[] = []) {
      const statement = db.prepare(sql);
      try {
        statement.bind(params as SqlValue[]);
        const rows: T[] = [];
        while (statement.step()) rows.push(statement.getAsObject() as T);
        return rows;
      } finally {
        statement.free();
      }
    },
  };
}
