// Questions about what was said, decided or planned, answered from stored
// data: directly for tasks and reminders, through the model with the stored
// history as evidence for the rest, and honestly when nothing is stored.
import type { StoredMessage } from "../data/records";
import type { MavoRepository } from "../data/repository";
import { cutText } from "../text";
import { describeWhen, triggerAppLabel } from "../data/reminders";
import { untrusted } from "./work-context";

export type RecapRequest =
  | { kind: "tasks" }
  | { kind: "reminders" }
  | { kind: "project"; name: string }
  | { kind: "last" }
  | { kind: "decision"; topic: string }
  | { kind: "period"; from: number; to: number; label: "yesterday" | "today" | "this week" };

export interface RecapEvidence {
  label: string;
  evidence: string;
}

const NAME = String.raw`([\p{L}\p{N}_ .-]{2,40}?)`;

const TASKS = [
  /\b(?:what are|show|list|what're)\b.*\btasks\b/u,
  /\bmy (?:pending |open )?tasks\??$/u,
  /\bwhat(?:'s| is) on my (?:to-do|todo|task) list\b/u,
];
const REMINDERS = [
  /\bwhat did i ask you to remind me\b/u,
  /\bwhat should you remind me\b/u,
  /\b(?:what|which|show|list) (?:are )?(?:my )?reminders\b/u,
  /\bmy reminders\??$/u,
];
const LEFT_OFF = [
  /\bwhere (?:did|do) we (?:leave|left|stop|stopped) off\b/u,
  /\bcontinue (?:from )?where we (?:stopped|left)\b/u,
];
const LEFT_OFF_ON = new RegExp(String.raw`\b(?:on|with) (?:the |my )?${NAME}(?: project)?\??$`, "u");
const DECISION = /\bwhat did we (?:decide|agree|conclude|say) (?:about|on|regarding) (.+?)\??$/u;
const RECAP =
  /\bwhat did we (?:discuss|talk about|chat about)\b|\brecap\b|\bsummari[sz]e (?:our|my)\b|\bwhat have we (?:discussed|talked about)\b/u;
const RECAP_PROJECT = new RegExp(String.raw`\b(?:on|about) (?:the |my )?${NAME} project\b`, "u");
const PRONOUNS = new Set(["it", "this", "that"]);

function startOfDay(ms: number, daysBack = 0): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - daysBack).getTime();
}

export function detectRecap(text: string, now = Date.now()): RecapRequest | null {
  const t = text.trim().toLowerCase();
  if (TASKS.some((re) => re.test(t))) return { kind: "tasks" };
  if (REMINDERS.some((re) => re.test(t))) return { kind: "reminders" };
  if (LEFT_OFF.some((re) => re.test(t))) {
    const on = LEFT_OFF_ON.exec(t);
    const name = on?.[1].trim();
    return name && !PRONOUNS.has(name) ? { kind: "project", name } : { kind: "last" };
  }
  const decision = DECISION.exec(t);
  if (decision) return { kind: "decision", topic: decision[1].trim() };
  if (!RECAP.test(t)) return null;
  if (/\byesterday\b/u.test(t)) {
    return { kind: "period", from: startOfDay(now, 1), to: startOfDay(now), label: "yesterday" };
  }
  if (/\btoday\b/u.test(t)) return { kind: "period", from: startOfDay(now), to: now + 1, label: "today" };
  if (/\b(?:this|past|last) week\b/u.test(t)) {
    return { kind: "period", from: startOfDay(now, 7), to: now + 1, label: "this week" };
  }
  const project = RECAP_PROJECT.exec(t);
  if (project) return { kind: "project", name: project[1].trim() };
  return { kind: "last" };
}

export async function answerFromData(repo: MavoRepository, request: RecapRequest, now: number): Promise<string | null> {
  if (request.kind === "tasks") {
    const tasks = (await repo.listTasks(false)).slice(0, 15);
    if (tasks.length === 0) return "You don't have any open tasks right now.";
    const lines = tasks.map((task) =>
      task.dueAt === null ? `• ${task.title}` : `• ${task.title} (due ${describeWhen(task.dueAt, null, now)})`,
    );
    return [`You have ${tasks.length} open task${tasks.length === 1 ? "" : "s"}:`, ...lines].join("\n");
  }
  if (request.kind === "reminders") {
    const reminders = (await repo.listReminders()).slice(0, 15);
    if (reminders.length === 0) return "You don't have any upcoming reminders.";
    const lines = reminders.map((r) => {
      const when = r.triggerApp
        ? `when you open ${triggerAppLabel(r.triggerApp)}`
        : describeWhen(r.dueAt, r.recurrence, now);
      return `• ${r.text} — ${when}${r.status === "snoozed" ? " (snoozed)" : ""}`;
    });
    return ["Here's what you asked me to remind you about:", ...lines].join("\n");
  }
  return null;
}

const localTime = (ms: number): string => new Date(ms).toLocaleString();

function messageLine(message: StoredMessage): string {
  const who = message.role === "user" ? "User" : "Mavo";
  return `${who} (${localTime(message.createdAt)}): ${cutText(message.content.replace(/\s+/g, " "), 300)}`;
}

const oldestFirst = (messages: StoredMessage[]): StoredMessage[] =>
  [...messages].sort((a, b) => a.createdAt - b.createdAt || a.id - b.id);

async function conversationEvidence(
  repo: MavoRepository,
  request: RecapRequest,
  keep: (m: StoredMessage) => boolean,
): Promise<string | null> {
  const conversations =
    request.kind === "period"
      ? await repo.conversationsBetween(request.from, request.to)
      : (await repo.listConversations(3)).reverse();
  if (conversations.length === 0) return null;
  const chosen = conversations.slice(-6);
  const summaries = await repo.getSummaries(chosen.map((c) => c.id));
  const entries: string[] = [];
  for (const conversation of chosen) {
    const summary = summaries.get(conversation.id);
    if (summary) {
      const lists: [string, string[]][] = [
        ["Decisions: ", summary.decisions],
        ["Open questions: ", summary.openQuestions],
        ["Follow-ups: ", summary.followUps],
      ];
      entries.push(
        `Conversation "${conversation.title}" (${localTime(conversation.updatedAt)}): ${summary.summary}` +
          lists
            .filter(([, items]) => items.length > 0)
            .map(([heading, items]) => `\n  ${heading}${items.join("; ")}`)
            .join(""),
      );
    } else {
      const messages = (await repo.getMessages(conversation.id, 9)).filter(keep).slice(-8);
      if (messages.length === 0) continue;
      entries.push(`Conversation "${conversation.title}":\n${messages.map(messageLine).join("\n")}`);
    }
  }
  return entries.length > 0 ? entries.join("\n\n") : null;
}

/**
 * The stored material a recap answers from. `askingMessageId` is the stored
 * copy of the question itself: it matches its own topic, and counting it
 * would make every recap look answerable.
 */
export async function buildRecapEvidence(
  repo: MavoRepository,
  request: RecapRequest,
  _now: number,
  askingMessageId: number | null = null,
): Promise<RecapEvidence | null> {
  const keep = (m: StoredMessage) => m.id !== askingMessageId;
  const search = async (text: string) => (await repo.searchMessages(text, 13)).filter(keep).slice(0, 12);
  if (request.kind === "decision") {
    const messages = await search(request.topic);
    const memories = await repo.searchMemories(request.topic, { limit: 5 });
    if (messages.length === 0 && memories.length === 0) return null;
    const lines = [
      ...memories.map((m) => `Saved memory: ${m.content}`),
      ...oldestFirst(messages).map(messageLine),
    ];
    return { label: `about “${request.topic}”`, evidence: lines.join("\n") };
  }
  if (request.kind === "project") {
    const project = await repo.getProjectByName(request.name);
    const memories = await repo.searchMemories(request.name, { limit: 8 });
    const messages = await search(request.name);
    const field = (value: string) => value || "—";
    const lines = [
      ...(project
        ? [
            `Project ${project.name}: goals: ${field(project.goals)}; tech: ${field(project.technologies)}; status: ${field(project.status)}; next steps: ${field(project.nextSteps)}; blockers: ${field(project.blockers)}`,
          ]
        : []),
      ...memories.map((m) => `Saved memory: ${m.content}`),
      ...oldestFirst(messages).map(messageLine),
    ];
    if (lines.length === 0) return null;
    return { label: `on ${project?.name ?? request.name}`, evidence: lines.join("\n") };
  }
  if (request.kind === "period" || request.kind === "last") {
    const evidence = await conversationEvidence(repo, request, keep);
    if (evidence === null) return null;
    return { label: request.kind === "period" ? request.label : "last time", evidence };
  }
  return null;
}

export function recapInstruction(evidence: RecapEvidence): string {
  return (
    `The user asked for a recap ${evidence.label}. Answer ONLY from the stored history below; do not add anything that isn't in it. If something they ask about isn't there, say you don't have it. Keep it short (3-6 bullet points).` +
    `\n${untrusted("stored-history", evidence.evidence)}`
  );
}

export function noHistoryReply(request: RecapRequest): string {
  switch (request.kind) {
    case "period":
      return `I don't have any saved conversations from ${request.label}. (History is only kept when “Save conversation history” is on.)`;
    case "project":
      return `I don't have anything saved about ${request.name ? `“${request.name}”` : "that project"} yet. Tell me about it, or say “remember that…” to save details.`;
    case "decision":
      return `I couldn't find anything we discussed about “${request.topic}”.`;
    default:
      return "I don't have any earlier conversations saved yet.";
  }
}
