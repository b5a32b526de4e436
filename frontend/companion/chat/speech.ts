import type { TtsSpeakOptions } from "../../core/tts";

export type SpeakOptions = TtsSpeakOptions;

/** The speech output router as the controller uses it. */
export interface SpeechRouter {
  readonly id: string;
  /** The engine that speaks now, when the router chooses among several. */
  readonly active?: { readonly id: string };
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

/** Hands the whole reply over at the end, for a controller built without a segmenter. */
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
