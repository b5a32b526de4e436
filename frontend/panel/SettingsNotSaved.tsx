import { useSettingsFailure } from "../core";

/** The one line that says a settings change was refused, and why; gone once a change is saved. */
export function SettingsNotSaved() {
  const text = useSettingsFailure();
  if (text === null) return null;
  return (
    <div className="error-box settings-not-saved" role="alert">
      {text}
    </div>
  );
}
