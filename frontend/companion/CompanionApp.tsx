import { useEffect, useState } from "react";
import { getHost, HostContext, type HostApi } from "../core";
import type { CompanionServices } from "./services/types";
import { startServices } from "./services/start-services";
import { CompanionView } from "./view/CompanionView";
import { createAvatarStage } from "./view/stage-factory";

/** The companion page: the host, then every service, then the view. */
export function CompanionApp() {
  const [services, setServices] = useState<CompanionServices | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    // The page starts its services once; StrictMode's second effect run must not start them again.
    if (startOnce.promise === null) startOnce.promise = getHost().then((host) => startServices(host).catch(showFailure(host)));
    startOnce.promise.then(
      (ready) => {
        if (!gone) setServices(ready);
      },
      (failure: unknown) => {
        console.error(failure);
        if (!gone) setError(failure instanceof Error ? failure.message : String(failure));
      },
    );
    return () => {
      gone = true;
    };
  }, []);
  if (error !== null) {
    return (
      <div className="bubble bubble-error start-error" role="alert">
        Mavo couldn't start: {error}
      </div>
    );
  }
  if (!services) return null;
  return (
    <HostContext.Provider value={services.host}>
      <CompanionView services={services} createStage={createAvatarStage} />
    </HostContext.Provider>
  );
}

const startOnce: { promise: Promise<CompanionServices> | null } = { promise: null };

/** The start failed before the window was shown: show it, so the user sees why. */
function showFailure(host: HostApi) {
  return async (failure: unknown): Promise<never> => {
    await host.window.show("companion").catch(() => undefined);
    throw failure;
  };
}
