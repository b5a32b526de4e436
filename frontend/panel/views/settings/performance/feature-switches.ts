import type { Settings } from "../../../../core";

export interface FeatureSwitch {
  label: string;
  isOn(s: Settings): boolean;
  set(s: Settings, on: boolean): void;
  /** True while the switch may not be used yet. */
  locked?(s: Settings): boolean;
}

const QUIET_MODES = ["off", "reactive", "focus"];

export const FEATURE_SWITCHES: readonly FeatureSwitch[] = [
  {
    label: "Animation",
    isOn: (s) => s.companion.animation !== "off",
    set: (s, on) => void (s.companion.animation = on ? "full" : "off"),
  },
  {
    label: "Voice replies",
    isOn: (s) => s.voice.ttsEnabled,
    set: (s, on) => void (s.voice.ttsEnabled = on),
  },
  {
    label: "Speech input",
    isOn: (s) => s.voice.sttEngine !== "off",
    set: (s, on) => void (s.voice.sttEngine = on ? "whisper-native" : "off"),
    locked: (s) => !s.voice.sttDownloadConsent,
  },
  {
    label: "Screen help",
    isOn: (s) => s.screen.enabled,
    set: (s, on) => void (s.screen.enabled = on),
  },
  {
    label: "Check-ins",
    isOn: (s) => !QUIET_MODES.includes(s.proactive.mode),
    set: (s, on) => void (s.proactive.mode = on ? "gentle" : "reactive"),
  },
];

export const FRAME_RATES: Readonly<Record<string, [idle: number, talking: number]>> = {
  battery: [12, 20],
  balanced: [20, 30],
  quality: [30, 60],
};
