export type { AudioContextLike } from "./audio-types";
export { NativeTtsEngine, PREFETCH_DEPTH, AUDIO_FAILED_NOTICE, type NativeEngineOptions, type PhraseTiming } from "./native-engine";
export { PREFERRED_VOICE_PATTERNS, pickDefaultVoice } from "./pick-voice";
export { SentenceSegmenter, SENTENCE_ABBREVIATIONS, type ChunkingMode } from "./segmenter";
export { toSpeakable } from "./speakable";
export type { EngineVoice, TtsCapabilities, TtsEngine, TtsSpeakOptions } from "./types";
export { createVoiceRouter, VoiceRouter } from "./voice-router";
export { parseWav, pauseAfter, trimSilence } from "./wav";
export { WebSpeechEngine, NO_WEB_SPEECH } from "./web-speech-engine";
