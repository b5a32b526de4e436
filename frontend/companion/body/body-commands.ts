import { heardWakePhrase, mentionsReminder, parsesAsTask, shortcutText, type Settings } from "../../core";
import { orderedMove, type OrderedMove } from "./order-grammar";

export type BodyCommand = OrderedMove;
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

/**
 * A short order to the character's body, recognised before anything reaches
 * the model. A reminder or a task that names a move ("remind me in 10 minutes
 * to stretch") is the user's own plan, never an order to move now. `name` is
 * hers, as the user set it.
 */
export function detectBodyCommand(text: string, name = "Mavo"): BodyCommand | null {
  if (mentionsReminder(text) || parsesAsTask(text)) return null;
  return orderedMove(text, name);
}

/** How to wake her as things are: the wake phrase only while she listens for it. */
export function sleepyLine(settings: Settings): string {
  const phrase = heardWakePhrase(settings.voice);
  if (phrase) return `Sleepy time. Say “${phrase}” when you need me.`;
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
