import type { ReactNode } from "react";
import { Card } from "../../../core";
import { routeEntry, type PageProps } from "../../routes";

/** A settings page that is not built yet: it says so and where the values live meanwhile. */
export function SettingsPlaceholder({ route, children }: PageProps & { children?: ReactNode }) {
  const { label } = routeEntry(route);
  return (
    <div className="page">
      <h1 className="page-title">{label}</h1>
      <Card title="Not in this version yet">
        <p className="hint placeholder-text">
          This settings page isn't part of this version of Mavo yet. Until it is, Mavo uses the values stored in
          its settings file (settings.json in Mavo's data folder). Quit Mavo before you edit that file; your changes
          apply at the next start.
        </p>
      </Card>
      {children}
    </div>
  );
}
