// What the voice page needs of speech recognition: whether the chosen model is
// on this computer, and getting it there. The native engine works through the
// host's stt_status, stt_download and stt_transcribe commands.
import type { HostApi } from "../../../../core";

export interface ModelRow {
  approxMB: number;
  note: string;
}

export const NATIVE_WHISPER_MODELS: Readonly<Record<string, ModelRow>> = {
  "base.en": { approxMB: 60, note: "Smaller download, ~0.9 s per sentence" },
  "small.en": { approxMB: 190, note: "Most accurate and fastest on most PCs (recommended)" },
};

export const BROWSER_WHISPER_MODELS: Readonly<Record<string, ModelRow>> = {
  "tiny.en": { approxMB: 40, note: "Fastest, least accurate" },
  "base.en": { approxMB: 80, note: "Good balance (recommended)" },
  "small.en": { approxMB: 250, note: "Most accurate, slower on CPU" },
};

/** The host has no tiny model. */
export function nativeModelFor(size: string): string {
  return size === "small.en" ? "small.en" : "base.en";
}

/** The native engine serves every setting but the in-view one, where the host has speech commands. */
export function usesNative(host: HostApi, sttEngine: string): boolean {
  return host.speech !== null && sttEngine !== "whisper-local";
}

export interface PageRecognizer {
  isReady(): Promise<boolean>;
  /** Gets the model onto this computer and loaded; progress from 0 to 1. */
  prepare(onProgress: (fraction: number) => void): Promise<void>;
}

const IN_VIEW_CACHE = "transformers-cache";

/** A recognizer for `size` that decides native or in-view from the settings at each call. */
export function pageRecognizer(host: HostApi, size: string): PageRecognizer {
  const native = () => (usesNative(host, host.settings.get().voice.sttEngine) ? host.speech : null);
  return {
    async isReady() {
      const speech = native();
      if (speech) return (await speech.status(nativeModelFor(size))).downloaded;
      return inViewCached(size);
    },
    async prepare(onProgress) {
      const speech = native();
      if (!speech) throw new Error("The in-window speech engine can't download its model in this version of Mavo.");
      const model = nativeModelFor(size);
      if (!(await speech.status(model)).downloaded) {
        await speech.download(model, (received, total) => onProgress(total > 0 ? received / total : 0));
      }
      // One second of silence loads the model, so the first real sentence doesn't wait.
      await speech.transcribe(model, new Float32Array(16_000));
      onProgress(1);
    },
  };
}

async function inViewCached(size: string): Promise<boolean> {
  try {
    const cache = await caches.open(IN_VIEW_CACHE);
    return (await cache.keys()).some((request) => request.url.includes(`whisper-${size}`));
  } catch {
    return false;
  }
}
