import { useCallback, useSyncExternalStore } from "react";

/** Any service that hands out its current value and says when it changed. */
export interface Store<T> {
  get(): T;
  subscribe(listener: () => void): () => void;
}

/** The store's current value; the view renders again on every change. */
export function useStore<T>(store: Store<T>): T {
  const subscribe = useCallback((onChange: () => void) => store.subscribe(() => onChange()), [store]);
  const read = useCallback(() => store.get(), [store]);
  return useSyncExternalStore(subscribe, read, read);
}
