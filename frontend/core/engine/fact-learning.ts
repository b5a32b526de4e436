// Lasting facts the user mentions about themselves, written down by the local
// model and kept as unconfirmed memories for the user to keep or delete.
import { categorize, findConflict, sensitiveReason } from "../data/memory-rules";
import type { MemoryItem } from "../data/records";
import type { MavoRepository } from "../data/repository";
import { isWeakChatModel, OLLAMA_DEFAULT_URL } from "../providers/catalog";
import { backgroundOllamaUrl } from "../providers/endpoint";
import type { Settings } from "../settings/settings";
import { cutText } from "../text";
import { collectText, type LlmProvider, type LocalOptions } from "./provider-types";

export const FACT_PROMPT = [
  "You extract long-term facts for a personal assistant's memory.",
  "From the USER message, list facts the user stated about THEMSELVES that will still be true and useful in future conversations:",
  "their name, what they study or work on, projects, preferences and dislikes, important dates, people and pets they mention, goals.",
  "Rules:",
  '- Only what the user clearly said. No guesses, no feelings of the moment ("I\'m tired"), no questions.',
  "- Never include passwords, codes, keys, card or account numbers, addresses or phone numbers.",
  '- Write each fact as a short sentence about "The user", e.g. "The user is studying for the CA exams."',
  '- Output one fact per line starting with "- ". If there is nothing worth remembering, output exactly: NONE',
].join("\n");

/**
 * The local model that learns from what the user says, or null while none
 * would: memory or learning off, no Ollama model fit for it, or an Ollama on
 * another machine.
 */
export function learningModel(settings: Settings): { model: string; baseUrl: string } | null {
  if (!settings.memory.enabled || !settings.memory.autoLearn) return null;
  const { model, baseUrl } = settings.ai.providers.ollama;
  if (!model || isWeakChatModel(model)) return null;
  const local = backgroundOllamaUrl(baseUrl, OLLAMA_DEFAULT_URL);
  return local === null ? null : { model, baseUrl: local };
}

export interface LearningResult {
  saved: MemoryItem[];
  updated: MemoryItem[];
}

const QUESTION_START = /^(?:what|who|where|when|why|how|can|could|would|will|do|does|is|are)\b/i;
const FIRST_PERSON = /(?<![\p{L}\p{N}'])(?:i|i'm|im|i've|i'd|my|mine|me|myself|our)(?![\p{L}\p{N}'])/iu;
const ABOUT_USER = /^the\s+user\b/i;
const MAX_FACTS = 4;

export function mightContainFact(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed.length < 8 || trimmed.length > 1500) return false;
  if (QUESTION_START.test(trimmed) && trimmed.endsWith("?")) return false;
  return FIRST_PERSON.test(trimmed);
}

export function parseFacts(answer: string): string[] {
  if (/^\s*none\b/i.test(answer)) return [];
  const facts: string[] = [];
  for (const line of answer.split(/\r?\n/)) {
    const bullet = /^[-*•]\s+(.*)$/.exec(line.trim());
    if (!bullet) continue;
    const fact = bullet[1].replace(/\s+/g, " ").trim();
    if (fact.length >= 8 && fact.length <= 200 && ABOUT_USER.test(fact)) facts.push(fact);
    if (facts.length === MAX_FACTS) break;
  }
  return facts;
}

export async function extractFacts(
  provider: LlmProvider,
  model: string,
  text: string,
  signal?: AbortSignal,
  local?: LocalOptions,
): Promise<string[]> {
  const answer = await collectText(provider, {
    model,
    signal,
    temperature: 0,
    maxTokens: 120,
    local,
    messages: [
      { role: "system", content: FACT_PROMPT },
      { role: "user", content: `USER message:\n"""${cutText(text, 1200)}"""` },
    ],
  });
  return parseFacts(answer);
}

export async function storeLearnedFacts(
  repo: MavoRepository,
  facts: readonly string[],
  conversationId: number | null,
): Promise<LearningResult> {
  const result: LearningResult = { saved: [], updated: [] };
  const reference = conversationId === null ? null : `conversation:${conversationId}`;
  for (const fact of facts) {
    if (sensitiveReason(fact) !== null) continue;
    const { category } = categorize(fact.replace(/^the\s+user\s+/i, "I "), []);
    const memories = await repo.listMemories();
    const lower = fact.toLowerCase();
    if (memories.some((m) => m.content.toLowerCase() === lower)) continue;
    const conflict = findConflict(fact, memories);
    if (conflict) {
      // A memory the user confirmed is theirs, whoever first wrote it: a guess
      // from the model never replaces it.
      if (conflict.userConfirmed) continue;
      await repo.updateMemory(conflict.id, { content: fact, userConfirmed: false });
      const item = await repo.getMemory(conflict.id);
      if (item) result.updated.push(item);
      continue;
    }
    const id = await repo.addMemory(fact, {
      category,
      sourceType: "mavo_learned",
      sourceReference: reference,
      userConfirmed: false,
    });
    const item = await repo.getMemory(id);
    if (item) result.saved.push(item);
  }
  return result;
}
