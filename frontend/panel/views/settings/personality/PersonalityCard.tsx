import { Card, Field, PERSONA_PRESETS, Slider, Toggle, useSettings } from "../../../../core";
import { useSettingDraft } from "../common/use-setting-draft";
import { applyPreset, percent, replyLength } from "./personality-rules";

export function PersonalityCard() {
  const [settings, update] = useSettings();
  const p = settings.personality;
  // Stored when the field is left; a preset or the other page shows through once it is.
  const name = useSettingDraft(p.userName);
  const instructions = useSettingDraft(p.customInstructions);
  return (
    <Card title="Personality" description="Shape how Mavo talks. She stays honest and respectful whatever you choose.">
      <div className="stack">
        <div className="field">
          <span className="label">Personality preset</span>
          <div className="preset-buttons" role="group" aria-label="Personality preset">
            {PERSONA_PRESETS.map((preset) => (
              <button
                key={preset.id}
                type="button"
                className="btn small"
                onClick={() => void update((s) => applyPreset(s, preset))}
              >
                {preset.label}
              </button>
            ))}
          </div>
          <div className="hint">
            Sets the sliders below and a short style note in your custom instructions. You can fine-tune afterwards.
          </div>
        </div>
        <Field label="What should Mavo call you?">
          {(id) => (
            <input
              id={id}
              className="input"
              maxLength={60}
              value={name.text}
              onChange={(event) => name.edit(event.target.value)}
              onBlur={() => {
                const typed = name.text;
                void name.settle(update((s) => void (s.personality.userName = typed.trim())), typed);
              }}
            />
          )}
        </Field>
        <Slider
          label="Warmth"
          value={p.warmth}
          min={0}
          max={1}
          step={0.05}
          format={percent}
          ends={["Matter-of-fact", "Very warm"]}
          onChange={(v) => void update((s) => void (s.personality.warmth = v))}
        />
        <Slider
          label="Playfulness"
          value={p.playfulness}
          min={0}
          max={1}
          step={0.05}
          format={percent}
          ends={["Serious", "Playful"]}
          onChange={(v) => void update((s) => void (s.personality.playfulness = v))}
        />
        <Slider
          label="Reply length"
          value={p.verbosity}
          min={0}
          max={1}
          step={0.05}
          format={replyLength}
          ends={["Brief", "Detailed"]}
          onChange={(v) => void update((s) => void (s.personality.verbosity = v))}
        />
        <Toggle
          checked={p.askFollowUps}
          label="Ask follow-up questions"
          onChange={(on) => void update((s) => void (s.personality.askFollowUps = on))}
        />
        <Field
          label="Anything else Mavo should know about how to talk to you?"
          hint="Plain language, up to 2,000 characters. Example: “I'm learning Spanish — sprinkle in a word now and then.”"
        >
          {(id) => (
            <textarea
              id={id}
              className="textarea"
              rows={5}
              maxLength={2000}
              value={instructions.text}
              onChange={(event) => instructions.edit(event.target.value)}
              onBlur={() => {
                const typed = instructions.text;
                void instructions.settle(update((s) => void (s.personality.customInstructions = typed)), typed);
              }}
            />
          )}
        </Field>
      </div>
    </Card>
  );
}
