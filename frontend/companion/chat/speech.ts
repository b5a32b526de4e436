export interface SpeakOptions {
  voiceId?: string;
  rate?: number;
  pitch?: number;
  language?: string;
  onStart?(): void;
  onActivity?(level: number): void;
  onError?(message: string): void;
}

/** The speech output router as the controller uses it. */
export interface SpeechRouter {
  readonly id: string;
  readonly capabilities: { prefetch: boolean };
  readonly speaking: boolean;
  readonly underruns: number;
  speak(text: string, options: SpeakOptions): Promise<void>;
  stop(): void;
  pause(): void;
  resume(): void;
  warmUp(voice?: string): Promise<void>;
}

/** Cuts a growing reply into pieces to speak. */
export interface PhraseSegmenter {
  push(text: string): string[];
  flush(): string[];
}

export interface SpeechText {
  createSegmenter(mode: string): PhraseSegmenter;
  toSpeakable(text: string): string;
}

/** Speech output that says nothing: the voice pipeline is not part of this page yet. */
export const SILENT_ROUTER: SpeechRouter = {
  id: "none",
  capabilities: { prefetch: false },
  speaking: false,
  underruns: 0,
  speak: () => Promise.resolve(),
  stop: () => undefined,
  pause: () => undefined,
  resume: () => undefined,
  warmUp: () => Promise.resolve(),
};

/** Hands the whole reply over at the end; stands in until the sentence segmenter exists. */
export const WHOLE_TEXT: SpeechText = {
  createSegmenter() {
    let buffer = "";
    return {
      push(text) {
        buffer += text;
        return [];
      },
      flush() {
        const rest = buffer.trim();
        buffer = "";
        return rest ? [rest] : [];
      },
    };
  },
  toSpeakable: (text) => text.trim(),
};
