// What of the conversation goes back to the model: the history that fits the
// budget, the stop texts that keep it from writing the user's lines, and the
// note on the previous conversation.
import type { MavoRepository } from "../data/repository";
import { cutText } from "../text";

export interface HistoryEntry {
  role: "user" | "assistant";
  content: string;
}

export const CHARS_PER_TOKEN = 3.5;
export const ENTRY_OVERHEAD = 16;
export const MIN_HISTORY_BUDGET = 2000;
const RECENT_MS = 604_800_000;

/** The history budget in characters for a prompt of the given length. */
export function historyBudget(contextSize: number, promptLength: number, maxReplyTokens: number): number {
  return Math.max(
    MIN_HISTORY_BUDGET,
    contextSize * CHARS_PER_TOKEN - promptLength - maxReplyTokens * CHARS_PER_TOKEN,
  );
}

export function trimHistory<T extends HistoryEntry>(messages: readonly T[], budget: number): T[] {
  const kept: T[] = [];
  let total = 0;
  for (let i = messages.length - 1; i >= 0; i--) {
    total += messages[i].content.length + ENTRY_OVERHEAD;
    if (total > budget) break;
    kept.push(messages[i]);
  }
  kept.reverse();
  while (kept.length > 0 && kept[0].role !== "user") kept.shift();
  return kept;
}

export function dialogueStops(assistantName: string, userName: string): string[] {
  const names: string[] = [];
  for (const name of ["User", assistantName || "Mavo", userName].map((n) => n.trim())) {
    if (name && !names.includes(name)) names.push(name);
  }
  return names.slice(0, 4).map((name) => `\n${name}:`);
}

const collapse = (text: string) => text.replace(/\s+/g, " ");

/** The last conversation of the past week other than the current one, in a few lines. */
export async function previousConversationNote(
  repo: MavoRepository,
  currentId: number | null,
  now: number,
): Promise<string | null> {
  const previous = (await repo.listConversations(3)).find((c) => c.id !== currentId && now - c.updatedAt < RECENT_MS);
  if (!previous) return null;
  const when = new Date(previous.updatedAt).toLocaleString(undefined, {
    weekday: "long",
    hour: "numeric",
    minute: "2-digit",
  });
  const summary = (await repo.getSummaries([previous.id])).get(previous.id);
  if (summary) {
    const followUps = summary.followUps.length > 0 ? ` Follow-ups: ${summary.followUps.join("; ")}` : "";
    return `Last conversation (${when}): ${summary.summary}${followUps}`;
  }
  const messages = await repo.getMessages(previous.id, 6);
  if (messages.length === 0) return null;
  const lines = messages.map((m) => `${m.role === "user" ? "User" : "Mavo"}: ${cutText(collapse(m.content), 160)}`);
  return [`Last conversation (${when}), last lines:`, ...lines].join("\n");
}
