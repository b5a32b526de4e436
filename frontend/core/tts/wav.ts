export interface DecodedAudio {
  sampleRate: number;
  /** One channel, -1 to 1. */
  samples: Float32Array;
}

const TRIM_THRESHOLD = 0.004;
const KEEP_BEFORE_S = 0.01;
const KEEP_AFTER_S = 0.06;

function tag(view: DataView, at: number): string {
  return String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));
}

/** 16-bit PCM of any rate and channel count, mixed down to one channel. */
export function parseWav(bytes: ArrayBuffer): DecodedAudio {
  const view = new DataView(bytes);
  if (bytes.byteLength < 12 || tag(view, 0) !== "RIFF" || tag(view, 8) !== "WAVE") {
    throw new Error("Speech audio is not a WAV file.");
  }
  let format = 0;
  let channels = 1;
  let sampleRate = 0;
  let bits = 0;
  let at = 12;
  while (at + 8 <= bytes.byteLength) {
    const id = tag(view, at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === "fmt " && body + 16 <= bytes.byteLength) {
      format = view.getUint16(body, true);
      channels = Math.max(1, view.getUint16(body + 2, true));
      sampleRate = view.getUint32(body + 4, true);
      bits = view.getUint16(body + 14, true);
    } else if (id === "data") {
      if (!(format === 1 || format === 65534) || bits !== 16 || sampleRate === 0) {
        throw new Error(`Unsupported speech audio (format ${format}, ${bits}-bit).`);
      }
      const available = Math.min(size, bytes.byteLength - body);
      const frames = Math.floor(available / (2 * channels));
      const samples = new Float32Array(frames);
      for (let f = 0; f < frames; f++) {
        let sum = 0;
        for (let c = 0; c < channels; c++) sum += view.getInt16(body + (f * channels + c) * 2, true);
        samples[f] = sum / channels / 32768;
      }
      return { sampleRate, samples };
    }
    at = body + size + (size % 2);
  }
  throw new Error("Speech audio has no data.");
}

/** Cuts leading and trailing silence, keeping a little either side of the sound. */
export function trimSilence(samples: Float32Array, sampleRate: number): Float32Array {
  let first = -1;
  let last = -1;
  for (let i = 0; i < samples.length; i++) {
    if (Math.abs(samples[i]!) >= TRIM_THRESHOLD) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return new Float32Array(0);
  const start = Math.max(0, first - Math.round(KEEP_BEFORE_S * sampleRate));
  const end = Math.min(samples.length, last + 1 + Math.round(KEEP_AFTER_S * sampleRate));
  return samples.slice(start, end);
}

/** Seconds of silence after a phrase, from how it ends. */
export function pauseAfter(text: string): number {
  const t = text.trim();
  if (/[.!?…।]["'”’)\]]*$/.test(t)) return 0.2;
  if (/[,;:—–-]$/.test(t)) return 0.08;
  return 0.03;
}
