import { useCallback, useRef, useState } from "react";
import { errorText, useDataChanged, type DataKey, type MavoRepository } from "../../core";
import { useRepository, useRepositoryProblem } from "../shell/repository";
import { useChangeAfterMount } from "./use-change-after-mount";

/** One page of a stored list and how many rows the whole list holds. */
export interface ListPage<T> {
  items: T[];
  total: number;
}

export interface PagedList<T> extends ListPage<T> {
  /** The page shown, from 0. */
  page: number;
  pages: number;
  setPage(page: number): void;
  /** A read has answered (or there is no database to read): until then an empty page means "not yet". */
  loaded: boolean;
  /** The page shown was read for the current `deps`; false while a read for new ones runs. */
  current: boolean;
  /** Why the latest read failed (the page is then empty), or null. */
  error: string | null;
  reload(): void;
}

type Shown<T> = ListPage<T> & { page: number; loaded: boolean; deps: readonly unknown[]; error: string | null };

const sameDeps = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length === b.length && a.every((value, i) => Object.is(value, b[i]));

/**
 * A stored list shown `size` rows at a time, so a year of rows never becomes
 * one long page: read again once the repository opens, whenever one of `keys`
 * is announced, on `reload` and when `deps` change (which go back to the first
 * page). Only the latest read is shown; a failed read shows an empty page
 * and says why.
 */
export function usePagedList<T>(
  keys: readonly DataKey[],
  size: number,
  load: (repo: MavoRepository, offset: number, limit: number) => Promise<ListPage<T>>,
  deps: readonly unknown[] = [],
): PagedList<T> {
  const repo = useRepository();
  const problem = useRepositoryProblem();
  const [state, setState] = useState<Shown<T>>({ items: [], total: 0, page: 0, loaded: false, deps, error: null });
  const [page, setPageState] = useState(0);
  const loadRef = useRef(load);
  loadRef.current = load;
  const latest = useRef(0);
  const pageRef = useRef(page);
  pageRef.current = page;
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const read = useCallback(
    (wanted: number) => {
      const call = ++latest.current;
      if (!repo) return;
      const readFor = depsRef.current;
      loadRef.current(repo, wanted * size, size).then(
        async (result) => {
          // A page past the end (rows deleted meanwhile) shows the last one instead.
          const last = Math.max(0, Math.ceil(result.total / size) - 1);
          if (wanted > last && result.total > 0) {
            if (call === latest.current) {
              setPageState(last);
              read(last);
            }
            return;
          }
          if (call === latest.current) setState({ ...result, page: wanted, loaded: true, deps: readFor, error: null });
        },
        (error: unknown) => {
          console.error("Could not load the list", error);
          const reason = errorText(error);
          if (call === latest.current) setState({ items: [], total: 0, page: wanted, loaded: true, deps: readFor, error: reason });
        },
      );
    },
    [repo, size],
  );
  const reload = useCallback(() => read(pageRef.current), [read]);
  useDataChanged(keys, reload);

  // useDataChanged made the first read; a new filter starts at the first page.
  useChangeAfterMount(() => {
    setPageState(0);
    read(0);
  }, [read, ...deps]);

  const setPage = useCallback(
    (next: number) => {
      setPageState(next);
      read(next);
    },
    [read],
  );
  const total = state.total;
  return {
    items: state.items,
    total,
    page,
    pages: Math.max(1, Math.ceil(total / size)),
    setPage,
    loaded: state.loaded || (!repo && problem !== null),
    // Without a database nothing is read for new deps: the empty page is the answer.
    current: (!repo && problem !== null) || sameDeps(state.deps, deps),
    error: state.error,
    reload,
  };
}
