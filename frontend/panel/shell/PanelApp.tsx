import { useEffect, useRef } from "react";
import { clearExpiredPause, useHost, useSettings } from "../../core";
import type { RouteId } from "../navigate";
import { NAV_GROUPS } from "../routes";
import { PageView } from "./PageView";
import { Sidebar } from "./Sidebar";
import { SettingsNotSaved } from "../SettingsNotSaved";
import { StartupNotice } from "../StartupNotice";
import { useRoute } from "./use-route";

export function PanelApp() {
  const [settings] = useSettings();
  const { route, capture, captureCount } = useRoute();
  const host = useHost();
  useEffect(
    () => clearExpiredPause(host, (error: unknown) => console.error("Could not clear the check-in pause", error)),
    [host],
  );
  useEffect(() => {
    // The first page asked for its view already; the others of her own group
    // load behind it, so their first visit only reads and draws its rows.
    const timer = setTimeout(() => {
      for (const entry of NAV_GROUPS.find((g) => g.label === "Mavo")?.items ?? []) entry.preload().catch(() => undefined);
    }, 0);
    return () => clearTimeout(timer);
  }, []);
  // Where the setup guide goes back to when it is closed.
  const lastPage = useRef<RouteId>("chat");
  if (route !== "onboarding") lastPage.current = route;
  if (!settings.onboardingComplete || route === "onboarding") {
    return (
      <div className="onboarding" data-testid="ready">
        <PanelNotices />
        <PageView route="onboarding" openedFrom={lastPage.current} />
      </div>
    );
  }
  return (
    <div className="panel-layout" data-testid="ready">
      <Sidebar current={route} />
      <main className="content">
        <PanelNotices />
        {/* A new capture request mounts a fresh chat view, which captures at once. */}
        <PageView
          key={route === "chat" ? `chat-${captureCount}` : route}
          route={route}
          autoCapture={route === "chat" && capture && captureCount > 0}
        />
      </main>
    </div>
  );
}

/** What the panel says above any page: trouble at the start, a settings change that was not saved. */
function PanelNotices() {
  return (
    <div className="panel-notices">
      <StartupNotice />
      <SettingsNotSaved />
    </div>
  );
}
