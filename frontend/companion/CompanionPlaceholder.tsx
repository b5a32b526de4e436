import { useSettings } from "../core";

export function CompanionPlaceholder() {
  const [settings] = useSettings();
  return (
    <div className="row" data-testid="ready">
      {settings.personality.name}
    </div>
  );
}
