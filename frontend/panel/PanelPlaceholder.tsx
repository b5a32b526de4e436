import { useHost, useSettings } from "../core";

export function PanelPlaceholder() {
  const host = useHost();
  const [settings] = useSettings();
  return (
    <main className="stack" data-testid="ready">
      <h1>Mavo</h1>
      <p className="hint">
        {settings.personality.name} is ready{host.kind === "browser" ? " (browser preview)" : ""}.
      </p>
    </main>
  );
}
