import { useHost, useSettings, useTrayIcon } from "../../core";
import { navigate, type RouteId } from "../navigate";
import { NAV_GROUPS } from "../routes";
import { wayBackWithoutTray } from "../way-back";

export function Sidebar({ current }: { current: RouteId }) {
  const host = useHost();
  const [settings] = useSettings();
  const trayShown = useTrayIcon();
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
        <button
          type="button"
          className="btn small"
          onClick={() =>
            host.window.show("companion").catch((error: unknown) => console.error("Could not show Mavo", error))
          }
        >
          Show Mavo
        </button>
        <button type="button" className="btn small" onClick={() => navigate("onboarding")}>
          Setup guide
        </button>
      </div>
    </nav>
  );
}
