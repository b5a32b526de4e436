import { logDiagnostic, logNote, type Settings } from "../../core";
import type { SpeechRouter } from "../chat/speech";

/** Gets the voice ready ahead of the first reply, when anything will be spoken. */
export async function warmUpVoice(tts: SpeechRouter, settings: Settings): Promise<void> {
  const { voice } = settings;
  if (!voice.ttsEnabled || voice.muted || voice.ttsEngine === "off" || settings.sleep.asleep) return;
  const started = Date.now();
  try {
    await tts.warmUp(voice.voiceName || undefined);
    logNote("voice", `voice ready (${(tts.active ?? tts).id}, ${Date.now() - started} ms)`);
  } catch (error) {
    logDiagnostic("voice", `voice warm-up failed: ${error instanceof Error ? error.message : String(error)}`);
  }
}
