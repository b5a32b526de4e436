import { heardWakePhrase, type Settings } from "../../core";

/** The wake phrase is named only while she listens for it. */
export function sleepLabels(settings: Settings): { label: string; title: string } {
  const phrase = heardWakePhrase(settings.voice);
  if (phrase) {
    return {
      label: `Mavo is asleep. Say ${phrase}, click her, or send a message to wake her.`,
      title: `Asleep — say “${phrase}”, click her or send a message`,
    };
  }
  return {
    label: "Mavo is asleep. Click her or send a message to wake her.",
    title: "Asleep — click her or send a message",
  };
}

export function SleepLetters({ settings }: { settings: Settings }) {
  const { label, title } = sleepLabels(settings);
  return (
    <div className="sleep-letters" role="img" aria-label={label} title={title}>
      <span>z</span>
      <span>z</span>
      <span>Z</span>
    </div>
  );
}
