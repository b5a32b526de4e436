import { useCallback, useEffect, useRef, useState } from "react";
import { EVENTS } from "../../core";
import { useHostEvent } from "../../core/hooks";
import { readRoute, type RouteRead } from "../routes";

export interface RouteState extends RouteRead {
  /** Counts the reads that asked for a capture; a new count mounts a fresh chat view. */
  captureCount: number;
}

/**
 * The route in the location hash, re-read on every hash change and on every
 * "mavo://navigate". A navigate reads the route at once (a hash that is
 * already shown fires no hashchange); the hashchange its own new hash then
 * fires is not read a second time.
 */
export function useRoute(): RouteState {
  const [state, setState] = useState<RouteState>(() => ({ ...readRoute(window.location.hash), captureCount: 0 }));
  const alreadyRead = useRef<string | null>(null);
  const reread = useCallback(() => {
    const read = readRoute(window.location.hash);
    setState((s) => ({ ...read, captureCount: s.captureCount + (read.capture ? 1 : 0) }));
  }, []);
  useEffect(() => {
    const onHashChange = () => {
      const own = alreadyRead.current;
      alreadyRead.current = null;
      if (own !== null && own === window.location.hash) return;
      reread();
    };
    window.addEventListener("hashchange", onHashChange);
    return () => window.removeEventListener("hashchange", onHashChange);
  }, [reread]);
  useHostEvent<unknown>(EVENTS.navigate, (payload) => {
    const route = typeof payload === "string" ? payload : String(payload ?? "");
    const before = window.location.hash;
    window.location.hash = route;
    alreadyRead.current = window.location.hash === before ? null : window.location.hash;
    reread();
  });
  return state;
}
