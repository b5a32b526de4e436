// Requests regular enough to act on without asking the model, and the check
// for replies that claim to have done something they did not.
import type { ActionRequest } from "./action-tags";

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

/** A task request when tasks may be changed. Reminders are the reminder parser's, earlier in the route. */
export function detectIntent(text: string, granted: readonly string[]): ActionRequest | null {
  return granted.includes("tasks") ? taskIntent(text.trim().replace(ADDRESS, "")) : null;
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
