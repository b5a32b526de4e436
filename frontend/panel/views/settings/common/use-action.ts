import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "./errors";
import type { StatusMessage } from "./StatusBadge";

export interface RunOptions<T> {
  /** Shown, neutral, while the work runs. */
  pending?: string;
  /** Shown when the work succeeds; without it (or for null) the status clears. */
  ok?: string | ((result: T) => string | null);
}

/** Whether this run is still the one to show: no newer run, no reset, still mounted. */
export type StillCurrent = () => boolean;

export interface Action {
  /** Runs `work`; true when it succeeded and was still current. A failure becomes the status, never a throw. */
  run<T>(work: (current: StillCurrent) => Promise<T>, options?: RunOptions<T>): Promise<boolean>;
  /** The latest run is in flight. */
  busy: boolean;
  /** The latest run's outcome, for `StatusBadge`. */
  status: StatusMessage | null;
  /** Clears the status and drops whatever still runs: the card now shows another subject. */
  reset(): void;
}

/**
 * One way for a card to run what the user asked for: busy while it runs, its
 * failure as the plain sentence, and a result that comes back after a newer
 * run, a reset or the card's unmount dropped rather than shown over the newer state.
 */
export function useAction(): Action {
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<StatusMessage | null>(null);
  const latest = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(async <T>(work: (current: StillCurrent) => Promise<T>, options: RunOptions<T> = {}) => {
    const call = ++latest.current;
    const current = () => mounted.current && call === latest.current;
    setBusy(true);
    setStatus(options.pending ? { tone: "neutral", text: options.pending } : null);
    try {
      const result = await work(current);
      if (!current()) return false;
      const text = typeof options.ok === "function" ? options.ok(result) : options.ok;
      setStatus(text ? { tone: "ok", text } : null);
      return true;
    } catch (error) {
      if (current()) setStatus({ tone: "err", text: failureText(error) });
      // Nobody sees a dropped run's failure; the log still does.
      else console.error("An earlier action failed", error);
      return false;
    } finally {
      if (current()) setBusy(false);
    }
  }, []);

  const reset = useCallback(() => {
    latest.current++;
    setBusy(false);
    setStatus(null);
  }, []);

  return { run, busy, status, reset };
}
