/** Words after which a single full stop does not end a sentence. */
export const SENTENCE_ABBREVIATIONS: ReadonlySet<string> = new Set([
  "mr", "mrs", "ms", "dr", "prof", "sr", "jr", "st", "vs", "etc", "e.g", "i.e", "eg", "ie", "approx", "no", "fig",
  "inc", "ltd", "co", "dept", "est", "min", "max", "mt", "ave", "jan", "feb", "mar", "apr", "jun", "jul", "aug",
  "sep", "sept", "oct", "nov", "dec", "a.m", "p.m", "u.s", "u.k",
]);

export type ChunkingMode = "sentence" | "phrase";

export interface SegmenterOptions {
  mode?: ChunkingMode | string;
  firstChunkWords?: number;
}

const BOUNDARY = /[.!?…।]+["'”’)\]]*(?=\s)|\n{2,}/g;
const CLAUSE_BREAK = /[,;:]\s|\s[—–-]\s/g;

export function wordCount(text: string): number {
  return text.split(/\s+/).filter(Boolean).length;
}

/** Whether the full stop that follows `before` ends a sentence. */
function stopEndsSentence(before: string): boolean {
  const word = (/\S+$/.exec(before)?.[0] ?? "").toLowerCase().replace(/^["'“‘(\[]+/, "");
  if (SENTENCE_ABBREVIATIONS.has(word)) return false;
  if (/^\p{L}$/u.test(word)) return false;
  if (/^\d{1,2}$/.test(word) && /(^|\n)[ \t]*\d{1,2}$/.test(before)) return false;
  return true;
}

function nextBoundary(buffer: string): number {
  for (const match of buffer.matchAll(BOUNDARY)) {
    const end = match.index + match[0].length;
    if (end >= buffer.length) return -1;
    if (match[0] === "." && !stopEndsSentence(buffer.slice(0, match.index))) continue;
    return end;
  }
  return -1;
}

/** The last clause break the test accepts, as the position right after it; -1 when none. */
function lastClauseBreak(text: string, accept: (before: string, after: string) => boolean): number {
  let found = -1;
  for (const match of text.matchAll(CLAUSE_BREAK)) {
    const at = match.index + match[0].length;
    if (accept(text.slice(0, at), text.slice(at))) found = at;
  }
  return found;
}

function lastSpace(text: string, atOrBefore = text.length - 1): number {
  for (let i = Math.min(atOrBefore, text.length - 1); i >= 0; i--) if (/\s/.test(text[i]!)) return i;
  return -1;
}

/** Cuts a streaming reply into pieces that are good to speak on their own. */
export class SentenceSegmenter {
  private buffer = "";
  private emitted = 0;
  private readonly mode: ChunkingMode;
  private readonly firstWords: number;

  constructor(options: SegmenterOptions = {}) {
    this.mode = options.mode === "phrase" ? "phrase" : "sentence";
    this.firstWords = Math.max(2, options.firstChunkWords ?? 8);
  }

  push(text: string): string[] {
    this.buffer += text;
    const out: string[] = [];
    for (let at = nextBoundary(this.buffer); at >= 0; at = nextBoundary(this.buffer)) this.emit(at, out);

    if (this.emitted === 0) {
      const need = Math.ceil(this.firstWords / 2);
      const at = lastClauseBreak(this.buffer, (before, after) => wordCount(before) >= need && wordCount(after) >= 3);
      if (at >= 0) this.emit(at, out);
      else if (wordCount(this.buffer) > 2 * this.firstWords) {
        const space = lastSpace(this.buffer);
        if (space > 0) this.emit(space + 1, out);
      }
    } else if (this.mode === "phrase" && this.buffer.length >= 90) {
      const at = lastClauseBreak(this.buffer, () => true);
      if (at > 25) this.emit(at, out);
    }

    if (this.buffer.length > 220) {
      const space = lastSpace(this.buffer, 200);
      if (space > 40) this.emit(space + 1, out);
    }
    return out;
  }

  flush(): string[] {
    const out: string[] = [];
    this.emit(this.buffer.length, out);
    this.buffer = "";
    return out;
  }

  private emit(end: number, out: string[]): void {
    const piece = this.buffer.slice(0, end).trim();
    this.buffer = this.buffer.slice(end);
    if (!piece) return;
    out.push(piece);
    this.emitted++;
  }
}
