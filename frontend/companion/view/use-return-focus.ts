import { useEffect, useRef } from "react";
import type { HostApi } from "../../core";
import { reportFailure } from "./report-failure";

/**
 * Once the quick input stops showing (Escape, a click on her, click-through),
 * the window the user typed in before the click on her gets the keys back.
 */
export function useReturnFocus(host: HostApi, shown: boolean): void {
  const wasShown = useRef(shown);
  useEffect(() => {
    if (wasShown.current && !shown) void host.window.returnFocus().catch(reportFailure("give the keys back"));
    wasShown.current = shown;
  }, [host, shown]);
}
