// The mood of a reply: the model's leading tag or a guess from keywords, and
// the greeting said when the user calls without a word.

export const MODEL_EXPRESSIONS = [
  "happy",
  "curious",
  "thinking",
  "empathetic",
  "surprised",
  "confused",
  "celebrating",
] as const;

export type ModelExpression = (typeof MODEL_EXPRESSIONS)[number];
export type Expression = ModelExpression | "idle";

export const GREETINGS: readonly string[] = [
  "Hey! I'm here. What are we working on?",
  "Hi! What can I do for you?",
  "I'm listening. What's up?",
  "Hey you! Need a hand with something?",
  "Yes? I'm all ears.",
  "Hi again! What shall we do?",
];

export const APP_GREETINGS: readonly string[] = [
  "Hey! Working in {app}? How can I help?",
  "I'm here. Anything in {app} I can help with?",
];

const LEADING_TAG = /^\s*[[(<]\s*(?:expression[:=]\s*)?([a-z_]+)\s*[\])>]\s*/i;
const MOOD_LIKE =
  /^(?:happy|sad|angry|excited|neutral|smile|smiling|joy|concerned|worried|curious|confused|surprised|thinking|empathetic|celebrating|expression)/;

export function extractExpressionTag(text: string): { text: string; expression: ModelExpression | null } {
  const match = LEADING_TAG.exec(text);
  if (!match) return { text, expression: null };
  const name = match[1].toLowerCase();
  const rest = text.slice(match[0].length);
  if ((MODEL_EXPRESSIONS as readonly string[]).includes(name)) return { text: rest, expression: name as ModelExpression };
  if (MOOD_LIKE.test(name)) return { text: rest, expression: null };
  return { text, expression: null };
}

const STRAY =
  /[ \t]*\[(?:happy|curious|thinking|empathetic|surprised|confused|celebrating|sad|excited|neutral|smile|smiling|joy|concerned|worried)\][ \t]*/gi;

export function stripStrayExpressionTags(text: string): string {
  return text.replace(STRAY, " ").replace(/ {2,}/g, " ").replace(/ +\n/g, "\n");
}

function phrases(list: string[]): RegExp {
  const escaped = list.map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp(String.raw`\b(?:${escaped.join("|")})\b`, "i");
}

const USER_WINS = phrases([
  "i passed",
  "i got the job",
  "i finished",
  "i did it",
  "i won",
  "we did it",
  "it works now",
  "finally works",
  "finally fixed",
  "finally done",
]);
// "congrat" stands for congrats and congratulations, so it is matched as the
// start of a word.
const REPLY_CHEERS = new RegExp(
  `${phrases(["well done", "amazing work", "that's great news", "that's awesome news", "yay"]).source}|\\bcongrat`,
  "i",
);
const EMPATHY = phrases([
  "sorry to hear",
  "that sounds hard",
  "that sounds tough",
  "that sounds frustrating",
  "that sounds difficult",
  "i'm here for you",
  "that must be",
]);
const SURPRISE = new RegExp(`${phrases(["wow", "whoa", "no way", "that's surprising"]).source}|\\breally\\?`, "i");
const CONFUSION = phrases(["i'm not sure", "i don't understand", "could you clarify", "what do you mean"]);
const HAPPY = phrases(["glad", "happy to", "great", "nice", "awesome", "welcome back", "hello", "hi there", "hey"]);

export function inferExpression(userText: string, reply: string): Expression {
  if (USER_WINS.test(userText) || REPLY_CHEERS.test(reply)) return "celebrating";
  if (EMPATHY.test(reply)) return "empathetic";
  if (SURPRISE.test(reply)) return "surprised";
  if (CONFUSION.test(reply)) return "confused";
  if (/\?\s*$/.test(reply.trim()) && reply.length < 400) return "curious";
  if (HAPPY.test(reply)) return "happy";
  return "idle";
}

export function chooseExpression(userText: string, reply: string, tag: ModelExpression | null): Expression {
  return tag ?? inferExpression(userText, reply);
}

/**
 * A greeting other than the previous one. Without a previous greeting the
 * companion has not greeted yet, so a line that says "again" is left out.
 */
export function pickGreeting(previous: string | null, appName?: string | null, random: number = Math.random()): string {
  const candidates = [...GREETINGS, ...(appName ? APP_GREETINGS.map((g) => g.replace("{app}", appName)) : [])].filter(
    (g) => g !== previous && (previous !== null || !/\bagain\b/i.test(g)),
  );
  return candidates[Math.min(candidates.length - 1, Math.floor(random * candidates.length))];
}
