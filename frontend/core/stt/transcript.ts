const EDGE_SAMPLES = 1600; // 0.1 s at 16 kHz
const SILENT_PEAK = 0.01;

/**
 * Lifts quiet speech to a peak of 0.9 (at most 8 times) and pads 0.1 s of
 * silence on both sides; a silent clip comes back empty.
 */
export function preGain(samples: Float32Array): Float32Array {
  let peak = 0;
  for (let i = 0; i < samples.length; i++) peak = Math.max(peak, Math.abs(samples[i]));
  if (peak < SILENT_PEAK) return new Float32Array(0);
  const gain = Math.min(8, 0.9 / peak);
  const out = new Float32Array(samples.length + 2 * EDGE_SAMPLES);
  for (let i = 0; i < samples.length; i++) out[EDGE_SAMPLES + i] = samples[i] * gain;
  return out;
}

/** Fewer samples than this after the pre-gain never reach an engine. */
export const MIN_ENGINE_SAMPLES = 4800;

export const TRANSCRIPT_FIXES: readonly [RegExp, string][] = [
  [/\bsomerize\b/gi, "summarize"],
  [/\b(?:loafy|loafing|low[ -]?fi|lo-fi)(?= music)/gi, "lofi"],
  [/^((?:hi|hey|hello|okay|ok),?\s*)?(?:mavis|marvo|mauvo|mahvo|mabo|movo)\b/i, "$1Mavo"],
];

const FILLER_TRANSCRIPT =
  /^(?:thank you|thank you so much|thank you very much|thanks for watching|thanks for listening|please subscribe|bye|bye bye|you|okay|ok|hmm+|uh+|um+|oh)[.!?]*$/i;

const normalized = (sentence: string) =>
  sentence
    .toLowerCase()
    .replace(/[^a-z0-9 ]/g, "")
    .trim();

export function applyTranscriptFixes(text: string): string {
  return TRANSCRIPT_FIXES.reduce((out, [pattern, replacement]) => out.replace(pattern, replacement), text);
}

/** Removes what recognizers add to silence or noise: repeats, tags, music signs, filler. */
export function cleanTranscript(text: string): string {
  const kept: string[] = [];
  for (const sentence of text.split(/(?<=[.!?])\s+/)) {
    if (!sentence) continue;
    if (kept.length > 0 && normalized(kept[kept.length - 1]) === normalized(sentence)) continue;
    kept.push(sentence);
  }
  const cleaned = kept
    .join(" ")
    .replace(/[[(][^\])]{0,40}[\])]/g, " ")
    .replace(/\*[^*]{0,40}\*/g, " ")
    .replace(/[♪♫]+/g, " ")
    .replace(/\s+/g, " ")
    .replace(/^[\s"'“”]+|[\s"'“”]+$/g, "")
    .trim();
  if (!/[\p{L}\p{N}]/u.test(cleaned) || FILLER_TRANSCRIPT.test(cleaned)) return "";
  return applyTranscriptFixes(cleaned);
}

/** Text the listening modes must not act on: nothing, a loop of one phrase, or a stock filler. */
export function isGarbageTranscript(text: string): boolean {
  const words = text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s']/gu, " ")
    .split(/\s+/)
    .filter(Boolean);
  if (words.length === 0) return true;
  if (words.length >= 3 && new Set(words).size <= Math.ceil(words.length / 3)) return true;
  return /^(?:thank you|thanks for watching|bye|you|uh|um|hmm)\.?$/i.test(text.trim());
}
