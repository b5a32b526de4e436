import { Card, Toggle, useSettings } from "../../../../core";
import { SelectField } from "../common";

export function LanguageCard() {
  const [settings, update] = useSettings();
  const t = settings.translation;
  return (
    <Card title="Languages & translation" description="English is fully supported. Hindi and Hinglish are being added step by step.">
      <div className="stack">
        <SelectField
          label="Mavo replies in"
          value={settings.voice.outputLanguage}
          options={[
            { value: "en", label: "English" },
            { value: "hi", label: "Hindi (preview)" },
          ]}
          hint="Hindi replies depend on the model; small local models may answer poorly in Hindi."
          onChange={(value) => void update((s) => void (s.voice.outputLanguage = value))}
        />
        <Toggle
          checked={t.enabled}
          label="Translate captions"
          hint="Adds a machine translation under each reply, made by your current AI. It costs an extra request and can contain mistakes."
          onChange={(on) => void update((s) => void (s.translation.enabled = on))}
        />
        {t.enabled ? (
          <div className="settings-row">
            <select
              className="select compact"
              aria-label="Translate from"
              value={t.source}
              onChange={(event) => {
                const source = event.target.value;
                void update((s) => void (s.translation.source = source));
              }}
            >
              <option value="en">English</option>
              <option value="hi">Hindi</option>
            </select>
            <span aria-hidden="true">→</span>
            <select
              className="select compact"
              aria-label="Translate to"
              value={t.target}
              onChange={(event) => {
                const target = event.target.value;
                void update((s) => void (s.translation.target = target));
              }}
            >
              <option value="hi">Hindi</option>
              <option value="en">English</option>
            </select>
          </div>
        ) : null}
      </div>
    </Card>
  );
}
