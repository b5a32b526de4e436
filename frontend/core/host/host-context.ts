import { createContext, useContext } from "react";
import type { HostApi } from "./host-api";

export const HostContext = createContext<HostApi | null>(null);

export function useHost(): HostApi {
  const host = useContext(HostContext);
  if (!host) throw new Error("HostContext missing");
  return host;
}
