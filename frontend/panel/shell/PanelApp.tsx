import { useSettings } from "../../core";
import { useExpiredPauseCleared } from "../pause";
import { PageView } from "./PageView";
import { Sidebar } from "./Sidebar";
import { StartupNotice } from "../StartupNotice";
import { useRoute } from "./use-route";

export function PanelApp() {
  const [settings] = useSettings();
  const { route, capture, captureCount } = useRoute();
  useExpiredPauseCleared();
  if (!settings.onboardingComplete || route === "onboarding") {
    return (
      <div className="onboarding" data-testid="ready">
        <StartupNotice />
        <PageView route="onboarding" />
      </div>
    );
  }
  return (
    <div className="panel-layout" data-testid="ready">
      <Sidebar current={route} />
      <main className="content">
        <StartupNotice />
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
