// What the companion stores when asked to remember, what it refuses, where a
// memory belongs, when a statement replaces an older one, and which memories
// go into a prompt.
import type { MemoryItem } from "./records";
import type { MavoRepository } from "./repository";
import { ftsWords } from "./schema";
import { pagePath } from "../pages";

export type MemorySaveResult =
  | { status: "disabled" }
  | { status: "rejected"; reason: string }
  | { status: "duplicate"; item: MemoryItem }
  | { status: "updated"; item: MemoryItem; previous: string }
  | { status: "saved"; item: MemoryItem };

const DAY_MS = 86_400_000;

const SENSITIVE_RULES: readonly { pattern: RegExp; reason: string }[] = [
  {
    pattern: /\b(?:password|pass word|passcode|pin code|pin is|otp|one-time code|one time code)\b/i,
    reason: "passwords and codes",
  },
  {
    pattern:
      /\b(?:api key|api_key|api-key|apikey|secret key|access token|bearer)\b|\bsk-[a-z0-9_-]{8,}|\baiza[a-z0-9_-]{10,}(?![\w-])/i,
    reason: "API keys and tokens",
  },
  { pattern: /\b(?:\d[ -]?){12,18}\d\b/, reason: "card or account numbers" },
  {
    pattern: /\b(?:cvv|card number|credit card|debit card|bank account|ifsc|aadhar|aadhaar|ssn|social security)\b/i,
    reason: "financial or government ID details",
  },
];

const RELEVANCE_STOP = new Set(
  (
    "a an the and or but if of to in on at for with is are was were be been am i you me my your it its this that " +
    "these those do does did have has had what when where who how why can could would should will just so very not no yes"
  ).split(" "),
);

const CONFLICT_STOP = new Set(
  "a an the and or but of to in on at for with is are was were be been am i my me you your it its this that will".split(
    " ",
  ),
);

const NOT_WORD = /[^\p{L}\p{N}]+/u;

const pieces = (text: string): string[] => text.toLowerCase().split(NOT_WORD);

/** Words compared between a question and memories; "projects" and "project" meet. */
export function relevanceWords(text: string): string[] {
  return pieces(text)
    .filter((piece) => piece.length > 1 && !RELEVANCE_STOP.has(piece))
    .map((piece) => (piece.length > 4 && piece.endsWith("s") ? piece.slice(0, -1) : piece));
}

function conflictWords(text: string): Set<string> {
  return new Set(pieces(text).filter((piece) => piece.length > 1 && !CONFLICT_STOP.has(piece)));
}

const REMEMBER =
  /^(?:(?:hey|hi|ok|okay)\s+)?(?:mavo[,:]?\s+)?(?:(?:please|can you|could you)\s+)?(?:remember|memori[sz]e|note down|make a note|keep in mind|don['’]?t forget)(?![\p{L}\p{N}])\s*(?:that\s+|this\s*[:-]?\s*|:\s*)?(.*)$/isu;

/** The fact in "remember that ...", or null when the text asks nothing of the kind. */
export function parseRememberRequest(text: string): string | null {
  const match = REMEMBER.exec(text.trim());
  if (!match) return null;
  const fact = match[1].trim().replace(/[.!\s]+$/u, "");
  return fact.length < 3 ? null : fact;
}

const FORGET =
  /^(?:(?:hey|ok|okay)\s+)?(?:mavo[,:]?\s+)?(?:please\s+)?(?:forget|stop remembering|delete the memory)\s+(?:(?:that|about)\s+)?(.*)$/is;

// A target like these names nothing: "forget it" is a dismissal, and matching
// its letters would delete an unrelated memory.
const PRONOUNS = new Set(["it", "that", "this", "these", "those", "them"]);

/** What to forget in "forget that ...", or null when the text asks nothing of the kind. */
export function parseForgetRequest(text: string): string | null {
  const match = FORGET.exec(text.trim());
  if (!match) return null;
  const target = match[1].trim().replace(/[.!?\s]+$/u, "");
  if (PRONOUNS.has(target.toLowerCase())) return null;
  if (target.replace(/[^\p{L}\p{N}]/gu, "").length < 3) return null;
  return target;
}

/**
 * The memory a forget request means: the best full-text match holding every
 * word of the target, else the first listed memory whose content holds the
 * target; null when none does.
 */
export async function findForgetTarget(repository: MavoRepository, target: string): Promise<MemoryItem | null> {
  const words = ftsWords(target);
  if (words.length > 0) {
    const matches = await repository.searchMemories(target);
    const full = matches.find((item) => {
      const text = `${item.title} ${item.content}`.toLowerCase();
      return words.every((word) => text.includes(word));
    });
    if (full) return full;
  }
  const wanted = target.trim().toLowerCase();
  if (wanted === "") return null;
  return (await repository.listMemories()).find((item) => item.content.toLowerCase().includes(wanted)) ?? null;
}

/** Why the text must not be stored, or null when it may be. */
export function sensitiveReason(text: string): string | null {
  return SENSITIVE_RULES.find((rule) => rule.pattern.test(text))?.reason ?? null;
}

const PREFERENCE =
  /\b(?:i\s+(?:prefer|like|love|hate|don't like|dont like|dislike|want you to|would like you to)|call me|reply in|answer in|keep\s+(?:your\s+)?(?:answers|replies)|speak in|speak to me in|my preferred|my favourite|my favorite)\b/i;

const PROJECT_WORDS =
  /\b(?:project|repo|repository|app|codebase|assignment|thesis|feature|release|deadline|sprint)\b/i;

export function categorize(
  text: string,
  projectNames: readonly string[],
): { category: "preference" | "project" | "personal"; project: string | null } {
  const lower = text.toLowerCase();
  const project = projectNames.find((name) => name.trim() !== "" && lower.includes(name.toLowerCase())) ?? null;
  if (PREFERENCE.test(text)) return { category: "preference", project };
  if (project !== null || PROJECT_WORDS.test(text)) return { category: "project", project };
  return { category: "personal", project: null };
}

const NAME_WORD = String.raw`\p{Lu}[\p{L}\p{N}_.\-]{1,30}`;
const NAMED_BEFORE = new RegExp(
  String.raw`(?<![\p{L}\p{N}])(?:the|my|our)\s+(${NAME_WORD}(?:\s+${NAME_WORD})?)\s+(?:project|app|repo|assignment|thesis)(?![\p{L}\p{N}])`,
  "u",
);
const NAMED_AFTER = new RegExp(
  String.raw`(?<![\p{L}\p{N}])project\s+(?:(?:called|named)\s+)?["'“‘]?(${NAME_WORD})`,
  "u",
);

/** A project name the text mentions ("the Orion app", "project Orion"), or null. */
export function extractProjectName(text: string): string | null {
  const match = NAMED_BEFORE.exec(text) ?? NAMED_AFTER.exec(text);
  // A sentence's own full stop is not part of the name ("project Orion.").
  return match ? match[1].trim().replace(/\.+$/, "") || null : null;
}

/** The stored memory the statement would contradict or restate, or null. */
export function findConflict(text: string, memories: readonly MemoryItem[]): MemoryItem | null {
  const a = conflictWords(text);
  let best: MemoryItem | null = null;
  let bestScore = -1;
  for (const memory of memories) {
    const b = conflictWords(memory.content);
    let shared = 0;
    for (const word of a) if (b.has(word)) shared++;
    const jaccard = a.size === 0 || b.size === 0 ? 0 : shared / (a.size + b.size - shared);
    const oneWordApart = shared >= 1 && a.size >= 2 && b.size >= 2 && a.size - shared <= 1 && b.size - shared <= 1;
    if ((jaccard >= 0.5 || oneWordApart) && jaccard > bestScore) {
      best = memory;
      bestScore = jaccard;
    }
  }
  return best;
}

export async function saveExplicitMemory(
  repository: MavoRepository,
  text: string,
  options: { enabled: boolean; conversationId?: number | null },
): Promise<MemorySaveResult> {
  if (!options.enabled) return { status: "disabled" };
  const reason = sensitiveReason(text);
  if (reason !== null) return { status: "rejected", reason };
  const projects = await repository.listProjects();
  let { category, project } = categorize(
    text,
    projects.map((p) => p.name),
  );
  if (project === null) {
    const named = extractProjectName(text);
    if (named !== null) {
      project = named;
      category = "project";
    }
  }
  const projectId = project !== null ? await repository.upsertProject(project) : null;
  const existing = await repository.listMemories({ category });
  const same = text.trim().toLowerCase();
  const duplicate = existing.find((item) => item.content.trim().toLowerCase() === same);
  if (duplicate) return { status: "duplicate", item: duplicate };
  const conflict = findConflict(text, existing);
  if (conflict) {
    await repository.updateMemory(conflict.id, { content: text, projectId });
    const item = await repository.getMemory(conflict.id);
    if (item) return { status: "updated", item, previous: conflict.content };
  }
  const hasConversation = options.conversationId !== undefined && options.conversationId !== null;
  const id = await repository.addMemory(text, {
    category,
    sourceType: "user_explicit",
    sourceReference: hasConversation ? `conversation:${options.conversationId}` : null,
    projectId,
    userConfirmed: true,
  });
  const item = await repository.getMemory(id);
  if (!item) throw new Error("Memory could not be saved");
  return { status: "saved", item };
}

function toSecondPerson(content: string): string {
  return content.replace(/^(i|my)(?![\p{L}\p{N}'’])/iu, (word) => (word.toLowerCase() === "i" ? "you" : "your"));
}

/** The companion's reply to a save. */
export function describeSave(result: MemorySaveResult): string {
  switch (result.status) {
    case "saved":
      return `Got it, I'll remember that ${toSecondPerson(result.item.content)}. You can review or delete it in ${pagePath("memory")}.`;
    case "updated":
      return `Updated what I remembered: “${result.previous}” → “${result.item.content}”.`;
    case "duplicate":
      return "I already have that saved.";
    case "rejected":
      return `I won't store ${result.reason} in memory, for your safety. Keep those in a password manager instead.`;
    case "disabled":
      return `Memory is turned off, so I can't save that. You can turn it on in ${pagePath("memory")}.`;
  }
}

/** Memories for a prompt from a list, without the database: preferences, then the best matches. */
export function selectRelevantMemories(memories: readonly MemoryItem[], question: string, max: number): MemoryItem[] {
  if (max <= 0 || memories.length === 0) return [];
  const preferences = memories.filter((m) => m.category === "preference").slice(0, Math.ceil(max / 2));
  const asked = new Set(relevanceWords(question));
  const others = memories
    .filter((m) => m.category !== "preference")
    .map((memory) => {
      const words = relevanceWords(`${memory.title} ${memory.content}`);
      const hits = words.filter((word) => asked.has(word)).length;
      return { memory, score: hits / Math.sqrt(words.length || 1) };
    })
    .filter((scored) => scored.score > 0)
    .sort((a, b) => b.score - a.score || b.memory.updatedAt - a.memory.updatedAt)
    .map((scored) => scored.memory);
  return [...preferences, ...others].slice(0, max);
}

const ABOUT_USER =
  /\b(?:about me|who am i|what's my name|what is my name|do you know me|do you know my|do you remember me|do you remember my|my name|my profile|my details|tell me about myself)\b/i;
const NAMING = /\b(?:name is|call me|call the user)\b/i;
const ABOUT_USER_CATEGORIES = new Set(["personal", "preference", "project"]);

/** Memories for a prompt, chosen with full-text search and marked as used. */
export async function retrieveMemories(
  repository: MavoRepository,
  question: string,
  options: { max: number; now?: number; projectId?: number | null },
): Promise<MemoryItem[]> {
  const { max } = options;
  if (max <= 0) return [];
  const now = options.now ?? repository.clock();
  const listed = await repository.listMemories({ limit: 500 });
  const used = async (items: MemoryItem[]) => {
    await repository.touchMemories(items.map((item) => item.id));
    return items;
  };
  if (listed.length <= max) return used(listed);
  if (ABOUT_USER.test(question)) {
    return used(listed.filter((item) => ABOUT_USER_CATEGORIES.has(item.category)).slice(0, max));
  }
  const naming = listed.find((item) => NAMING.test(item.content));
  const preferences = listed.filter((item) => item.category === "preference").slice(0, Math.ceil(max / 3));
  const score = (item: MemoryItem) =>
    -(item.rank ?? 0) +
    1 / (1 + (now - item.updatedAt) / DAY_MS / 30) +
    (options.projectId !== undefined && options.projectId !== null && item.projectId === options.projectId ? 2 : 0);
  const matches = (await repository.searchMemories(question, { limit: max * 3 }))
    .filter((item) => item.category !== "preference")
    .map((item) => ({ item, score: score(item) }))
    .sort((a, b) => b.score - a.score)
    .map((scored) => scored.item);
  const seen = new Set<number>();
  const chosen: MemoryItem[] = [];
  for (const item of [...(naming ? [naming] : []), ...preferences, ...matches]) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    chosen.push(item);
  }
  return used(chosen.slice(0, max));
}
