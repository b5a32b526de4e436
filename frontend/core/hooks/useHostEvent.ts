import { useEffect, useRef } from "react";
import { useHost } from "../host/host-context";

/**
 * Calls `handler` for every event of that name while the view is shown. The
 * listener is registered asynchronously; one that completes after the view
 * went away is removed at once. `onListening` runs once it is in place,
 * `onFailed` when it could not be registered.
 */
export function useHostEvent<T>(
  name: string,
  handler: (payload: T) => void,
  onListening?: () => void,
  onFailed?: (error: unknown) => void,
): void {
  const host = useHost();
  const handlerRef = useRef(handler);
  const readyRef = useRef(onListening);
  const failedRef = useRef(onFailed);
  useEffect(() => {
    handlerRef.current = handler;
    readyRef.current = onListening;
    failedRef.current = onFailed;
  });
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | undefined;
    host.events
      .listen<T>(name, (payload) => {
        if (active) handlerRef.current(payload);
      })
      .then(
        (stop) => {
          if (!active) return stop();
          unlisten = stop;
          readyRef.current?.();
        },
        (error: unknown) => {
          console.error(`Could not listen to ${name}`, error);
          if (active) failedRef.current?.(error);
        },
      );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [host, name]);
}
