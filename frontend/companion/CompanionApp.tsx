import { useEffect, useState } from "react";
import { errorText, getHost, HostContext, type HostApi } from "../core";
import { markStart } from "./avatar/start-marks";
import type { CompanionServices } from "./services/types";
import { startServices } from "./services/start-services";
import { CompanionView } from "./view/CompanionView";
import { createAvatarStage } from "./view/stage-factory";
import { showWhenDrawn, watchUserDrags, watchUserHide } from "./window/early-show";

/** The companion page: the host, then the character and every service side by side. */
export function CompanionApp() {
  const [host, setHost] = useState<HostApi | null>(null);
  const [services, setServices] = useState<CompanionServices | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    // The page starts its services once; StrictMode's second effect run must not start them again.
    startOnce.promise ??= getHost().then((found) => {
      markStart("host-ready");
      const hiddenByUser = watchUserHide(found);
      const placed = showWhenDrawn(found, poster.shown, hiddenByUser, drags.happened);
      return startServices(found, undefined, { placed, hiddenByUser, draggedByUser: drags.happened }).then((ready) => {
        markStart("services-started");
        return ready;
      }, showFailure(found));
    });
    void getHost().then((found) => !gone && setHost(found), () => undefined);
    startOnce.promise.then(
      (ready) => {
        if (!gone) setServices(ready);
      },
      (failure: unknown) => {
        console.error(failure);
        if (!gone) setError(errorText(failure));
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
  if (!host) return null;
  return (
    <HostContext.Provider value={host}>
      <CompanionView
        host={host}
        services={services}
        createStage={createAvatarStage}
        onPosterShown={poster.tell}
        onUserDrag={drags.began}
      />
    </HostContext.Provider>
  );
}

const startOnce: { promise: Promise<CompanionServices> | null } = { promise: null };

/** Drags since the page started: the start then leaves her where she was let go. */
const drags = watchUserDrags();

/** Settles when the view first has the character's poster to draw. */
const poster = (() => {
  let tell = () => {};
  const shown = new Promise<void>((resolve) => (tell = resolve));
  return { shown, tell: () => tell() };
})();

/** The start failed before the window was shown: show it, so the user sees why. */
function showFailure(host: HostApi) {
  return async (failure: unknown): Promise<never> => {
    await host.window.show("companion").catch(() => undefined);
    throw failure;
  };
}
