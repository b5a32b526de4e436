// What the voice page needs of speech recognition: the model tables keyed by
// size, and a recognizer that tells whether the chosen model is on this
// computer and gets it there (through the host, or into the view's cache).
import type { HostApi } from "../../../../core";
import { BROWSER_WHISPER_MODELS as BROWSER_ROWS, NATIVE_WHISPER_MODELS as NATIVE_ROWS, SpeechRecognizer } from "../../../../core/stt";

export { nativeModelFor } from "../../../../core/stt";

export interface ModelRow {
  approxMB: number;
  note: string;
}

const bySize = (rows: readonly { size: string; approxMB: number; note: string }[]): Readonly<Record<string, ModelRow>> =>
  Object.fromEntries(rows.map(({ size, approxMB, note }) => [size, { approxMB, note }]));

export const NATIVE_WHISPER_MODELS = bySize(NATIVE_ROWS);
export const BROWSER_WHISPER_MODELS = bySize(BROWSER_ROWS);

/** The native engine serves every setting but the in-view one, where the host has speech commands. */
export function usesNative(host: HostApi, sttEngine: string): boolean {
  return host.speech !== null && sttEngine !== "whisper-local";
}

export interface PageRecognizer {
  isReady(): Promise<boolean>;
  /** Gets the model onto this computer and loaded; progress from 0 to 1. */
  prepare(onProgress: (fraction: number) => void): Promise<void>;
}

/**
 * A recognizer for `size` that decides native or in-view from the settings at
 * each call. The page only prepares: an in-view model loaded here is let go
 * afterwards (its files stay cached for the companion), while the host's
 * model stays loaded for the companion to use.
 */
export function pageRecognizer(host: HostApi, size: string): PageRecognizer {
  const recognizer = new SpeechRecognizer(host, size);
  return {
    isReady: () => recognizer.isReady(),
    async prepare(onProgress) {
      try {
        await recognizer.prepare((fraction) => onProgress(fraction));
        onProgress(1);
      } finally {
        recognizer.browser.dispose();
      }
    },
  };
}
