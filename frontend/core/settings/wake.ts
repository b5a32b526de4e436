import type { Settings } from "./settings";

/**
 * The phrase that wakes her as the settings are now, or null while nothing
 * listens for it (hands-free off, or the microphone switched off): texts name
 * the wake phrase only while saying it would do something.
 */
export function heardWakePhrase(voice: Settings["voice"]): string | null {
  return voice.wakeWord && !voice.micMuted ? voice.wakePhrase : null;
}
