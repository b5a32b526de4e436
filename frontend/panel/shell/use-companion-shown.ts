import { useCallback, useEffect, useState } from "react";
import { EVENTS, useHost, useHostEvent } from "../../core";

/**
 * Whether her window is on screen: asked once the listener is in place and
 * again whenever the panel comes to the front, then kept by the host's word
 * on every map and unmap. Null until the first answer.
 */
export function useCompanionShown(): [boolean | null, (shown: boolean) => void] {
  const host = useHost();
  const [shown, setShown] = useState<boolean | null>(null);
  const ask = useCallback(() => {
    host.window.isShown("companion").then(setShown, (error: unknown) => console.error("Could not ask whether Mavo is shown", error));
  }, [host]);
  useHostEvent<boolean>(EVENTS.companionVisibility, (visible) => setShown(visible === true), ask);
  useEffect(() => {
    window.addEventListener("focus", ask);
    return () => window.removeEventListener("focus", ask);
  }, [ask]);
  return [shown, setShown];
}
