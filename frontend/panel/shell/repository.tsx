import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { MavoRepository, useHost } from "../../core";

const RepositoryContext = createContext<MavoRepository | null>(null);

/** The panel's own repository on mavo.db, or null while it is not (or cannot be) open. */
export function useRepository(): MavoRepository | null {
  return useContext(RepositoryContext);
}

export function RepositoryProvider({ children }: { children: ReactNode }) {
  const host = useHost();
  const [repository, setRepository] = useState<MavoRepository | null>(null);
  useEffect(() => {
    let active = true;
    (async () => {
      const repo = new MavoRepository(await host.openDb());
      await repo.migrate();
      if (active) setRepository(repo);
    })().catch((error: unknown) => console.error("Database unavailable", error));
    return () => {
      active = false;
    };
  }, [host]);
  return <RepositoryContext.Provider value={repository}>{children}</RepositoryContext.Provider>;
}
