import { useState } from "react";
import { acceleratorText, Card, errorText, Field, useHost, useSettings, type ShortcutName } from "../../../core";
import { KeyCaps } from "../settings/common";
import { useSettingDraft } from "../settings/common/use-setting-draft";
import { keptText, shortcutRefusal, SHORTCUTS } from "./shortcut-refusal";

export function ShortcutsPage() {
  return (
    <Card title="Keyboard shortcuts">
      <p className="hint card-description">
        Global shortcuts work from any app. Use names like <KeyCaps keys={["Ctrl", "Alt", "K"]} />. Leave empty to
        disable.
      </p>
      {SHORTCUTS.map(({ key, label }) => (
        <ShortcutField key={key} name={key} label={label} />
      ))}
    </Card>
  );
}

/**
 * Stored when the field is left. Keys that are refused, or a write that is,
 * leave the field showing the shortcut that still holds, beside the sentence.
 */
function ShortcutField({ name, label }: { name: ShortcutName; label: string }) {
  const host = useHost();
  const [settings, update] = useSettings();
  const draft = useSettingDraft(acceleratorText(settings.shortcuts[name]));
  const [refused, setRefused] = useState<string | null>(null);
  const store = async (typed: string) => {
    const value = typed.trim();
    const current = host.settings.get();
    // Left as shown: the stored name stays as it is.
    if (value === acceleratorText(current.shortcuts[name])) {
      setRefused(null);
      return draft.drop();
    }
    // Keys that can't be grabbed would be stored and then do nothing: they are refused, and the old ones kept.
    const why = await shortcutRefusal(host, current, name, value);
    setRefused(why && keptText(current, name, value, why));
    if (why) return draft.drop();
    await draft.settle(update((s) => void (s.shortcuts[name] = value)), typed);
  };
  return (
    <Field label={label}>
      {(id) => (
        <>
          <input
            id={id}
            className="input"
            spellCheck={false}
            aria-describedby={refused ? `${id}-refused` : undefined}
            value={draft.text}
            onChange={(event) => draft.edit(event.target.value)}
            onBlur={() => {
              store(draft.text).catch((error: unknown) => {
                setRefused(errorText(error));
                draft.drop();
              });
            }}
          />
          {refused && (
            <div id={`${id}-refused`} className="error-box row-error" role="alert">
              {refused}
            </div>
          )}
        </>
      )}
    </Field>
  );
}
