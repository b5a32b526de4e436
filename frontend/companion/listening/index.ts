export { FOLLOW_UP_MS, HandsFreeListener, WAKE_CHECK_SAMPLES, type ListeningMode } from "./hands-free";
export { listAudioInputs, micErrorText, MicStream, openMicrophone } from "./microphone";
export { PushToTalk } from "./push-to-talk";
export { AudioRecorder } from "./recorder";
export { Resampler, SPEECH_SAMPLE_RATE } from "./resampler";
export { VAD_DEFAULTS, VoiceActivityDetector } from "./vad";
export { editDistance, isEchoOfReply, isWakeWord, matchWakePhrase, nearMissWakeWord, wakeWordOf } from "./wake-phrase";
