import type { MemoryItem, Project } from "../../../core";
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
