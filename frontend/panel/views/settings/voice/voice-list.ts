// How the voice card shows the voices its router lists, and what a preview says.
import type { EngineVoice } from "../../../../core/tts";

export const PREVIEW_TEXT = "Hi, I'm Mavo. This is how I sound.";

/** English voices (by a language starting with "en", any case), then the rest. */
export function groupVoices(voices: readonly EngineVoice[]): { english: EngineVoice[]; other: EngineVoice[] } {
  const english = voices.filter((v) => v.language.toLowerCase().startsWith("en"));
  return { english, other: voices.filter((v) => !english.includes(v)) };
}

export const voiceLabel = (v: EngineVoice) => `${v.name} (${v.language}) · ${v.local ? "local" : "online"}`;
