import { useEffect, useRef, type DependencyList } from "react";

/**
 * Runs `run` each time `deps` change after the first render, never on it:
 * for a list whose first read is already made by the announcement hook.
 */
export function useChangeAfterMount(run: () => void, deps: DependencyList): void {
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    run();
    // `run` is new each render: deps alone say when it runs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
