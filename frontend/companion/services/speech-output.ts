import { recordMetrics, type HostApi, type Settings } from "../../core";
import { createVoiceRouter, SentenceSegmenter, toSpeakable, type VoiceRouter } from "../../core/tts";
import type { SpeechText } from "../chat/speech";

/** The reply cut into sentences (or phrases) while it streams, each made speakable. */
export const SPEECH_TEXT: SpeechText = {
  createSegmenter: (mode) => new SentenceSegmenter({ mode }),
  toSpeakable,
};

export interface SpeechOutput {
  router: VoiceRouter;
  /** Where the native engine's notices go, once the controller exists. */
  sendNoticesTo(notify: (text: string) => void): void;
}

/** The host's voices when it has them, the view's own otherwise or when chosen. */
export function createSpeechOutput(host: HostApi, settings: () => Settings): SpeechOutput {
  const { router, native } = createVoiceRouter(host.voices, () => settings().voice.ttsEngine, {
    onTiming: ({ synthMs }) => recordMetrics({ lastTtsPhraseMs: synthMs }),
  });
  return {
    router,
    sendNoticesTo(notify) {
      if (native) native.onNotice = notify;
    },
  };
}
