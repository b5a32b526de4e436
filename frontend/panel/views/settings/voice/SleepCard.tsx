import { Card, heardWakePhrase, Toggle, useSettings } from "../../../../core";
import { ShortcutCaps } from "../common";

export function SleepCard() {
  const [settings, update] = useSettings();
  const s = settings.sleep;
  const phrase = heardWakePhrase(settings.voice);
  return (
    <Card title="Sleep mode">
      <p className="hint card-description">
        While asleep Mavo stops check-ins, desktop awareness, screen context and background summaries, and doesn't run
        the AI.{" "}
        {phrase
          ? `The microphone stays open only to hear “${phrase}” (her badge says so). Wake her by saying it, clicking her, the sun button`
          : "The microphone is released. Wake her by clicking her, the sun button"}
        <ShortcutCaps name="toggleSleep" before=" or " />.
      </p>
      <div className="stack">
        <Toggle
          checked={s.startAsleep}
          label="Start asleep"
          hint="Mavo also remembers if she was asleep when the app closed."
          onChange={(on) => void update((d) => void (d.sleep.startAsleep = on))}
        />
        <Toggle
          checked={s.greetOnWake}
          label="Greet me when I wake her"
          hint="“Hey! I’m here. What’s up?” — silent when she’s muted."
          onChange={(on) => void update((d) => void (d.sleep.greetOnWake = on))}
        />
        <Toggle
          checked={s.openChatOnWake}
          label="Open the chat window when she wakes"
          onChange={(on) => void update((d) => void (d.sleep.openChatOnWake = on))}
        />
      </div>
    </Card>
  );
}
