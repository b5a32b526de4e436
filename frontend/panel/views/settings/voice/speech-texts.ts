// What the speech input card says, as the voice settings are now: the wake
// phrase as set, and why nothing is heard while that is so.
import type { Settings } from "../../../../core";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

type Voice = Settings["voice"];

export function sttEngineHint(engine: string, phrase: string): string {
  switch (engine) {
    case "whisper-native":
      return PLATFORM_TEXTS.nativeEngineHint;
    case "whisper-local":
      return PLATFORM_TEXTS.browserEngineHint;
    case "openai":
      return PLATFORM_TEXTS.cloudEngineHint(phrase);
    default:
      return "Mavo won’t listen. You can still type to her.";
  }
}

/** The wake switch's hint; while it cannot be turned on, which control above unlocks it. */
export function wakeHint(v: Pick<Voice, "sttEngine" | "sttDownloadConsent" | "wakePhrase">): string {
  if (v.sttEngine === "off") {
    return v.sttDownloadConsent
      ? "Choose a speech engine above first."
      : "Choose a speech engine above, then press “Download & enable”.";
  }
  if (!v.sttDownloadConsent) return "Press “Download & enable” above first.";
  const hint = PLATFORM_TEXTS.wakeHint(v.wakePhrase);
  return hint + (v.sttEngine === "openai" ? " What you say after waking her is sent to OpenAI (marked ☁)." : "");
}

/** Why neither push-to-talk nor hands-free hears anything now, or null while they can. */
export function notListening(v: Pick<Voice, "sttEngine" | "sttDownloadConsent" | "micMuted">): string | null {
  if (v.micMuted) return "The microphone is switched off below, so she hears nothing for now.";
  if (v.sttEngine === "off") return "Speech input is off, so she hears nothing for now.";
  if (!v.sttDownloadConsent) return "She hears nothing until the speech model below is downloaded.";
  return null;
}
