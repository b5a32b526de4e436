// How the panel looks for what the user typed: in what was said (History)
// and in saved memories. The full-text index holds every word, but a typed
// search's short words mean something here ("AI", "Go"), and in scripts
// written without spaces, or split by the index at their combining marks, a
// word sits inside one long indexed token that no prefix of the word reaches
// ("東京" in "明日は東京に行きます").

/** Letters, numbers and the marks that join them: what the user sees as a word. */
const WORD = /[\p{L}\p{N}\p{M}]+/gu;
/** Where the index splits a word: at anything not a letter or a number. */
const NOT_INDEXED = /[^\p{L}\p{N}]+/u;
/** Scripts whose words run together; the index keeps a whole run as one token. */
const UNSPACED =
  /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}\p{Script=Tibetan}]/u;
const MARK = /\p{M}/u;
// Words of a question that are looked for, as the other searches keep.
const MAX_WORDS = 12;
// Words this short are looked for whole: as prefixes they would match most messages.
const SHORT = 2;

export interface SaidQuery {
  /** Words the index finds: looked for as prefixes, lower-cased. */
  prefixes: string[];
  /** Words of one or two letters: looked for whole, lower-cased. */
  whole: string[];
  /** Words only a substring match finds, as typed. */
  inside: string[];
}

/** The words of a question, each with the way it is looked for. */
export function saidQuery(text: string): SaidQuery {
  const query: SaidQuery = { prefixes: [], whole: [], inside: [] };
  const seen = new Set<string>();
  // Composed first: an accent typed as a separate mark is the same letter.
  for (const [word] of text.normalize("NFC").matchAll(WORD)) {
    if (seen.size === MAX_WORDS) break;
    const key = word.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    if (UNSPACED.test(word) || MARK.test(word)) query.inside.push(word);
    else if (key.length <= SHORT) query.whole.push(key);
    else query.prefixes.push(key);
  }
  return query;
}

/** The FTS5 expression for the indexed words ("" when there are none). */
export function saidExpression(query: SaidQuery): string {
  return [...query.prefixes.map((word) => `"${word}"*`), ...query.whole.map((word) => `"${word}"`)].join(" OR ");
}

/** A LIKE pattern that finds `text` anywhere, with `\` as the escape character. */
export function containsPattern(text: string): string {
  return `%${text.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
}

const WORD_CHAR = /[\p{L}\p{N}\p{M}]/u;
const lastChar = (text: string) => Array.from(text).at(-1);

/**
 * Whether the title holds the text, whatever the letter case, where a word of
 * the title begins (anywhere, in a script written without spaces, or when the
 * text begins with no letter).
 */
export function titleHolds(title: string, text: string): boolean {
  const first = Array.from(text)[0] ?? "";
  const anywhere = !WORD_CHAR.test(first) || UNSPACED.test(first);
  const pattern = new RegExp(text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&"), "giu");
  for (let found = pattern.exec(title); found; found = pattern.exec(title)) {
    const before = lastChar(title.slice(0, found.index));
    if (anywhere || before === undefined || !WORD_CHAR.test(before) || UNSPACED.test(before)) return true;
    // The next try starts one place on: a word's start may lie inside this match.
    pattern.lastIndex = found.index + 1;
  }
  return false;
}

// Compared without letter case or accents, as the index compares its words.
const fold = (text: string) => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

/**
 * Whether a text holds one of the words, for the search without the
 * full-text index: prefixes anywhere, short words whole, the rest as substrings.
 */
export function saidIn(content: string, query: SaidQuery): boolean {
  return wordsSaid(content, query) > 0;
}

/** How many of the words a text holds, matched as `saidIn` matches them. */
export function wordsSaid(content: string, query: SaidQuery): number {
  const lower = content.toLowerCase();
  let count = query.prefixes.filter((word) => lower.includes(word)).length;
  count += query.inside.filter((word) => lower.includes(word.toLowerCase())).length;
  if (query.whole.length === 0) return count;
  const words = new Set(fold(content).split(NOT_INDEXED));
  return count + query.whole.filter((word) => words.has(fold(word))).length;
}
