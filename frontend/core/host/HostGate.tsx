import { useEffect, useState, type ReactNode } from "react";
import { getHost } from "./host";
import type { HostApi } from "./host-api";
import { HostContext } from "./host-context";
import { errorText } from "../log";

/** Renders its children inside the page's host context once the host is ready. */
export function HostGate({ children }: { children: ReactNode }) {
  const [host, setHost] = useState<HostApi | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let active = true;
    getHost().then(
      (ready) => active && setHost(ready),
      (failure: unknown) => active && setError(errorText(failure)),
    );
    return () => {
      active = false;
    };
  }, []);
  if (error !== null) return <div className="error-box">{error}</div>;
  if (!host) return null;
  return <HostContext.Provider value={host}>{children}</HostContext.Provider>;
}
