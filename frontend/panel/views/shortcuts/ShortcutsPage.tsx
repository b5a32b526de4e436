import { useState } from "react";
import { acceleratorText, Card, errorText, Field, useHost, useSettings, type ShortcutName } from "../../../core";
import { KeyCaps } from "../settings/common";
import { keptText, shortcutRefusal, SHORTCUTS } from "./shortcut-refusal";

export function ShortcutsPage() {
  const host = useHost();
  const [settings, update] = useSettings();
  const [refused, setRefused] = useState<Partial<Record<ShortcutName, string>>>({});
  const refuse = (key: ShortcutName, text: string | undefined) => setRefused((now) => ({ ...now, [key]: text }));
  const store = async (key: ShortcutName, value: string) => {
    const current = host.settings.get();
    // Left as shown: the stored name stays as it is.
    if (value === acceleratorText(current.shortcuts[key])) return refuse(key, undefined);
    // Keys that can't be grabbed would be stored and then do nothing: they are refused, and the old ones kept.
    const why = await shortcutRefusal(host, current, key, value);
    if (why) return refuse(key, keptText(current, key, why));
    refuse(key, undefined);
    await update((s) => void (s.shortcuts[key] = value));
  };
  return (
    <Card title="Keyboard shortcuts">
      <p className="hint card-description">
        Global shortcuts work from any app. Use names like <KeyCaps keys={["Ctrl", "Alt", "K"]} />. Leave empty to
        disable.
      </p>
      {SHORTCUTS.map(({ key, label }) => (
        <Field key={key} label={label}>
          {(id) => (
            <>
              <input
                id={id}
                // A fresh field whenever the stored value changes elsewhere.
                key={settings.shortcuts[key]}
                className="input"
                spellCheck={false}
                aria-invalid={refused[key] ? true : undefined}
                aria-describedby={refused[key] ? `${id}-refused` : undefined}
                defaultValue={acceleratorText(settings.shortcuts[key])}
                onBlur={(event) => {
                  const value = event.target.value.trim();
                  store(key, value).catch((error: unknown) => refuse(key, errorText(error)));
                }}
              />
              {refused[key] && (
                <div id={`${id}-refused`} className="error-box row-error" role="alert">
                  {refused[key]}
                </div>
              )}
            </>
          )}
        </Field>
      ))}
    </Card>
  );
}
