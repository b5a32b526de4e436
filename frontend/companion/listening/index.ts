export { BrowserWhisperEngine, NO_IN_VIEW_ENGINE, type WorkerLike } from "./browser-engine";
export {
  BROWSER_WHISPER_MODELS,
  NATIVE_WHISPER_MODELS,
  nativeModelFor,
  type SttDevice,
  type SttEngine,
  type SttResult,
} from "./engines";
export { FOLLOW_UP_MS, HandsFreeListener, WAKE_CHECK_SAMPLES, type ListeningMode } from "./hands-free";
export { listAudioInputs, micErrorText, MicStream, openMicrophone } from "./microphone";
export { PushToTalk } from "./push-to-talk";
export { AudioRecorder } from "./recorder";
export { SpeechRecognizer } from "./recognizer";
export { Resampler, SPEECH_SAMPLE_RATE } from "./resampler";
export { cleanTranscript, isGarbageTranscript, preGain } from "./transcript";
export { VAD_DEFAULTS, VoiceActivityDetector } from "./vad";
export { editDistance, isEchoOfReply, isWakeWord, matchWakePhrase, nearMissWakeWord, wakeWordOf } from "./wake-phrase";
