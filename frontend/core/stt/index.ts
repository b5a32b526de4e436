export { BrowserWhisperEngine, WORKER_FAILED, type WorkerLike, type WorkerMessage } from "./browser-engine";
export {
  BROWSER_WHISPER_MODELS,
  ENGLISH_ONLY,
  NATIVE_WHISPER_MODELS,
  nativeModelFor,
  type SttDevice,
  type SttEngine,
  type SttResult,
} from "./engines";
export { SpeechRecognizer } from "./recognizer";
export { cleanTranscript, isGarbageTranscript, MIN_ENGINE_SAMPLES, preGain } from "./transcript";
