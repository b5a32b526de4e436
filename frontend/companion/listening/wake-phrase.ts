/** Words that may stand before the wake word. */
export const WAKE_LEADERS: readonly string[] = [
  "hi", "hii", "hiii", "hey", "hay", "hello", "hallo", "hai", "high", "bye",
  "by", "ok", "okay", "yo", "hiya", "heya", "oi", "so", "and", "i",
];

export const WAKE_SENSITIVITY: Record<string, number> = { low: 0, medium: 1, high: 2 };

/** How recognizers tend to write the default wake word. */
export const WAKE_ALIASES: ReadonlySet<string> = new Set([
  "mahvo", "maavo", "marvo", "mauvo", "mavoh", "mavoe", "mavow", "mavou", "mavu", "mavoo",
  "mahvoh", "mayvo", "maevo", "meyvo", "mevo", "movo", "mabo", "mavio", "malvo", "manvo",
  "navo", "nahvo", "bavo", "mahbo", "mavvo", "maveau", "maveaux", "mauveo", "mavor", "marveau",
  "himavo", "heymavo", "hymavo", "hemavo", "himarvo", "heymarvo", "hiimavo", "hamavo", "amavo",
]);

const DEFAULT_WAKE = "mavo";

/** The wake word of a phrase: its last run of letters. */
export function wakeWordOf(phrase = "Hi Mavo"): string {
  const runs = phrase.toLowerCase().match(/[a-z]+/g);
  return runs ? runs[runs.length - 1] : DEFAULT_WAKE;
}

export function editDistance(a: string, b: string): number {
  let previous = Array.from({ length: b.length + 1 }, (_, i) => i);
  for (let i = 1; i <= a.length; i++) {
    const current = [i];
    for (let j = 1; j <= b.length; j++) {
      current[j] = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    previous = current;
  }
  return previous[b.length];
}

export function isWakeWord(word: string, wake = DEFAULT_WAKE, sensitivity = "medium"): boolean {
  const s = word.toLowerCase().replace(/[^a-z]/g, "").replace(/s$/, "");
  if (s.length < 3) return false;
  if (s === wake || (wake === DEFAULT_WAKE && WAKE_ALIASES.has(s))) return true;
  const tolerance = wake.length <= 3 ? 0 : (WAKE_SENSITIVITY[sensitivity] ?? 1);
  if (tolerance > 0 && Math.abs(s.length - wake.length) <= 2 && editDistance(s, wake) <= tolerance) return true;
  const rest = s.replace(/^(hi|hey|hai|ok)/, "");
  if (rest === s || rest.length < 3) return false;
  return rest === wake || (tolerance > 0 && editDistance(rest, wake) <= tolerance);
}

export interface WakeMatch {
  /** What was said after the wake word. */
  rest: string;
  /** The whole heard text, tidied. */
  full: string;
}

export function matchWakePhrase(text: string, options: { phrase: string; sensitivity?: string }): WakeMatch | null {
  const t = text.trim().replace(/^[^\p{L}]+/u, "").replace(/["'“”]+$/, "").trim();
  const wake = wakeWordOf(options.phrase);
  const words = [...t.matchAll(/[\p{L}']+/gu)].slice(0, 4);
  for (let i = 0; i < words.length; i++) {
    const leadersOnly = words.slice(0, i).every((w) => WAKE_LEADERS.includes(w[0].toLowerCase()));
    if (!leadersOnly) break;
    if (!isWakeWord(words[i][0], wake, options.sensitivity ?? "medium")) continue;
    const end = (words[i].index ?? 0) + words[i][0].length;
    return { rest: t.slice(end).replace(/^[\s,!.?:;-]+/, "").trim(), full: t };
  }
  return null;
}

/** A word that nearly sounds like the wake word, for a hint; sensitivity plays no part. */
export function nearMissWakeWord(text: string, options: { phrase: string }): string | null {
  const wake = wakeWordOf(options.phrase);
  const runs = (text.toLowerCase().match(/[a-z']+/g) ?? []).slice(0, 5);
  for (const run of runs) {
    if (run.length >= 3 && editDistance(run.replace(/'/g, ""), wake) <= 2) return run;
  }
  return null;
}

function replyWords(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9' ]/g, " ")
    .split(/\s+/)
    .filter((w) => w.length > 2);
}

/** Whether what was heard is mostly the companion's own reply coming back through the microphone. */
export function isEchoOfReply(heard: string, reply: string): boolean {
  const words = replyWords(heard);
  if (words.length === 0) return true;
  const known = new Set(replyWords(reply));
  const found = words.filter((w) => known.has(w)).length;
  return found >= words.length * 0.6;
}
