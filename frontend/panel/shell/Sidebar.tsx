import { useHost, useSettings, useTrayIcon } from "../../core";
import { navigate, type RouteId } from "../navigate";
import { NAV_GROUPS } from "../routes";
import { wayBackWithoutTray } from "../way-back";
import { useCompanionShown } from "./use-companion-shown";

export function Sidebar({ current }: { current: RouteId }) {
  const host = useHost();
  const [settings] = useSettings();
  const trayShown = useTrayIcon();
  const [companionShown, setCompanionShown] = useCompanionShown();
  const toggleCompanion = () => {
    const hide = companionShown === true;
    (hide ? host.window.hide("companion") : host.window.show("companion")).then(
      () => setCompanionShown(!hide),
      (error: unknown) => console.error(hide ? "Could not hide Mavo" : "Could not show Mavo", error),
    );
  };
  return (
    <nav className="sidebar" aria-label="Mavo">
      <div className="brand">
        <img src="/mavo-poster.webp" alt="" />
        <span>Mavo</span>
      </div>
      {NAV_GROUPS.map((group) => (
        <div key={group.label} className="nav-section">
          <div className="nav-group">{group.label}</div>
          {group.items.map((item) => (
            <a
              key={item.id}
              className="nav-item"
              href={`#${item.id}`}
              aria-current={item.id === current ? "page" : undefined}
            >
              {item.label}
            </a>
          ))}
        </div>
      ))}
      <div className="sidebar-footer">
        {!trayShown && (
          <p className="hint no-tray" data-testid="no-tray">
            {wayBackWithoutTray(settings.shortcuts.openChat)}
          </p>
        )}
        <button type="button" className="btn small" onClick={toggleCompanion}>
          {companionShown ? "Hide Mavo" : "Show Mavo"}
        </button>
        <button type="button" className="btn small" onClick={() => navigate("onboarding")}>
          Setup guide
        </button>
      </div>
    </nav>
  );
}
