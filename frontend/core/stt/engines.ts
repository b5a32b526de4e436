import { PLATFORM_TEXTS } from "../platform-texts";

/** The sample format of every engine: 16 kHz mono floats; language is a code. */
export interface SttResult {
  text: string;
  language: string;
}

export interface SttEngine {
  setModel(size: string): void;
  isReady(): Promise<boolean>;
  prepare(onProgress: (fraction: number, detail: string) => void): Promise<void>;
  transcribe(samples: Float32Array, language: string, options?: { allowCloud?: boolean } | AbortSignal): Promise<SttResult>;
  dispose(): void;
}

export type SttDevice = "native" | "cloud" | "wasm";

export const NATIVE_WHISPER_MODELS = [
  { size: "base.en", approxMB: 60, note: "Smaller download, ~0.9 s per sentence" },
  { size: "small.en", approxMB: 190, note: PLATFORM_TEXTS.nativeModelNote },
] as const;

export const BROWSER_WHISPER_MODELS = [
  { size: "tiny.en", repo: "onnx-community/whisper-tiny.en", approxMB: 40, note: "Fastest, least accurate" },
  { size: "base.en", repo: "onnx-community/whisper-base.en", approxMB: 80, note: "Good balance (recommended)" },
  { size: "small.en", repo: "onnx-community/whisper-small.en", approxMB: 250, note: "Most accurate, slower on CPU" },
] as const;

/** The host has no tiny model. */
export function nativeModelFor(size: string): "small.en" | "base.en" {
  return size === "small.en" ? "small.en" : "base.en";
}

export const ENGLISH_ONLY = "Speech input currently supports English only.";
