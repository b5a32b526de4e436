import { useEffect, useRef } from "react";
import { EVENTS } from "../events";
import { useHostEvent } from "./useHostEvent";

/** Calls `reload` now and whenever one of `keys` is announced as changed. */
export function useDataChanged(keys: readonly string[], reload: () => void): void {
  const reloadRef = useRef(reload);
  const keysRef = useRef(keys);
  useEffect(() => {
    reloadRef.current = reload;
    keysRef.current = keys;
  });
  const load = useRef(() => reloadRef.current()).current;
  // Listen first, load second: a change announced while the listener is being
  // registered would otherwise be missed. Without a listener the view still loads.
  useHostEvent<string>(
    EVENTS.dataChanged,
    (key) => {
      if (keysRef.current.includes(key)) reloadRef.current();
    },
    load,
    load,
  );
  // Other keys are other data: load it, but not again for an equal list.
  const keyText = keys.join(",");
  const shownKeys = useRef(keyText);
  useEffect(() => {
    if (shownKeys.current === keyText) return;
    shownKeys.current = keyText;
    reloadRef.current();
  }, [keyText]);
}
