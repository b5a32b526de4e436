import { Card, Field, useSettings, type Settings } from "../../../core";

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
    <Card
      title="Keyboard shortcuts"
      description="Global shortcuts work from any app. Use names like CommandOrControl+Alt+K. Leave empty to disable."
    >
      {SHORTCUTS.map(({ key, label }) => (
        <Field key={key} label={label}>
          {(id) => (
            <input
              id={id}
              // A fresh field whenever the stored value changes elsewhere.
              key={settings.shortcuts[key]}
              className="input"
              spellCheck={false}
              defaultValue={settings.shortcuts[key]}
              onBlur={(event) => {
                const value = event.target.value.trim();
                void update((s) => void (s.shortcuts[key] = value));
              }}
            />
          )}
        </Field>
      ))}
    </Card>
  );
}
