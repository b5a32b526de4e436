import { Field, useSettings } from "../../../../core";
import { useSettingDraft } from "../common/use-setting-draft";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

/**
 * Stored at every keystroke, but the field shows what is typed: the stored
 * value is trimmed and never empty, which would otherwise eat the space
 * between two words and put the default back while the field is cleared.
 */
export function WakePhraseField() {
  const [settings, update] = useSettings();
  const draft = useSettingDraft(settings.voice.wakePhrase);
  return (
    <Field label="Wake phrase" hint={PLATFORM_TEXTS.wakePhraseHint}>
      {(id) => (
        <input
          id={id}
          className="input"
          maxLength={40}
          spellCheck={false}
          value={draft.text}
          onChange={(event) => {
            const phrase = event.target.value;
            draft.edit(phrase);
            void draft.settle(update((s) => void (s.voice.wakePhrase = phrase)));
          }}
          onBlur={draft.drop}
        />
      )}
    </Field>
  );
}
