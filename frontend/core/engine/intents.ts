// Requests regular enough to act on without asking the model, and the check
// for replies that claim to have done something they did not.
import type { ActionRequest } from "./action-tags";

// Delays a reminder may be set with: one to four digits or these words.
const NUMBER_WORDS: Record<string, number> = {
  a: 1,
  an: 1,
  one: 1,
  two: 2,
  three: 3,
  five: 5,
  ten: 10,
  fifteen: 15,
  twenty: 20,
  thirty: 30,
  forty: 40,
  "forty-five": 45,
  sixty: 60,
};
const NUM = String.raw`(\d{1,4}|forty-five|forty|fifteen|twenty|thirty|sixty|three|five|ten|two|one|an|a)`;
const UNIT = String.raw`(minutes|minute|mins|min|m|hours|hour|hrs|hr|h)`;
const CONNECTOR = String.raw`(?:(?:to|that|about)\s+)?`;
const REMIND_DELAY_FIRST = new RegExp(String.raw`^remind me\s+(?:in|after)\s+${NUM}\s*${UNIT}\s+${CONNECTOR}(.+)$`, "i");
const REMIND_DELAY_LAST = new RegExp(
  String.raw`^remind me\s+${CONNECTOR}(.+?)\s+(?:in|after)\s+${NUM}\s*${UNIT}[.!]*$`,
  "i",
);
const MAX_DELAY_MINUTES = 10080;

const ADDRESS = /^(?:(?:hey|hi|ok|okay) )?(?:mavo[,:]?\s+)?(?:(?:can you|could you|please|pls) )*/i;
const TASK_WORD = "(?:task|todo|to-do|to do)";
const ADD_TASK = new RegExp(
  String.raw`^(?:add|create|make|put|new)\s+(?:(?:a|an)\s+)?(?:new\s+)?${TASK_WORD}(?:\s+(?:to|for|called|named)|\s*:)?\s+(.+)$`,
  "i",
);
const ADD_TO_LIST = new RegExp(String.raw`^add\s+(.+?)\s+to\s+my\s+${TASK_WORD}(?:\s*list)?[.!]*$`, "i");
const COMPLETE_TASK = /^(?:mark|set)\s+(?:the\s+)?(?:task\s+)?(.+?)\s+(?:as\s+)?(?:done|completed|complete|finished)[.!]*$/i;

function cleanCaptured(text: string): string {
  return text
    .trim()
    .replace(/^["'“‘]/, "")
    .replace(/["'”’]$/, "")
    .replace(/[.!?\s]+$/, "")
    .replace(/\s+(?:please|pls|thanks|thank you)$/i, "")
    .trim();
}

function delayMinutes(count: string, unit: string): number {
  const n = /^\d/.test(count) ? Number(count) : (NUMBER_WORDS[count.toLowerCase()] ?? 0);
  if (n === 0) return 0;
  const perUnit = unit.toLowerCase().startsWith("h") ? 60 : 1;
  return Math.min(MAX_DELAY_MINUTES, Math.max(1, Math.round(n * perUnit)));
}

function reminderIntent(text: string): ActionRequest | null {
  const first = REMIND_DELAY_FIRST.exec(text);
  const last = first ? null : REMIND_DELAY_LAST.exec(text);
  const [count, unit, body] = first ? [first[1], first[2], first[3]] : last ? [last[2], last[3], last[1]] : [];
  if (count === undefined || unit === undefined || body === undefined) return null;
  const minutes = delayMinutes(count, unit);
  const cleaned = cleanCaptured(body);
  if (minutes === 0 || !cleaned) return null;
  return { tool: "create_reminder", args: { text: cleaned, in_minutes: minutes } };
}

function taskIntent(text: string): ActionRequest | null {
  const add = ADD_TASK.exec(text) ?? ADD_TO_LIST.exec(text);
  if (add) {
    const title = cleanCaptured(add[1]);
    if (title) return { tool: "add_task", args: { title } };
  }
  const done = COMPLETE_TASK.exec(text);
  if (done) {
    const title = cleanCaptured(done[1]);
    if (title) return { tool: "complete_task", args: { title } };
  }
  return null;
}

/** A request to add or complete a task, whether or not tasks may be changed. */
export function parsesAsTask(text: string): boolean {
  return taskIntent(text.trim().replace(ADDRESS, "")) !== null;
}

/**
 * A reminder after a delay or a task request, each when its group is granted.
 * The chat engine leaves reminders out: its reminder parser runs earlier and
 * reads more forms.
 */
export function detectIntent(text: string, granted: readonly string[]): ActionRequest | null {
  const rest = text.trim().replace(ADDRESS, "");
  if (granted.includes("reminders")) {
    const reminder = reminderIntent(rest);
    if (reminder) return reminder;
  }
  return granted.includes("tasks") ? taskIntent(rest) : null;
}

const CLAIM = /\bI(?:'ve| have| just)?\s+(?:added|set|created|scheduled|opened|saved|noted|marked|launched|put)\b[^.!?\n]*([.!?\n]|$)/gi;

/**
 * True when a reply without an action block says it did something. A
 * sentence that ends in a question mark ("Should I set a reminder?") asks
 * rather than claims.
 */
export function claimsUnbackedAction(reply: string): boolean {
  for (const match of reply.matchAll(CLAIM)) {
    if (match[1] !== "?") return true;
  }
  return false;
}
