import type { DbHandle } from "../host/host-api";
import type { ExportFile, Reminder } from "./records";
import { migrateDatabase } from "./schema";
import { exportAll, wipeAll } from "./stores/all-data";
import { ConversationStore, type MessageMeta, type SummaryInput } from "./stores/conversations";
import { MemoryStore, type MemoryOptions, type MemoryPatch, type MemoryQuery } from "./stores/memories";
import { MemoryListings, watchMemoryWrites } from "./stores/memory-listings";
import { PermissionStore } from "./stores/permissions";
import { ProjectStore, type ProjectFields } from "./stores/projects";
import { ReminderStore, type ReminderOptions } from "./stores/reminders";
import { SearchStore } from "./stores/searches";
import type { Clock, StoreContext } from "./stores/shared";
import { SnapshotStore, type SnapshotInput } from "./stores/snapshots";
import { TaskStore, type TaskOptions } from "./stores/tasks";

export type { Clock } from "./stores/shared";
export type { MessageMeta, SummaryInput } from "./stores/conversations";
export type { MemoryOptions, MemoryPatch, MemoryQuery } from "./stores/memories";
export type { ProjectFields } from "./stores/projects";
export type { ReminderOptions } from "./stores/reminders";
export type { SnapshotInput } from "./stores/snapshots";
export type { TaskOptions } from "./stores/tasks";

/**
 * The only code that speaks SQL to the page's database: one store per group
 * of tables over one handle, clock and full-text flag. Callers that need one
 * group may take its store; the operations below forward to them.
 */
export class MavoRepository {
  /** The handle every store writes through; a write to the memory table drops the kept listings. */
  readonly db: DbHandle;
  readonly conversations: ConversationStore;
  readonly memories: MemoryStore;
  readonly projects: ProjectStore;
  readonly tasks: TaskStore;
  readonly reminders: ReminderStore;
  readonly snapshots: SnapshotStore;
  readonly permissions: PermissionStore;
  readonly searches: SearchStore;
  private readonly context: StoreContext;
  /** The page's handle itself, on which one migration runs at a time. */
  private readonly handle: DbHandle;
  private fullText: Promise<void> = Promise.resolve();

  constructor(
    db: DbHandle,
    readonly clock: Clock = Date.now,
  ) {
    this.handle = db;
    const listings = new MemoryListings();
    this.context = { db: watchMemoryWrites(db, listings), clock, fts: false };
    this.db = this.context.db;
    this.conversations = new ConversationStore(this.context);
    this.memories = new MemoryStore(this.context, listings, db);
    this.projects = new ProjectStore(this.context);
    this.tasks = new TaskStore(this.context);
    this.reminders = new ReminderStore(this.context);
    this.snapshots = new SnapshotStore(this.context);
    this.permissions = new PermissionStore(this.context);
    this.searches = new SearchStore(this.context);
  }

  /** Whether full-text search works; set by `migrate`, and once the indexes hold every row. */
  get fts(): boolean {
    return this.context.fts;
  }

  /**
   * Brings the database to the current schema. Resolves once it is there; an
   * index just made over stored rows takes them in afterwards (`indexed`),
   * while searches go by plain words.
   */
  async migrate(): Promise<void> {
    const migrated = await migrateDatabase(this.handle);
    this.context.fts = migrated.fts;
    this.fullText = migrated.indexed.then((fts) => {
      this.context.fts = fts;
    });
  }

  /** Resolves once the full-text indexes the last `migrate` found hold every row. */
  indexed(): Promise<void> {
    return this.fullText;
  }

  // Conversations, messages and summaries

  createConversation(title?: string) {
    return this.conversations.createConversation(title);
  }
  addMessage(conversationId: number, role: string, content: string, meta?: MessageMeta) {
    return this.conversations.addMessage(conversationId, role, content, meta);
  }
  listConversations(limit?: number, offset?: number) {
    return this.conversations.listConversations(limit, offset);
  }
  countConversations() {
    return this.conversations.countConversations();
  }
  countMessages(conversationId: number) {
    return this.conversations.countMessages(conversationId);
  }
  searchConversations(text: string, limit?: number) {
    return this.conversations.searchConversations(text, limit);
  }
  conversationsBetween(from: number, to: number) {
    return this.conversations.conversationsBetween(from, to);
  }
  getMessages(conversationId: number, limit?: number) {
    return this.conversations.getMessages(conversationId, limit);
  }
  getMessagesBefore(conversationId: number, beforeId: number, limit: number) {
    return this.conversations.getMessagesBefore(conversationId, beforeId, limit);
  }
  searchMessages(text: string, limit?: number) {
    return this.conversations.searchMessages(text, limit);
  }
  deleteMessage(id: number) {
    return this.conversations.deleteMessage(id);
  }
  deleteConversation(id: number) {
    return this.conversations.deleteConversation(id);
  }
  clearConversations() {
    return this.conversations.clearConversations();
  }
  saveSummary(input: SummaryInput) {
    return this.conversations.saveSummary(input);
  }
  getSummaries(ids: number[]) {
    return this.conversations.getSummaries(ids);
  }
  conversationsNeedingSummary(idleMs: number, minMessages?: number, max?: number) {
    return this.conversations.conversationsNeedingSummary(idleMs, minMessages, max);
  }

  /** Expired rows go first, whatever the days; then the conversations older than `days` (none for 0 or less). */
  async applyRetention(days: number): Promise<number> {
    await this.purgeExpired();
    return this.conversations.deleteOlderThan(days);
  }

  /** Deletes the expired memories and snapshots. */
  async purgeExpired(): Promise<void> {
    const now = this.clock();
    await this.memories.deleteExpired(now);
    await this.snapshots.deleteExpired(now);
  }

  // Memories

  /**
   * Keeps memory listings between writes. Only for a page that calls
   * `memoriesChanged` whenever the other window announces changed memories.
   */
  keepMemoryListings(): void {
    this.memories.keepMemoryListings();
  }
  /** Memories changed elsewhere (the other window): the next listing reads the table again. */
  memoriesChanged(): void {
    this.memories.memoriesChanged();
  }
  addMemory(text: string, options?: MemoryOptions) {
    return this.memories.addMemory(text, options);
  }
  updateMemory(id: number, patch: MemoryPatch | string) {
    return this.memories.updateMemory(id, patch);
  }
  deleteMemory(id: number) {
    return this.memories.deleteMemory(id);
  }
  clearMemories() {
    return this.memories.clearMemories();
  }
  getMemory(id: number) {
    return this.memories.getMemory(id);
  }
  listMemories(options?: MemoryQuery) {
    return this.memories.listMemories(options);
  }
  countMemories(options?: { category?: string }) {
    return this.memories.countMemories(options);
  }
  searchMemories(text: string, options?: MemoryQuery) {
    return this.memories.searchMemories(text, options);
  }
  findMemories(text: string, options?: MemoryQuery) {
    return this.memories.findMemories(text, options);
  }
  touchMemories(ids: number[]) {
    return this.memories.touchMemories(ids);
  }

  // Projects

  upsertProject(name: string, fields?: ProjectFields) {
    return this.projects.upsertProject(name, fields);
  }
  getProjectByName(name: string) {
    return this.projects.getProjectByName(name);
  }
  listProjects() {
    return this.projects.listProjects();
  }
  deleteProject(id: number) {
    return this.projects.deleteProject(id);
  }

  // Tasks

  addTask(title: string, dueAt?: number | null, options?: TaskOptions) {
    return this.tasks.addTask(title, dueAt, options);
  }
  setTaskDone(id: number, done: boolean) {
    return this.tasks.setTaskDone(id, done);
  }
  deleteTask(id: number) {
    return this.tasks.deleteTask(id);
  }
  listTasks(includeDone?: boolean) {
    return this.tasks.listTasks(includeDone);
  }

  // Reminders

  addReminder(text: string, dueAt: number, options?: ReminderOptions) {
    return this.reminders.addReminder(text, dueAt, options);
  }
  listReminders(includeAll?: boolean) {
    return this.reminders.listReminders(includeAll);
  }
  getReminder(id: number) {
    return this.reminders.getReminder(id);
  }
  /** See `ReminderStore.markReminderFired`: with `firedDueAt`, only a row still waiting at that time. */
  markReminderFired(id: number, nextDueAt?: number | null, firedDueAt?: number) {
    return this.reminders.markReminderFired(id, nextDueAt, firedDueAt);
  }
  snoozeReminder(id: number, dueAt: number) {
    return this.reminders.snoozeReminder(id, dueAt);
  }
  setReminderStatus(id: number, status: Reminder["status"]) {
    return this.reminders.setReminderStatus(id, status);
  }
  deleteReminder(id: number) {
    return this.reminders.deleteReminder(id);
  }

  // Snapshots, consent records, action log and search history

  addSnapshot(input: SnapshotInput) {
    return this.snapshots.addSnapshot(input);
  }
  latestSnapshot(source: string) {
    return this.snapshots.latestSnapshot(source);
  }
  clearSnapshots() {
    return this.snapshots.clearSnapshots();
  }
  recordPermission(permission: string, granted: boolean) {
    return this.permissions.recordPermission(permission, granted);
  }
  listPermissions() {
    return this.permissions.listPermissions();
  }
  logAction(tool: string, args: unknown, status: string, detail?: string) {
    return this.permissions.logAction(tool, args, status, detail);
  }
  listActions(limit?: number) {
    return this.permissions.listActions(limit);
  }
  addSearch(query: string, provider: string, resultCount: number) {
    return this.searches.addSearch(query, provider, resultCount);
  }
  listSearches(limit?: number) {
    return this.searches.listSearches(limit);
  }
  clearSearches(days?: number) {
    return this.searches.clearSearches(days);
  }

  // Export and wipe

  exportAll(): Promise<ExportFile> {
    return exportAll(this, this.clock);
  }
  wipeAll(): Promise<void> {
    return wipeAll(this.db);
  }
}
