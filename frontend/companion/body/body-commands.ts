import { mentionsReminder, parsesAsTask, shortcutText, type Settings } from "../../core";

export type BodyCommand = "stand" | "sit" | "wake" | "sleep" | "wave" | "dance" | "jump" | "stretch" | "turn";
export type BodyMove = "dancing" | "jumping" | "stretching" | "turning" | "greeting";

export const BODY_REPLIES: Readonly<Record<BodyCommand, readonly [string, string]>> = {
  sit: ["Okay, sitting down for a bit.", "Don't mind if I do!"],
  stand: ["Up I get!", "Okay, I'm up."],
  // The second line is the default; `sleepyLine` says what wakes her now.
  sleep: ["Okay… just a little nap. Wake me if you need me.", "Sleepy time. Say “Hi Mavo” when you need me."],
  wake: ["I'm awake! What's up?", "Mm… hi! I'm here."],
  dance: ["Okay, watch this!", "Music in my head… here we go!"],
  jump: ["Hop, hop!", "Wheee!"],
  stretch: ["Ahh, that feels good.", "Good idea — stretching with you!"],
  turn: ["Ta-da!", "How do I look from this side?"],
  wave: ["Hi there! 👋", "Hello, hello!"],
};

export const BODY_MOVES: Readonly<Partial<Record<BodyCommand, BodyMove>>> = {
  dance: "dancing",
  jump: "jumping",
  stretch: "stretching",
  turn: "turning",
  wave: "greeting",
};

export const BODY_MOVE_MS: Readonly<Partial<Record<BodyCommand, number>>> = {
  dance: 6000,
  jump: 2500,
  stretch: 3500,
  turn: 4000,
  wave: 2200,
};
export const DEFAULT_MOVE_MS = 4000;

/** A stop request: the whole trimmed message, nothing more. */
export const STOP_WORDS = /^(?:stop|stop it|stop talking|be quiet|quiet|shut up|enough|cancel|hush|shh+)[.!]*$/i;

export function isStopPhrase(text: string): boolean {
  return STOP_WORDS.test(text.trim());
}

/** A whole-word (or whole-phrase) test; letters and digits on either side break the match. */
function words(...phrases: string[]): RegExp {
  return new RegExp(`(?<![\\p{L}\\p{N}])(?:${phrases.join("|")})(?![\\p{L}\\p{N}])`, "u");
}

const ASKING = "(?:can|could|will|would) you ";
const PERSONAL = words("i", "we", "he", "she", "they", "my", "you were", "did you");

// A question about a move is about the user's own body or a fact ("how to sleep
// better", "is it bad to sit all day?"); one that asks her ("can you dance?")
// begins otherwise. "do" also opens orders ("do a dance").
const QUESTION = /^(?:how|what|what's|why|when|where|which|who|is|are|does|should|do(?! (?:a|an|the|some|another|that|this|your|my|one)\b))(?![\p{L}\p{N}'])/u;
const HOW_TO = words("how to");

function isQuestion(text: string): boolean {
  return QUESTION.test(text) || HOW_TO.test(text);
}

const RULES: ReadonlyArray<readonly [BodyCommand, (text: string) => boolean]> = [
  ["stand", (t) => words("stand up", "get up", "stand").test(t)],
  ["sit", (t) => words("sit", "sit down", "take a seat", "have a seat").test(t)],
  ["wake", (t) => words("wake up", "wakey").test(t)],
  ["sleep", (t) => words("go to sleep", "take a nap", "nap", "sleep", "go to bed").test(t)],
  [
    "wave",
    (t) => new RegExp(`^(?:${ASKING}|please )*wave(?![\\p{L}\\p{N}])`, "u").test(t) || words("wave at me", "wave to me").test(t),
  ],
  ["dance", (t) => words("dance", "dancing", "show your moves", "show me your moves").test(t)],
  ["jump", (t) => words("jump", "hop").test(t)],
  ["stretch", (t) => words("stretch").test(t)],
  ["turn", (t) => words("turn around", "spin", "twirl", "turn").test(t)],
];

export function normalizeCommandText(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/^(?:hey|hi|ok|okay) /, "")
    .replace(/^mavo(?![\p{L}\p{N}])[,:!]?\s*/u, "")
    .replace(/[.!?]+$/, "");
}

/**
 * A short order to the character's body, recognised before anything reaches
 * the model. A reminder or a task that names a move ("remind me in 10 minutes
 * to stretch") is the user's own plan, never an order to move now.
 */
export function detectBodyCommand(text: string): BodyCommand | null {
  if (mentionsReminder(text) || parsesAsTask(text)) return null;
  const normalized = normalizeCommandText(text);
  if (normalized === "") return null;
  if (normalized.split(/\s+/).length > 7) return null;
  if (PERSONAL.test(normalized.replace(new RegExp(`^${ASKING}`), ""))) return null;
  if (isQuestion(normalized)) return null;
  for (const [command, matches] of RULES) if (matches(normalized)) return command;
  return null;
}

/** How to wake her as things are: the wake phrase only while she listens for it. */
export function sleepyLine(settings: Settings): string {
  const { voice } = settings;
  if (voice.wakeWord && !voice.micMuted) return `Sleepy time. Say “${voice.wakePhrase}” when you need me.`;
  const keys = shortcutText(settings, "toggleSleep");
  return keys ? `Sleepy time. Click me or press ${keys} when you need me.` : "Sleepy time. Click me when you need me.";
}

/** With `settings`, the sleepy line names what wakes her now. */
export function pickBodyReply(command: BodyCommand, random: number = Math.random(), settings?: Settings): string {
  const replies = BODY_REPLIES[command];
  const pick = random < 0.5 ? 0 : 1;
  if (command === "sleep" && pick === 1 && settings) return sleepyLine(settings);
  return replies[pick];
}
