import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { databaseNotice, MavoRepository, useHost } from "../../core";

interface RepositoryState {
  repository: MavoRepository | null;
  /** Why the database could not be opened (the sentence the user is told), or null. */
  problem: string | null;
}

const RepositoryContext = createContext<RepositoryState>({ repository: null, problem: null });

/** The panel's own repository on mavo.db, or null while it is not (or cannot be) open. */
export function useRepository(): MavoRepository | null {
  return useContext(RepositoryContext).repository;
}

/** Why the panel has no database, once opening it failed; null while it opens or when it is open. */
export function useRepositoryProblem(): string | null {
  return useContext(RepositoryContext).problem;
}

export function RepositoryProvider({ children }: { children: ReactNode }) {
  const host = useHost();
  const [state, setState] = useState<RepositoryState>({ repository: null, problem: null });
  useEffect(() => {
    let active = true;
    (async () => {
      const repo = new MavoRepository(await host.openDb());
      await repo.migrate();
      if (active) setState({ repository: repo, problem: null });
    })().catch((error: unknown) => {
      console.error("Database unavailable", error);
      if (active) setState({ repository: null, problem: databaseNotice(error) });
    });
    return () => {
      active = false;
    };
  }, [host]);
  return <RepositoryContext.Provider value={state}>{children}</RepositoryContext.Provider>;
}

/** A line at the top of a page whose data lives in the database, while there is none. */
export function DatabaseProblemLine() {
  const problem = useRepositoryProblem();
  if (!problem) return null;
  return (
    <div className="error-box database-problem" role="status" data-testid="database-problem">
      {problem}
    </div>
  );
}

/** Why a form that writes to the database is disabled, once opening the database failed. */
export function DatabaseNeededHint({ id, text }: { id: string; text: string }) {
  const problem = useRepositoryProblem();
  if (!problem) return null;
  return (
    <div className="hint" id={id}>
      {text}
    </div>
  );
}
