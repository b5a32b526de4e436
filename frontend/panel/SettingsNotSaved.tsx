import { settingsFailure, useHost, useSettingsFailure } from "../core";

/**
 * The line that says a settings change was refused, and why; gone once a
 * change is saved, or dismissed. It floats over the page, so that neither its
 * coming nor its going moves the controls under the pointer.
 */
export function SettingsNotSaved() {
  const { settings } = useHost();
  const text = useSettingsFailure();
  if (text === null) return null;
  return (
    <div className="error-box settings-notice">
      <p className="settings-not-saved" role="alert">
        {text}
      </p>
      <button type="button" className="btn small" onClick={() => settingsFailure(settings).clear()}>
        Dismiss
      </button>
    </div>
  );
}
