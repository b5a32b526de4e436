import type { MavoRepository, StoredMessage } from "../../../core";

// The companion sends only the latest messages of her conversation. What lies
// above them is either what the chat showed before they slid off her list, or
// what the database holds before the first of those shown.

type Said = { role: string; content: string };

const same = (a: Said, b: Said) => a.role === b.role && a.content === b.content;

// A failed turn's question and its cut-off reply may be replaced at the end.
const REPLACEABLE_TAIL = 2;

/**
 * How many of `previous` slid off the top when `next` replaced it: the first
 * start in `previous` whose rest begins `next` (its last messages may have
 * been replaced). Null when the two share nothing: a list read afresh.
 */
export function slidOff(previous: readonly Said[], next: readonly Said[]): number | null {
  if (previous.length === 0) return 0;
  for (const tolerance of [0, REPLACEABLE_TAIL]) {
    for (let start = 0; start < previous.length; start++) {
      const overlap = Math.min(previous.length - start - tolerance, next.length);
      if (overlap <= 0) break;
      let agree = true;
      for (let i = 0; i < overlap && agree; i++) agree = same(previous[start + i], next[i]);
      if (agree) return start;
    }
  }
  return null;
}

/**
 * Where the messages shown begin among the stored ones (the last messages
 * of the conversation): the place whose run of agreeing messages is longest,
 * the latest of equals. Without any, the messages shown are taken as the
 * last stored ones.
 */
export function shownStart(stored: readonly Said[], shown: readonly Said[]): number {
  let best = -1;
  let bestRun = 0;
  for (let at = 0; at < stored.length; at++) {
    let run = 0;
    while (run < shown.length && at + run < stored.length && same(stored[at + run], shown[run])) run++;
    if (run > 0 && run >= bestRun) {
      best = at;
      bestRun = run;
    }
  }
  return best >= 0 ? best : Math.max(0, stored.length - shown.length);
}

// Stored messages read beyond those shown, to find where those begin.
const SLACK = 20;

export interface EarlierPage {
  /** Oldest first. */
  messages: StoredMessage[];
  /** Nothing is stored before these. */
  done: boolean;
}

/**
 * Up to `size` stored messages above what shows: above `first` (the earliest
 * page already read), or else above the first of `shown`.
 */
export async function readEarlier(
  repo: MavoRepository,
  conversationId: number,
  first: StoredMessage | null,
  shown: readonly Said[],
  size: number,
): Promise<EarlierPage> {
  if (first) {
    const messages = await repo.getMessagesBefore(conversationId, first.id, size);
    return { messages, done: messages.length < size };
  }
  const asked = shown.length + SLACK;
  const tail = await repo.getMessages(conversationId, asked);
  const above = tail.slice(0, shownStart(tail, shown));
  if (above.length >= size) return { messages: above.slice(-size), done: false };
  if (tail.length < asked) return { messages: above, done: true };
  const wanted = size - above.length;
  const more = await repo.getMessagesBefore(conversationId, tail[0].id, wanted);
  return { messages: [...more, ...above], done: more.length < wanted };
}
