import { useCallback, useEffect, useState, type DependencyList } from "react";

export interface AsyncState<T> {
  data: T | undefined;
  error: Error | null;
  loading: boolean;
  reload: () => void;
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

/** The state of the latest call of `fn`; an outdated call changes nothing. */
export function useAsync<T>(fn: () => Promise<T>, deps: DependencyList): AsyncState<T> {
  const [state, setState] = useState<Omit<AsyncState<T>, "reload">>({
    data: undefined,
    error: null,
    loading: true,
  });
  const [counter, setCounter] = useState(0);
  useEffect(() => {
    let latest = true;
    setState((s) => (s.loading && s.error === null ? s : { data: s.data, error: null, loading: true }));
    new Promise<T>((resolve) => resolve(fn())).then(
      (data) => {
        if (latest) setState({ data, error: null, loading: false });
      },
      (error: unknown) => {
        if (latest) setState({ data: undefined, error: asError(error), loading: false });
      },
    );
    return () => {
      latest = false;
    };
    // The caller's deps decide when to load again, as with useEffect.
  }, [...deps, counter]);
  const reload = useCallback(() => setCounter((c) => c + 1), []);
  return { ...state, reload };
}
