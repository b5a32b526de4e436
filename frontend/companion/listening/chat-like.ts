/** What the listening modes use of the chat controller. */
export interface ListeningChat {
  readonly state: { speaking: boolean; busy: boolean; mood: string };
  readonly currentReplyText: string;
  say(text: string, speak?: boolean): void;
  send(text: string, image?: null, options?: { via?: "voice" | "ambient" }): Promise<void>;
  setMood(mood: string): void;
  pauseSpeech(): void;
  resumeSpeech(): void;
  invoke(options?: { greet?: boolean }): void;
  subscribe(listener: (state: { speaking: boolean; busy: boolean; mood: string }) => void): () => void;
}

export interface Recognizing {
  readonly device: string | null;
  setModel(size: string): void;
  prepare(onProgress: (fraction: number, detail: string) => void): Promise<void>;
  transcribe(samples: Float32Array, language: string, options?: { allowCloud?: boolean }): Promise<{ text: string }>;
}

