import { Card, readMetrics, Segmented, Toggle, useSettings } from "../../../../core";
import { FEATURE_SWITCHES, FRAME_RATES } from "./feature-switches";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";
import { pagePath } from "../../../../core/pages";

type Mode = "battery" | "balanced" | "quality";

const MODES: readonly { value: Mode; label: string }[] = [
  { value: "battery", label: "Battery saver" },
  { value: "balanced", label: "Balanced" },
  { value: "quality", label: "Smooth" },
];

/** What draws the character, as the companion wrote it down when she loaded. */
export function rendererText(): string {
  const { avatarRenderer: name, avatarSoftware: software } = readMetrics();
  if (!name) return "Shown once Mavo has drawn her character.";
  if (!software) return `${name}.`;
  return `${name}, in software: on this renderer Mavo draws her without smoothed edges, and only the frames in which she moves.`;
}

export function PerformancePage() {
  const [settings, update] = useSettings();
  const mode = settings.companion.performance as Mode;
  const [idle, talking] = FRAME_RATES[mode] ?? FRAME_RATES.balanced;
  return (
    <>
      <Card
        title="Performance"
        description="Mavo's avatar sleeps between frames and pauses when hidden. Models load only when you talk to her."
      >
        <div className="field">
          <span className="label">Performance mode</span>
          <Segmented
            label="Performance mode"
            value={mode}
            options={MODES}
            onChange={(value) => void update((s) => void (s.companion.performance = value))}
          />
          <div className="hint">{`Idle frame rate: ${idle} fps · while talking: ${talking} fps.`}</div>
        </div>
        <div className="field">
          <span className="label">Graphics renderer</span>
          <div className="hint">{rendererText()}</div>
        </div>
      </Card>
      <Card title="Turn features off independently">
        <div className="stack">
          {FEATURE_SWITCHES.map((feature) => (
            <Toggle
              key={feature.label}
              label={feature.label}
              checked={feature.isOn(settings)}
              disabled={feature.locked?.(settings) ?? false}
              onChange={(on) => void update((s) => feature.set(s, on))}
            />
          ))}
        </div>
      </Card>
      <Card title={PLATFORM_TEXTS.lowMemory}>
        <ul className="hint plain-list">
          <li>Use a 1B model (Gemma 3 1B or Llama 3.2 1B) or a cloud provider.</li>
          <li>Set context size to 2,048 and “Unload right after each reply” in {pagePath("ai")}.</li>
          <li>Choose Battery saver here, or turn animation off.</li>
        </ul>
      </Card>
    </>
  );
}
