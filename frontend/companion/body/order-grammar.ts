// A small grammar of orders to her body. A message is an order only when it
// parses whole: leading courtesies, then a move as what she is to do now, then
// courtesies again. "don't", "stop", "no more", or a move that is the object of
// another verb ("turn off the lights", "tips to sleep") never parse, so those
// messages go to the model.
import { messageWords } from "../../core";

/** Matches from each start position; answers every position a match can end at. */
type Pattern = (words: readonly string[], starts: ReadonlySet<number>) => Set<number>;

function phrase(text: string): Pattern {
  const parts = text.split(" ");
  return (words, starts) => {
    const ends = new Set<number>();
    for (const at of starts) if (parts.every((part, i) => words[at + i] === part)) ends.add(at + parts.length);
    return ends;
  };
}

function anyOf(...options: ReadonlyArray<Pattern | string>): Pattern {
  const patterns = options.map((o) => (typeof o === "string" ? phrase(o) : o));
  return (words, starts) => {
    const ends = new Set<number>();
    for (const p of patterns) for (const end of p(words, starts)) ends.add(end);
    return ends;
  };
}

function seq(...parts: ReadonlyArray<Pattern | string>): Pattern {
  const patterns = parts.map((o) => (typeof o === "string" ? phrase(o) : o));
  return (words, starts) => patterns.reduce<Set<number>>((at, p) => (at.size === 0 ? at : p(words, at)), new Set(starts));
}

const optional = (p: Pattern): Pattern => (words, starts) => new Set([...starts, ...p(words, starts)]);

/** Zero or more; every position is reached at most once, so long inputs stay cheap. */
function many(p: Pattern): Pattern {
  return (words, starts) => {
    const reached = new Set(starts);
    let frontier: Set<number> = new Set(starts);
    while (frontier.size > 0) {
      const next = new Set<number>();
      for (const end of p(words, frontier)) {
        if (reached.has(end)) continue;
        reached.add(end);
        next.add(end);
      }
      frontier = next;
    }
    return reached;
  };
}

export type OrderedMove = "stand" | "sit" | "wake" | "sleep" | "wave" | "dance" | "jump" | "stretch" | "turn";

interface MoveWords {
  /** What she is told to do: "sit down", "take a seat". */
  verbs: string[];
  /** After "how about", "start", "would you mind": "sitting down". */
  gerunds: string[];
  /** After an article, as in "how about a dance", "do a little dance". */
  nouns: string[];
  /** A performance she can show when asked about it ("do you dance?"), not a change of state. */
  shown: boolean;
}

const MOVES: Readonly<Record<OrderedMove, MoveWords>> = {
  stand: {
    verbs: ["stand up", "stand back up", "stand", "get up", "get back up", "get on your feet"],
    gerunds: ["standing up", "standing", "getting up"],
    nouns: [],
    shown: false,
  },
  sit: {
    verbs: ["sit down", "sit back down", "sit", "take a seat", "have a seat", "grab a seat"],
    gerunds: ["sitting down", "sitting", "taking a seat", "having a seat"],
    nouns: ["seat"],
    shown: false,
  },
  wake: {
    verbs: ["wake up", "wake", "wakey wakey", "wakey", "rise and shine"],
    gerunds: ["waking up"],
    nouns: [],
    shown: false,
  },
  sleep: {
    verbs: ["go to sleep", "go back to sleep", "go to bed", "sleep", "nap", "take a nap", "have a nap", "get some sleep"],
    gerunds: ["going to sleep", "going to bed", "sleeping", "napping", "taking a nap", "having a nap"],
    nouns: ["nap", "snooze", "sleep"],
    shown: false,
  },
  wave: {
    verbs: [
      "wave",
      ...["at", "to"].flatMap((to) => ["me", "us", "everyone"].map((who) => `wave ${to} ${who}`)),
      ...["hello", "hi", "bye", "goodbye"].map((word) => `wave ${word}`),
      "wave your hand",
      "wave your hands",
    ],
    gerunds: ["waving"],
    nouns: ["wave"],
    shown: true,
  },
  dance: {
    verbs: ["dance", "dance around", "bust a move", "show your moves", "show me your moves", "show us your moves", "show me your dance moves"],
    gerunds: ["dancing"],
    nouns: ["dance", "jig"],
    shown: true,
  },
  jump: {
    verbs: ["jump", "jump up", "jump around", "jump up and down", "hop", "hop around"],
    gerunds: ["jumping", "jumping up and down", "hopping"],
    nouns: ["jump", "hop"],
    shown: true,
  },
  stretch: {
    verbs: ["stretch", "stretch out", ...["legs", "arms", "back"].map((part) => `stretch your ${part}`)],
    gerunds: ["stretching", "stretching out"],
    nouns: ["stretch"],
    shown: true,
  },
  turn: {
    verbs: ["turn around", "turn round", "turn", "spin", "spin around", "spin round", "twirl", "twirl around"],
    gerunds: ["turning around", "spinning", "spinning around", "twirling"],
    nouns: ["spin", "twirl"],
    shown: true,
  },
};

const GREETING = anyOf("hey", "hi", "hello", "hiya", "yo", "ok", "okay", "oh", "alright", "all right", "come on", "c'mon",
  "so", "now", "and", "just", "well", "good morning", "morning", "good night");
const POLITE = anyOf("please", "pls", "plz", "pretty please", "kindly");
/** Asking her, followed by what she is to do. */
const ASKING = anyOf(
  ...["can", "could", "will", "would"].flatMap((modal) => [`${modal} you`, `${modal} u`]),
  "would you like to", "do you want to", "want to", "wanna", "why don't you", "why dont you", "why not", "how about you",
  "i want you to", "i'd like you to", "i would like you to", "i need you to", "let me see you", "i want to see you",
  "let's", "lets", "let us", "go", "go ahead and", "time to", "it's time to", "its time to",
);
/** Asking her, followed by the move's -ing form. */
const ASKING_GERUND = anyOf("how about", "what about", "start", "keep", "try", "would you mind", "mind");
/** Asking for a move as a thing: "how about a dance", "give us a twirl". */
const ASKING_NOUN = anyOf("how about", "what about", "time for", "it's time for", "do", "have", "take", "give me", "give us",
  "show me", "show us");
/** Asking about a performance, which she answers by showing it. */
const ASKING_SHOW = anyOf("do you", "do you know how to", "show me how you", "show us how you");
const ARTICLE = seq(
  optional(anyOf("a", "an", "another", "one more", "some", "your", "one")),
  optional(anyOf("little", "quick", "short", "small", "big", "nice", "good", "happy", "silly", "tiny")),
);
const AFTER = anyOf("please", "pls", "plz", "for me", "for us", "now", "right now", "again", "once more", "one more time",
  "a bit", "a little", "a little bit", "for a bit", "for a while", "for a minute", "for a second", "with me", "with us",
  "too", "then", "already", "real quick", "quickly", "ok", "okay", "will you", "would you", "won't you", "could you",
  "thanks", "thank you");
const AND = anyOf("and", "and then", "then");

function forms(move: OrderedMove): Pattern {
  const { verbs, gerunds, nouns, shown } = MOVES[move];
  const verb = anyOf(...verbs, ...(nouns.length ? [seq(ASKING_NOUN, ARTICLE, anyOf(...nouns))] : []));
  return anyOf(
    verb,
    seq(ASKING_GERUND, many(POLITE), anyOf(...gerunds)),
    ...(move === "sleep" ? [seq("time for", "bed")] : []),
    ...(shown ? [seq(ASKING_SHOW, verb)] : []),
  );
}

const ORDERS = (Object.keys(MOVES) as OrderedMove[]).map((move) => [move, forms(move)] as const);

function clause(lead: Pattern, move: Pattern, after: Pattern): Pattern {
  return seq(many(anyOf(lead, POLITE, ASKING)), move, many(after));
}

// No order to her body runs this long; a longer message is a conversation.
const MAX_WORDS = 24;

/**
 * The move a message orders her to do now, the first one when it orders
 * several ("stand up and dance"); null when the message is anything else.
 * `name` is hers, as the user set it.
 */
export function orderedMove(text: string, name = "Mavo"): OrderedMove | null {
  const words = messageWords(text);
  if (words.length === 0 || words.length > MAX_WORDS) return null;
  const names = [...new Set(["mavo", messageWords(name).join(" ")])].filter(Boolean);
  const lead = anyOf(GREETING, ...names);
  const after = anyOf(AFTER, ...names);
  const anyOrder = anyOf(...ORDERS.map(([, p]) => p));
  const more = many(seq(AND, clause(lead, anyOrder, after)));
  for (const [move, pattern] of ORDERS) {
    if (seq(clause(lead, pattern, after), more)(words, new Set([0])).has(words.length)) return move;
  }
  return null;
}
