// The records the repository returns, with camel-case fields, and their
// conversion from database rows.

export type Row = Record<string, unknown>;

export interface Conversation {
  id: number;
  title: string;
  createdAt: number;
  updatedAt: number;
  messageCount: number;
}

export interface StoredMessage {
  id: number;
  conversationId: number;
  role: string;
  content: string;
  provider: string | null;
  model: string | null;
  createdAt: number;
}

export interface ConversationSummary {
  conversationId: number;
  summary: string;
  decisions: string[];
  openQuestions: string[];
  followUps: string[];
  messageCount: number;
  updatedAt: number;
}

export type MemoryCategory = "preference" | "personal" | "project" | "conversation" | "task";
export type MemorySourceType = "user_explicit" | "mavo_suggested" | "mavo_learned";

export interface MemoryItem {
  id: number;
  category: string;
  title: string;
  content: string;
  sourceType: string;
  sourceReference: string | null;
  projectId: number | null;
  createdAt: number;
  updatedAt: number;
  lastAccessedAt: number | null;
  expiresAt: number | null;
  userConfirmed: boolean;
  sensitivity: string;
  accessCount: number;
  /** Search results only: lower is better. */
  rank?: number;
}

export interface Project {
  id: number;
  name: string;
  goals: string;
  technologies: string;
  status: string;
  nextSteps: string;
  blockers: string;
  createdAt: number;
  updatedAt: number;
}

export interface Task {
  id: number;
  title: string;
  done: boolean;
  dueAt: number | null;
  priority: string | null;
  projectId: number | null;
  createdAt: number;
}

export type ReminderStatus = "pending" | "snoozed" | "fired" | "done" | "dismissed";

export interface Reminder {
  id: number;
  text: string;
  dueAt: number;
  status: ReminderStatus;
  recurrence: string | null;
  triggerApp: string | null;
  lastFiredAt: number | null;
  projectId: number | null;
  createdAt: number;
  fired: boolean;
}

export interface ContextSnapshot {
  id: number;
  source: string;
  app: string;
  category: string;
  title: string;
  summary: string;
  createdAt: number;
  expiresAt: number;
}

export interface PermissionRecord {
  permission: string;
  granted: boolean;
  changedAt: number;
}

export interface ActionLogEntry {
  id: number;
  tool: string;
  args: string;
  status: string;
  detail: string;
  createdAt: number;
}

export interface SearchHistoryEntry {
  id: number;
  query: string;
  provider: string;
  resultCount: number;
  createdAt: number;
}

export interface ExportedConversation extends Conversation {
  summary: ConversationSummary | null;
  messages: StoredMessage[];
}

export interface ExportFile {
  format: "mavo-export";
  version: 2;
  exportedAt: string;
  memories: MemoryItem[];
  projects: Project[];
  conversations: ExportedConversation[];
  tasks: Task[];
  reminders: Reminder[];
  actions: ActionLogEntry[];
  permissions: PermissionRecord[];
}

const num = (value: unknown): number => Number(value ?? 0);
const text = (value: unknown): string => (value === null || value === undefined ? "" : String(value));
const numOrNull = (value: unknown): number | null => (value === null || value === undefined ? null : Number(value));
const textOrNull = (value: unknown): string | null =>
  value === null || value === undefined ? null : String(value);

export function toConversation(row: Row): Conversation {
  return {
    id: num(row.id),
    title: text(row.title),
    createdAt: num(row.created_at),
    updatedAt: num(row.updated_at),
    messageCount: num(row.message_count),
  };
}

export function toMessage(row: Row): StoredMessage {
  return {
    id: num(row.id),
    conversationId: num(row.conversation_id),
    role: text(row.role),
    content: text(row.content),
    provider: textOrNull(row.provider),
    model: textOrNull(row.model),
    createdAt: num(row.created_at),
  };
}

function stringList(stored: unknown): string[] {
  try {
    const value: unknown = JSON.parse(text(stored));
    return Array.isArray(value) ? value.map((item) => String(item)) : [];
  } catch {
    return [];
  }
}

export function toSummary(row: Row): ConversationSummary {
  return {
    conversationId: num(row.conversation_id),
    summary: text(row.summary),
    decisions: stringList(row.decisions),
    openQuestions: stringList(row.open_questions),
    followUps: stringList(row.follow_ups),
    messageCount: num(row.message_count),
    updatedAt: num(row.updated_at),
  };
}

export function toMemory(row: Row): MemoryItem {
  const item: MemoryItem = {
    id: num(row.id),
    category: text(row.category),
    title: text(row.title),
    content: text(row.content),
    sourceType: text(row.source_type),
    sourceReference: textOrNull(row.source_reference),
    projectId: numOrNull(row.project_id),
    createdAt: num(row.created_at),
    updatedAt: num(row.updated_at),
    lastAccessedAt: numOrNull(row.last_accessed_at),
    expiresAt: numOrNull(row.expires_at),
    userConfirmed: num(row.user_confirmed) !== 0,
    sensitivity: text(row.sensitivity) || "normal",
    accessCount: num(row.access_count),
  };
  if (row.rank !== undefined && row.rank !== null) item.rank = Number(row.rank);
  return item;
}

export function toProject(row: Row): Project {
  return {
    id: num(row.id),
    name: text(row.name),
    goals: text(row.goals),
    technologies: text(row.technologies),
    status: text(row.status),
    nextSteps: text(row.next_steps),
    blockers: text(row.blockers),
    createdAt: num(row.created_at),
    updatedAt: num(row.updated_at),
  };
}

export function toTask(row: Row): Task {
  return {
    id: num(row.id),
    title: text(row.title),
    done: num(row.done) !== 0,
    dueAt: numOrNull(row.due_at),
    priority: textOrNull(row.priority),
    projectId: numOrNull(row.project_id),
    createdAt: num(row.created_at),
  };
}

export function toReminder(row: Row): Reminder {
  const status = (textOrNull(row.status) || (num(row.fired) === 1 ? "fired" : "pending")) as ReminderStatus;
  return {
    id: num(row.id),
    text: text(row.text),
    dueAt: num(row.due_at),
    status,
    recurrence: textOrNull(row.recurrence),
    triggerApp: textOrNull(row.trigger_app),
    lastFiredAt: numOrNull(row.last_fired_at),
    projectId: numOrNull(row.project_id),
    createdAt: num(row.created_at),
    fired: status !== "pending" && status !== "snoozed",
  };
}

export function toSnapshot(row: Row): ContextSnapshot {
  return {
    id: num(row.id),
    source: text(row.source),
    app: text(row.app),
    category: text(row.category),
    title: text(row.title),
    summary: text(row.summary),
    createdAt: num(row.created_at),
    expiresAt: num(row.expires_at),
  };
}

export function toPermission(row: Row): PermissionRecord {
  return { permission: text(row.permission), granted: num(row.granted) !== 0, changedAt: num(row.changed_at) };
}

export function toAction(row: Row): ActionLogEntry {
  return {
    id: num(row.id),
    tool: text(row.tool),
    args: text(row.args),
    status: text(row.status),
    detail: text(row.detail),
    createdAt: num(row.created_at),
  };
}

export function toSearch(row: Row): SearchHistoryEntry {
  return {
    id: num(row.id),
    query: text(row.query),
    provider: text(row.provider),
    resultCount: num(row.result_count),
    createdAt: num(row.created_at),
  };
}
