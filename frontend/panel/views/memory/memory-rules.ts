import { learningModel, pagePath, type MemoryItem, type Project, type Settings } from "../../../core";
import { categoryLabel, sourceLabel } from "./categories";

/** The page's date format: a medium date with a short time, or "never". */
export function memoryDate(ms: number | null): string {
  return ms === null ? "never" : new Date(ms).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

// An update within a second of saving is the save itself, not an edit.
const EDIT_GRACE_MS = 1000;

/** The plain-text part of a memory's hint, after its badges. */
export function memoryDetails(memory: MemoryItem, projects: readonly Project[]): string {
  let text = "";
  const project = memory.projectId === null ? undefined : projects.find((p) => p.id === memory.projectId);
  if (project) text += ` · project ${project.name}`;
  text += ` · ${sourceLabel(memory.sourceType)}`;
  text += ` · saved ${memoryDate(memory.createdAt)}`;
  if (memory.updatedAt - memory.createdAt > EDIT_GRACE_MS) text += ` · edited ${memoryDate(memory.updatedAt)}`;
  text += ` · last used ${memoryDate(memory.lastAccessedAt)} (${memory.accessCount}×)`;
  return text;
}

export { categoryLabel };

/** The export's default file name: today's date in UTC. */
export function exportFileName(now: Date = new Date()): string {
  return `mavo-export-${now.toISOString().slice(0, 10)}.json`;
}

const IN_PROMPT = "Relevant memories are added to her prompt; the rest stay out of the way.";

/** How memories come about, as the memory and model settings are now. */
export function memoryDescription(settings: Settings): string {
  const told = "what you tell her to (“remember that…”)";
  if (!settings.memory.enabled) return "Memory is off: Mavo saves nothing new and recalls nothing in conversations.";
  if (!settings.memory.autoLearn) return `Mavo only remembers ${told} and what you add here. ${IN_PROMPT}`;
  if (learningModel(settings) === null) {
    return `Mavo remembers ${told} and what you add here. Learning from your conversations also needs a local Ollama model, chosen in ${pagePath("ai")}. ${IN_PROMPT}`;
  }
  return `Mavo remembers ${told}, what you add here, and what her local model notes when you mention something about yourself; you can keep or delete each of those below. ${IN_PROMPT}`;
}
