import { acceleratorText, Card, Field, useSettings, type Settings } from "../../../core";
import { KeyCaps } from "../settings/common";

type ShortcutKey = keyof Settings["shortcuts"];

const SHORTCUTS: readonly { key: ShortcutKey; label: string }[] = [
  { key: "toggleCompanion", label: "Show / hide Mavo" },
  { key: "toggleClickThrough", label: "Toggle click-through" },
  { key: "openChat", label: "Open chat" },
  { key: "pushToTalk", label: "Push to talk" },
  { key: "callMavo", label: "Call / wake Mavo" },
  { key: "toggleSleep", label: "Sleep / wake Mavo" },
  { key: "understandScreen", label: "Share my screen with Mavo" },
];

export function ShortcutsPage() {
  const [settings, update] = useSettings();
  return (
    <Card title="Keyboard shortcuts">
      <p className="hint card-description">
        Global shortcuts work from any app. Use names like <KeyCaps keys={["Ctrl", "Alt", "K"]} />. Leave empty to
        disable.
      </p>
      {SHORTCUTS.map(({ key, label }) => (
        <Field key={key} label={label}>
          {(id) => (
            <input
              id={id}
              // A fresh field whenever the stored value changes elsewhere.
              key={settings.shortcuts[key]}
              className="input"
              spellCheck={false}
              defaultValue={acceleratorText(settings.shortcuts[key])}
              onBlur={(event) => {
                const value = event.target.value.trim();
                // Left as shown: the stored name stays as it is.
                if (value === acceleratorText(settings.shortcuts[key])) return;
                void update((s) => void (s.shortcuts[key] = value));
              }}
            />
          )}
        </Field>
      ))}
    </Card>
  );
}
