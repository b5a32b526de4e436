import { acceleratorText, Card, heardWakePhrase, Slider, Toggle, useSettings, useTrayIcon } from "../../../../core";
import { SelectField, ShortcutCaps } from "../common";
import { percent } from "../personality/personality-rules";

const ANIMATION = [
  { value: "full", label: "Full — breathing, swaying, reacting" },
  { value: "reduced", label: "Reduced — subtle movement" },
  { value: "off", label: "Off — still image, renders only on change" },
];

const IDLE = [
  { value: "roam", label: "Wander around, then sleep at the screen edge" },
  { value: "sleep", label: "Stay, then sleep at the screen edge" },
  { value: "stay", label: "Stay where I put her" },
];

const minutes = (n: number) => `${n} min`;

export function AppearancePage() {
  const [settings, update] = useSettings();
  const trayShown = useTrayIcon();
  const c = settings.companion;
  const phrase = heardWakePhrase(settings.voice);
  return (
    <Card title="Mavo on your desktop">
      <div className="stack">
        <Toggle
          checked={c.followCursor}
          label="Follow my cursor"
          hint="Her head and eyes turn toward your mouse anywhere on the screen. Off: only when the mouse is over her."
          onChange={(on) => void update((s) => void (s.companion.followCursor = on))}
        />
        <Toggle
          checked={c.alwaysOnTop}
          label="Always on top"
          hint="Keep Mavo above other windows."
          onChange={(on) => void update((s) => void (s.companion.alwaysOnTop = on))}
        />
        <Toggle
          checked={c.compact}
          label="Compact mode"
          hint="A smaller head-and-shoulders Mavo that takes less space."
          onChange={(on) => void update((s) => void (s.companion.compact = on))}
        />
        <div className="click-through">
          <Toggle
            checked={c.clickThrough}
            label="Click-through"
            onChange={(on) => void update((s) => void (s.companion.clickThrough = on))}
          />
          <div className="hint toggle-hint">
            Clicks pass through Mavo to the app below.{" "}
            {acceleratorText(settings.shortcuts.toggleClickThrough) ? (
              <>
                Toggle with <ShortcutCaps name="toggleClickThrough" />
                {trayShown ? " or the tray icon" : ""} to move her.
              </>
            ) : trayShown ? (
              "Toggle with the tray icon to move her."
            ) : (
              "Turn it off here to move her."
            )}
          </div>
        </div>
        <Slider
          label="Size"
          value={c.scale}
          min={0.6}
          max={1.6}
          step={0.05}
          format={percent}
          onChange={(v) => void update((s) => void (s.companion.scale = v))}
        />
        <SelectField
          label="Animation"
          value={c.animation}
          options={ANIMATION}
          onChange={(v) => void update((s) => void (s.companion.animation = v))}
        />
        <SelectField
          label="When left alone"
          value={c.idle.mode}
          options={IDLE}
          hint={`Any interaction wakes her: hovering, a message, ${phrase ? `“${phrase}”, ` : ""}or a reminder. She then walks back to where you placed her. She stays put over full-screen games and videos.`}
          onChange={(v) => void update((s) => void (s.companion.idle.mode = v))}
        />
        {c.idle.mode === "roam" ? (
          <Slider
            label="Start wandering after"
            value={c.idle.wanderAfterMin}
            min={0.5}
            max={30}
            step={0.5}
            format={minutes}
            onChange={(v) => void update((s) => void (s.companion.idle.wanderAfterMin = v))}
          />
        ) : null}
        {c.idle.mode !== "stay" ? (
          <Slider
            label="Go to sleep after"
            value={c.idle.sleepAfterMin}
            min={2}
            max={120}
            step={1}
            format={minutes}
            onChange={(v) => void update((s) => void (s.companion.idle.sleepAfterMin = v))}
          />
        ) : null}
        <p className="hint">
          The default Mavo model is a sculpted figure without a facial rig, so she moves her whole body instead of
          blinking or lip-syncing.
        </p>
      </div>
    </Card>
  );
}
