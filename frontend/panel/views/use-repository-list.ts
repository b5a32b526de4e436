import { useCallback, useRef, useState } from "react";
import { useDataChanged, type DataKey, type MavoRepository } from "../../core";
import { useRepository } from "../shell/repository";
import { useChangeAfterMount } from "./use-change-after-mount";

/**
 * A list read from the panel's repository: again once the repository opens,
 * whenever one of `keys` is announced, and on `reload`. Without a repository,
 * or when the read fails, it is empty; only the latest read is shown.
 */
export function useRepositoryList<T>(
  keys: readonly DataKey[],
  load: (repo: MavoRepository) => Promise<T[]>,
  deps: readonly unknown[] = [],
): { items: T[]; reload(): void } {
  const repo = useRepository();
  const [items, setItems] = useState<T[]>([]);
  const loadRef = useRef(load);
  loadRef.current = load;
  const latest = useRef(0);
  const reload = useCallback(() => {
    const call = ++latest.current;
    if (!repo) {
      setItems([]);
      return;
    }
    loadRef.current(repo).then(
      (rows) => call === latest.current && setItems(rows),
      (error: unknown) => {
        console.error("Could not load the list", error);
        if (call === latest.current) setItems([]);
      },
    );
  }, [repo]);
  useDataChanged(keys, reload);
  // useDataChanged made the first read; later repositories and deps read again.
  useChangeAfterMount(reload, [reload, ...deps]);
  return { items, reload };
}
