import { Card, Field, PERSONA_PRESETS, Slider, Toggle, useSettings } from "../../../../core";
import { applyPreset, percent, replyLength } from "./personality-rules";

export function PersonalityCard() {
  const [settings, update] = useSettings();
  const p = settings.personality;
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
              key={p.userName}
              className="input"
              maxLength={60}
              defaultValue={p.userName}
              onBlur={(event) => {
                const name = event.target.value.trim();
                void update((s) => void (s.personality.userName = name));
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
              // A fresh field whenever a preset or the other page changes the text.
              key={p.customInstructions}
              className="textarea"
              rows={5}
              maxLength={2000}
              defaultValue={p.customInstructions}
              onBlur={(event) => {
                const text = event.target.value;
                void update((s) => void (s.personality.customInstructions = text));
              }}
            />
          )}
        </Field>
      </div>
    </Card>
  );
}
