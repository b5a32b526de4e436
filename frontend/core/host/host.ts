import type { HostApi } from "./host-api";

let hostPromise: Promise<HostApi> | undefined;

/**
 * The page's one host object. Each host module is loaded only when chosen, so a
 * desktop page never loads the preview's database engine.
 */
export function getHost(): Promise<HostApi> {
  hostPromise ??=
    typeof window !== "undefined" && window.__MAVO__ ?
      import("./desktop-host").then((m) => m.createDesktopHost())
    : import("./browser-host").then((m) => m.createBrowserHost());
  return hostPromise;
}
