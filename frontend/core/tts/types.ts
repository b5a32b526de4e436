export interface EngineVoice {
  id: string;
  name: string;
  language: string;
  local: boolean;
}

export interface TtsSpeakOptions {
  voiceId?: string;
  rate?: number;
  pitch?: number;
  /** Used by the web-speech engine only. */
  language?: string;
  /** The phrase became audible. */
  onStart?(): void;
  /** The speech level for the mouth, 0 to 1; 0 at the end. */
  onActivity?(level: number): void;
  onError?(message: string): void;
}

export interface TtsCapabilities {
  /** Phrases may be handed over before earlier ones finish; they are synthesized ahead. */
  prefetch: boolean;
  streamingAudio: boolean;
  /** The page plays the audio itself. */
  inAppPlayback: boolean;
}

export interface TtsEngine {
  readonly id: string;
  readonly capabilities: TtsCapabilities;
  readonly speaking: boolean;
  readonly underruns: number;
  listVoices(): Promise<EngineVoice[]>;
  /** Resolves when the phrase has been played, dropped or has failed. */
  speak(text: string, options?: TtsSpeakOptions): Promise<void>;
  stop(): void;
  pause(): void;
  resume(): void;
  warmUp(voice?: string): Promise<void>;
  dispose(): void;
}
