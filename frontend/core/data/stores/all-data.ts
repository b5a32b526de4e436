// The whole store at once: the export file and the wipe.
import type { DbHandle } from "../../host/host-api";
import type { ExportFile } from "../records";
import type { ConversationStore } from "./conversations";
import type { MemoryStore } from "./memories";
import type { PermissionStore } from "./permissions";
import type { ProjectStore } from "./projects";
import type { ReminderStore } from "./reminders";
import type { Clock } from "./shared";
import type { TaskStore } from "./tasks";

/** The stores whose rows the export holds. */
export interface ExportedStores {
  conversations: ConversationStore;
  memories: MemoryStore;
  projects: ProjectStore;
  tasks: TaskStore;
  reminders: ReminderStore;
  permissions: PermissionStore;
}

// SQLite's LIMIT -1: every row. An export that left the oldest rows out would lose them without a word.
const EVERY_ROW = -1;

export async function exportAll(stores: ExportedStores, clock: Clock): Promise<ExportFile> {
  const conversations = await stores.conversations.listConversations(EVERY_ROW);
  const summaries = await stores.conversations.getSummaries(conversations.map((c) => c.id));
  const exported = [];
  for (const conversation of conversations) {
    exported.push({
      ...conversation,
      summary: summaries.get(conversation.id) ?? null,
      messages: await stores.conversations.getMessages(conversation.id, EVERY_ROW),
    });
  }
  const exportedAt = new Date(clock()).toISOString();
  const memories = await stores.memories.listMemories({ limit: EVERY_ROW });
  const projects = await stores.projects.listProjects();
  const tasks = await stores.tasks.listTasks(true);
  const reminders = await stores.reminders.listReminders(true);
  const actions = await stores.permissions.listActions(EVERY_ROW);
  const permissions = await stores.permissions.listPermissions();
  return {
    format: "mavo-export",
    version: 2,
    exportedAt,
    memories,
    projects,
    conversations: exported,
    tasks,
    reminders,
    actions,
    permissions,
  };
}

// Search history, consent records and the schema version survive a wipe.
const WIPED_TABLES = [
  "conversation_summaries",
  "messages",
  "conversations",
  "memory_links",
  "memory_items",
  "projects",
  "tasks",
  "reminders",
  "action_log",
  "context_snapshots",
] as const;

export async function wipeAll(db: DbHandle): Promise<void> {
  for (const table of WIPED_TABLES) await db.execute(`DELETE FROM ${table}`);
}
