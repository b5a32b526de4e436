/** Searched in this order, at the start of a word of the voice's name. */
export const PREFERRED_VOICE_PATTERNS = [
  "heera", "aria", "jenny", "zira", "hazel", "susan", "libby", "sonia", "natasha", "female",
] as const;

// At word starts only: "aria" must not pick "Bulgarian" or "Hungarian".
const patternAt = new Map(
  PREFERRED_VOICE_PATTERNS.map((p) => [p, new RegExp(`(?:^|[^\\p{L}\\p{N}])${p}`, "iu")] as const),
);

/** The preferred voice, English ones first within each pattern; nothing when none matches. */
export function pickDefaultVoice<V extends { name: string; language: string }>(voices: readonly V[]): V | undefined {
  const english = voices.filter((v) => v.language.toLowerCase().startsWith("en"));
  for (const pattern of PREFERRED_VOICE_PATTERNS) {
    const test = patternAt.get(pattern)!;
    const found = english.find((v) => test.test(v.name)) ?? voices.find((v) => test.test(v.name));
    if (found) return found;
  }
  return undefined;
}
