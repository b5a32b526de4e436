import type { Settings } from "../../../../core";

export interface PresetValues {
  warmth: number;
  playfulness: number;
  verbosity: number;
  note: string;
}

const STYLE_LINE = /\[style\][^\n]*\n?/g;

/** Custom instructions with every "[style]" line tail removed and the preset's note, if any, on top. */
export function withPresetNote(instructions: string, note: string): string {
  const rest = instructions.replace(STYLE_LINE, "").trim();
  return note === "" ? rest : `[style] ${note}\n${rest}`;
}

export function applyPreset(s: Settings, preset: PresetValues): void {
  s.personality.warmth = preset.warmth;
  s.personality.playfulness = preset.playfulness;
  s.personality.verbosity = preset.verbosity;
  s.personality.customInstructions = withPresetNote(s.personality.customInstructions, preset.note);
}

export const percent = (value: number) => `${Math.round(value * 100)}%`;

export function replyLength(value: number): string {
  if (value < 0.34) return "Short";
  return value < 0.67 ? "Medium" : "Detailed";
}

/** "45 min", "1.5 h", "2 h". */
export function intervalLabel(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const hours = minutes / 60;
  return Number.isInteger(hours) ? `${hours} h` : `${hours.toFixed(1)} h`;
}

/** The stored times plus `time`, once each, sorted as text. */
export function withTime(times: readonly string[], time: string): string[] {
  return [...new Set([...times, time])].sort();
}

export const CHECK_IN_MODE_HINTS: Readonly<Record<string, string>> = {
  off: "Mavo never starts a conversation.",
  reactive: "Mavo only responds when you talk to her. Reminders you set still appear.",
  gentle: "Mavo may say hello now and then, at most once per interval, never during quiet hours or full-screen apps.",
  focus: "Quiet mode for work sessions: no check-ins at all, and shorter, task-focused replies.",
  scheduled: "Mavo checks in only at the times you set.",
  "task-aware": "Mavo may mention an overdue task or saved next step when it becomes relevant.",
};

export const CHECK_IN_MODES = [
  { value: "reactive", label: "Reactive (default)" },
  { value: "gentle", label: "Gentle check-ins" },
  { value: "scheduled", label: "Scheduled" },
  { value: "task-aware", label: "Task-aware (needs Desktop awareness)" },
  { value: "focus", label: "Focus mode" },
  { value: "off", label: "Off" },
] as const;

export const PAUSE_MS = 3_600_000;
