import { useEffect, useRef } from "react";
import { EVENTS } from "./events";
import { useHost } from "./host/host-context";

/** Calls `reload` now and whenever one of `keys` is announced as changed. */
export function useDataChanged(keys: readonly string[], reload: () => void): void {
  const host = useHost();
  const reloadRef = useRef(reload);
  useEffect(() => {
    reloadRef.current = reload;
  });
  const keyText = keys.join(",");
  useEffect(() => {
    const wanted = keyText === "" ? [] : keyText.split(",");
    let active = true;
    let unlisten: (() => void) | undefined;
    // Listen first, load second: a change announced while the listener is
    // being registered would otherwise be missed.
    host.events
      .listen<string>(EVENTS.dataChanged, (key) => {
        if (active && wanted.includes(key)) reloadRef.current();
      })
      .then(
        (stop) => {
          if (!active) {
            stop();
            return;
          }
          unlisten = stop;
          reloadRef.current();
        },
        () => {
          if (active) reloadRef.current();
        },
      );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [host, keyText]);
}
