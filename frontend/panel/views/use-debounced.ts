import { useEffect, useState } from "react";

/** How long typing pauses before a list's search runs. */
export const SEARCH_PAUSE_MS = 250;

/**
 * `value` once it has stayed the same for `ms`, so a search runs when the
 * typing pauses, not at every key; a value `now` accepts is taken at once.
 */
export function useDebounced<T>(value: T, ms: number, now: (value: T) => boolean = () => false): T {
  const [settled, setSettled] = useState(value);
  const immediate = now(value);
  useEffect(() => {
    if (immediate) {
      setSettled(value);
      return;
    }
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms, immediate]);
  return immediate ? value : settled;
}
