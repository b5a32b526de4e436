import type { DbHandle } from "../host-api";
import { cutText } from "../text";
import {
  toAction,
  toConversation,
  toMemory,
  toMessage,
  toPermission,
  toProject,
  toReminder,
  toSearch,
  toSnapshot,
  toSummary,
  toTask,
  type ActionLogEntry,
  type ContextSnapshot,
  type Conversation,
  type ConversationSummary,
  type ExportFile,
  type MemoryItem,
  type PermissionRecord,
  type Project,
  type Reminder,
  type Row,
  type SearchHistoryEntry,
  type StoredMessage,
  type Task,
} from "./records";
import { searchRanked } from "./full-text";
import { ftsQuery, migrateDatabase, plainWords } from "./schema";

export type Clock = () => number;

const DAY_MS = 86_400_000;
// Sort key of an undated task: after every real due time.
const UNDATED = 9_000_000_000_000_000;
// Ids per IN list: far below every SQLite build's limit on bound values.
const ID_CHUNK = 500;
// Rows read per page when messages are searched without full-text tables.
const SCAN_PAGE = 500;

export interface MemoryOptions {
  category?: string;
  kind?: string;
  sourceType?: string;
  source?: string;
  sourceReference?: string | null;
  conversationId?: number | null;
  title?: string;
  projectId?: number | null;
  expiresAt?: number | null;
  userConfirmed?: boolean;
  sensitivity?: string;
}

export interface MemoryPatch {
  content?: string;
  title?: string;
  category?: string;
  projectId?: number | null;
  userConfirmed?: boolean;
}

export interface ProjectFields {
  goals?: string;
  technologies?: string;
  status?: string;
  nextSteps?: string;
  blockers?: string;
}

export interface SummaryInput {
  conversationId: number;
  summary: string;
  decisions: string[];
  openQuestions: string[];
  followUps: string[];
  messageCount: number;
}

export interface SnapshotInput {
  source: string;
  app?: string;
  category?: string;
  title?: string;
  summary?: string;
  expiresAt: number;
}

const CONVERSATION_SELECT = `SELECT c.id, c.title, c.created_at, c.updated_at,
  (SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id) AS message_count
  FROM conversations c`;

const UNEXPIRED = "(expires_at IS NULL OR expires_at > ?)";

// Statements that may change what a memory listing returns.
const MEMORY_WRITE = /\bmemory_items\b/i;

/** The only code that speaks SQL to the page's database. */
export class MavoRepository {
  /** Whether full-text search works; set by `migrate`. */
  fts = false;
  readonly db: DbHandle;
  private readonly listings: MemoryListings;

  constructor(
    db: DbHandle,
    readonly clock: Clock = Date.now,
  ) {
    this.listings = new MemoryListings();
    // Every write that reaches the memory table, whoever sends it through this
    // handle, drops the cached listings.
    this.db = {
      select: (sql, params) => db.select(sql, params),
      execute: (sql, params) =>
        MEMORY_WRITE.test(sql) ? this.listings.writing(() => db.execute(sql, params)) : db.execute(sql, params),
    };
    this.raw = db;
  }

  private readonly raw: DbHandle;

  /**
   * Keeps memory listings between writes. Only for a page that calls
   * `memoriesChanged` whenever the other window announces changed memories.
   */
  keepMemoryListings(): void {
    this.listings.enabled = true;
  }

  /** Memories changed elsewhere (the other window): the next listing reads the table again. */
  memoriesChanged(): void {
    this.listings.clear();
  }

  async migrate(): Promise<void> {
    this.fts = await migrateDatabase(this.db);
  }

  private async insert(table: string, sql: string, params: unknown[]): Promise<number> {
    const result = await this.db.execute(sql, params);
    const id = Number(result?.lastInsertId);
    if (Number.isFinite(id) && id > 0) return id;
    return this.lastId(table);
  }

  private async lastId(table: string): Promise<number> {
    const rows = await this.db.select<Row>(`SELECT MAX(id) AS id FROM ${table}`);
    return Number(rows[0]?.id ?? 0) || 0;
  }

  // Conversations and messages

  async createConversation(title = ""): Promise<number> {
    const now = this.clock();
    return this.insert("conversations", "INSERT INTO conversations (title, created_at, updated_at) VALUES (?, ?, ?)", [
      cutText(title, 120),
      now,
      now,
    ]);
  }

  async addMessage(
    conversationId: number,
    role: string,
    content: string,
    meta: { provider?: string | null; model?: string | null } = {},
  ): Promise<number> {
    const now = this.clock();
    const id = await this.insert(
      "messages",
      "INSERT INTO messages (conversation_id, role, content, provider, model, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      [conversationId, role, content, meta.provider ?? null, meta.model ?? null, now],
    );
    await this.db.execute("UPDATE conversations SET updated_at = ? WHERE id = ?", [now, conversationId]);
    if (role === "user") {
      await this.db.execute("UPDATE conversations SET title = ? WHERE id = ? AND title = ''", [
        cutText(content.replace(/\s+/g, " "), 60),
        conversationId,
      ]);
    }
    return id;
  }

  async listConversations(limit = 100): Promise<Conversation[]> {
    const rows = await this.db.select<Row>(`${CONVERSATION_SELECT} ORDER BY c.updated_at DESC, c.id DESC LIMIT ?`, [
      limit,
    ]);
    return rows.map(toConversation);
  }

  async conversationsBetween(from: number, to: number): Promise<Conversation[]> {
    const rows = await this.db.select<Row>(
      `${CONVERSATION_SELECT} WHERE EXISTS (SELECT 1 FROM messages m
        WHERE m.conversation_id = c.id AND m.created_at >= ? AND m.created_at < ?)
       ORDER BY c.updated_at ASC, c.id ASC`,
      [from, to],
    );
    return rows.map(toConversation);
  }

  async getMessages(conversationId: number, limit = 500): Promise<StoredMessage[]> {
    const rows = await this.db.select<Row>(
      "SELECT * FROM messages WHERE conversation_id = ? ORDER BY id DESC LIMIT ?",
      [conversationId, limit],
    );
    return rows.map(toMessage).reverse();
  }

  async searchMessages(text: string, limit = 20): Promise<StoredMessage[]> {
    const expression = ftsQuery(text);
    if (expression === "") return [];
    if (this.fts) {
      const rows = await searchRanked(this.db, { index: "message_fts", rows: "messages", expression, limit });
      return rows.map(toMessage);
    }
    return this.scanMessages(plainWords(expression), limit);
  }

  // Without full-text tables: newest first, page by page, lower-cased here as
  // the words were (the engine's lower() folds ASCII letters only).
  private async scanMessages(words: string[], limit: number): Promise<StoredMessage[]> {
    const found: StoredMessage[] = [];
    if (limit === 0) return found;
    let before = Number.MAX_SAFE_INTEGER;
    for (;;) {
      const rows = await this.db.select<Row>("SELECT * FROM messages WHERE id < ? ORDER BY id DESC LIMIT ?", [
        before,
        SCAN_PAGE,
      ]);
      for (const row of rows) {
        const content = String(row.content ?? "").toLowerCase();
        if (!words.some((word) => content.includes(word))) continue;
        found.push(toMessage(row));
        if (found.length === limit) return found;
      }
      if (rows.length < SCAN_PAGE) return found;
      before = Number(rows[rows.length - 1].id);
    }
  }

  async deleteConversation(id: number): Promise<void> {
    await this.db.execute("DELETE FROM conversation_summaries WHERE conversation_id = ?", [id]);
    await this.db.execute("DELETE FROM messages WHERE conversation_id = ?", [id]);
    await this.db.execute("DELETE FROM conversations WHERE id = ?", [id]);
  }

  async clearConversations(): Promise<void> {
    await this.db.execute("DELETE FROM conversation_summaries");
    await this.db.execute("DELETE FROM messages");
    await this.db.execute("DELETE FROM conversations");
  }

  async applyRetention(days: number): Promise<number> {
    await this.purgeExpired();
    if (!(days > 0)) return 0;
    const cutoff = this.clock() - days * DAY_MS;
    const rows = await this.db.select<Row>("SELECT id FROM conversations WHERE updated_at < ?", [cutoff]);
    for (const row of rows) await this.deleteConversation(Number(row.id));
    return rows.length;
  }

  // Summaries

  async saveSummary(input: SummaryInput): Promise<void> {
    await this.db.execute(
      `INSERT INTO conversation_summaries
        (conversation_id, summary, decisions, open_questions, follow_ups, message_count, updated_at)
       VALUES (?, ?, ?, ?, ?, ?, ?)
       ON CONFLICT(conversation_id) DO UPDATE SET summary = excluded.summary, decisions = excluded.decisions,
        open_questions = excluded.open_questions, follow_ups = excluded.follow_ups,
        message_count = excluded.message_count, updated_at = excluded.updated_at`,
      [
        input.conversationId,
        cutText(input.summary, 2000),
        JSON.stringify(input.decisions ?? []),
        JSON.stringify(input.openQuestions ?? []),
        JSON.stringify(input.followUps ?? []),
        input.messageCount,
        this.clock(),
      ],
    );
  }

  async getSummaries(ids: number[]): Promise<Map<number, ConversationSummary>> {
    const found = new Map<number, ConversationSummary>();
    // In slices: one list of every id of a large history would pass the
    // engine's limit on bound values and fail the export.
    for (let start = 0; start < ids.length; start += ID_CHUNK) {
      const slice = ids.slice(start, start + ID_CHUNK);
      const rows = await this.db.select<Row>(
        `SELECT * FROM conversation_summaries WHERE conversation_id IN (${slice.map(() => "?").join(", ")})`,
        slice,
      );
      for (const row of rows) {
        const summary = toSummary(row);
        found.set(summary.conversationId, summary);
      }
    }
    return found;
  }

  async conversationsNeedingSummary(idleMs: number, minMessages = 4, max = 5): Promise<Conversation[]> {
    const rows = await this.db.select<Row>(
      `SELECT * FROM (${CONVERSATION_SELECT} WHERE c.updated_at < ?) AS t
       WHERE NOT EXISTS (SELECT 1 FROM conversation_summaries s
         WHERE s.conversation_id = t.id AND s.message_count >= t.message_count)
       ORDER BY t.updated_at DESC, t.id DESC LIMIT ?`,
      [this.clock() - idleMs, max * 3],
    );
    return rows
      .map(toConversation)
      .filter((c) => c.messageCount >= minMessages)
      .slice(0, max);
  }

  // Memories

  async addMemory(text: string, options: MemoryOptions = {}): Promise<number> {
    const content = cutText(text.trim(), 500);
    if (content === "") throw new Error("Memory is empty");
    const now = this.clock();
    // Only a visible copy counts: refreshing an expired one would report a
    // save while the memory stays hidden and is purged.
    const same = await this.db.select<Row>(
      `SELECT id FROM memory_items WHERE lower(content) = lower(?) AND ${UNEXPIRED} ORDER BY id LIMIT 1`,
      [content, now],
    );
    if (same.length > 0) {
      const id = Number(same[0].id);
      await this.db.execute("UPDATE memory_items SET updated_at = ? WHERE id = ?", [now, id]);
      return id;
    }
    const category = options.category ?? (options.kind === "preference" ? "preference" : "personal");
    const sourceType = options.sourceType ?? (options.source === "mavo" ? "mavo_suggested" : "user_explicit");
    const reference =
      options.sourceReference ??
      (options.conversationId !== undefined && options.conversationId !== null
        ? `conversation:${options.conversationId}`
        : null);
    return this.insert(
      "memory_items",
      `INSERT INTO memory_items (category, title, content, source_type, source_reference, project_id,
        created_at, updated_at, expires_at, user_confirmed, sensitivity)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [
        category,
        cutText(options.title ?? "", 120),
        content,
        sourceType,
        reference,
        options.projectId ?? null,
        now,
        now,
        options.expiresAt ?? null,
        options.userConfirmed === false ? 0 : 1,
        options.sensitivity || "normal",
      ],
    );
  }

  async updateMemory(id: number, patch: MemoryPatch | string): Promise<void> {
    const change: MemoryPatch = typeof patch === "string" ? { content: patch } : patch;
    const now = this.clock();
    if (change.content !== undefined) {
      const content = cutText(change.content.trim(), 500);
      if (content === "") throw new Error("Memory is empty");
      await this.db.execute("UPDATE memory_items SET content = ?, updated_at = ?, user_confirmed = ? WHERE id = ?", [
        content,
        now,
        change.userConfirmed === false ? 0 : 1,
        id,
      ]);
    } else if (change.userConfirmed !== undefined) {
      await this.db.execute("UPDATE memory_items SET user_confirmed = ? WHERE id = ?", [
        change.userConfirmed ? 1 : 0,
        id,
      ]);
    }
    if (change.title !== undefined) {
      await this.db.execute("UPDATE memory_items SET title = ?, updated_at = ? WHERE id = ?", [
        cutText(change.title, 120),
        now,
        id,
      ]);
    }
    if (change.category !== undefined) {
      await this.db.execute("UPDATE memory_items SET category = ?, updated_at = ? WHERE id = ?", [
        change.category,
        now,
        id,
      ]);
    }
    if (change.projectId !== undefined) {
      await this.db.execute("UPDATE memory_items SET project_id = ? WHERE id = ?", [change.projectId, id]);
    }
  }

  async deleteMemory(id: number): Promise<void> {
    await this.db.execute("DELETE FROM memory_items WHERE id = ?", [id]);
  }

  async clearMemories(): Promise<void> {
    await this.db.execute("DELETE FROM memory_items");
  }

  async getMemory(id: number): Promise<MemoryItem | null> {
    const rows = await this.db.select<Row>("SELECT * FROM memory_items WHERE id = ?", [id]);
    return rows.length > 0 ? toMemory(rows[0]) : null;
  }

  async listMemories(options: { category?: string; limit?: number } = {}): Promise<MemoryItem[]> {
    const now = this.clock();
    const key = `${options.limit ?? 1000}:${options.category ?? ""}`;
    const cached = this.listings.get(key, now);
    if (cached) return cached;
    const generation = this.listings.generation;
    const params: unknown[] = [now];
    let where = UNEXPIRED;
    if (options.category) {
      where += " AND category = ?";
      params.push(options.category);
    }
    params.push(options.limit ?? 1000);
    const rows = await this.db.select<Row>(
      `SELECT * FROM memory_items WHERE ${where} ORDER BY updated_at DESC, id DESC LIMIT ?`,
      params,
    );
    const items = rows.map(toMemory);
    this.listings.store(key, items, now, generation);
    return items.slice();
  }

  async searchMemories(text: string, options: { limit?: number; category?: string } = {}): Promise<MemoryItem[]> {
    const limit = options.limit ?? 20;
    const expression = ftsQuery(text);
    if (expression === "") return [];
    if (this.fts) {
      const params: unknown[] = [this.clock()];
      let filter = "(m.expires_at IS NULL OR m.expires_at > ?)";
      if (options.category) {
        filter += " AND m.category = ?";
        params.push(options.category);
      }
      const rows = await searchRanked(this.db, { index: "memory_fts", rows: "memory_items", expression, limit, filter, params });
      return rows.map(toMemory);
    }
    const words = plainWords(expression);
    const scored = (await this.listMemories({ category: options.category, limit: 1000 }))
      .map((item) => {
        const haystack = `${item.title} ${item.content}`.toLowerCase();
        return { ...item, rank: -words.filter((word) => haystack.includes(word)).length };
      })
      .filter((item) => item.rank < 0);
    // Array sort is stable: equal ranks keep the newest-first order.
    return scored.sort((a, b) => a.rank - b.rank).slice(0, limit);
  }

  async touchMemories(ids: number[]): Promise<void> {
    if (ids.length === 0) return;
    const now = this.clock();
    // Cached listings are brought up to date in place instead of read again.
    const touch = this.listings.touching();
    try {
      for (let start = 0; start < ids.length; start += ID_CHUNK) {
        const slice = ids.slice(start, start + ID_CHUNK);
        await this.raw.execute(
          `UPDATE memory_items SET last_accessed_at = ?, access_count = access_count + 1
           WHERE id IN (${slice.map(() => "?").join(", ")})`,
          [now, ...slice],
        );
      }
    } catch (error) {
      this.listings.clear();
      throw error;
    }
    touch.done(new Set(ids), now);
  }

  async purgeExpired(): Promise<void> {
    const now = this.clock();
    await this.db.execute("DELETE FROM memory_items WHERE expires_at IS NOT NULL AND expires_at <= ?", [now]);
    await this.db.execute("DELETE FROM context_snapshots WHERE expires_at <= ?", [now]);
  }

  // Projects

  async upsertProject(name: string, fields: ProjectFields = {}): Promise<number> {
    const clean = cutText(name.trim(), 80);
    if (clean === "") throw new Error("Project name is empty");
    const now = this.clock();
    const existing = await this.getProjectByName(clean);
    if (!existing) {
      return this.insert(
        "projects",
        `INSERT INTO projects (name, goals, technologies, status, next_steps, blockers, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
        [
          clean,
          fields.goals ?? "",
          fields.technologies ?? "",
          fields.status ?? "",
          fields.nextSteps ?? "",
          fields.blockers ?? "",
          now,
          now,
        ],
      );
    }
    await this.db.execute(
      `UPDATE projects SET goals = ?, technologies = ?, status = ?, next_steps = ?, blockers = ?, updated_at = ?
       WHERE id = ?`,
      [
        fields.goals ?? existing.goals,
        fields.technologies ?? existing.technologies,
        fields.status ?? existing.status,
        fields.nextSteps ?? existing.nextSteps,
        fields.blockers ?? existing.blockers,
        now,
        existing.id,
      ],
    );
    return existing.id;
  }

  async getProjectByName(name: string): Promise<Project | null> {
    const rows = await this.db.select<Row>("SELECT * FROM projects WHERE name = ? COLLATE NOCASE LIMIT 1", [
      name.trim(),
    ]);
    return rows.length > 0 ? toProject(rows[0]) : null;
  }

  async listProjects(): Promise<Project[]> {
    const rows = await this.db.select<Row>("SELECT * FROM projects ORDER BY updated_at DESC, id DESC");
    return rows.map(toProject);
  }

  async deleteProject(id: number): Promise<void> {
    await this.db.execute("UPDATE memory_items SET project_id = NULL WHERE project_id = ?", [id]);
    await this.db.execute("DELETE FROM projects WHERE id = ?", [id]);
  }

  // Tasks

  async addTask(
    title: string,
    dueAt: number | null = null,
    options: { priority?: string | null; projectId?: number | null } = {},
  ): Promise<number> {
    return this.insert(
      "tasks",
      "INSERT INTO tasks (title, done, due_at, created_at, priority, project_id) VALUES (?, 0, ?, ?, ?, ?)",
      [cutText(title.trim(), 200), dueAt ?? null, this.clock(), options.priority ?? null, options.projectId ?? null],
    );
  }

  async setTaskDone(id: number, done: boolean): Promise<void> {
    await this.db.execute("UPDATE tasks SET done = ? WHERE id = ?", [done ? 1 : 0, id]);
  }

  async deleteTask(id: number): Promise<void> {
    await this.db.execute("DELETE FROM tasks WHERE id = ?", [id]);
  }

  async listTasks(includeDone = true): Promise<Task[]> {
    const rows = await this.db.select<Row>(
      `SELECT * FROM tasks ${includeDone ? "" : "WHERE done = 0"}
       ORDER BY done ASC, COALESCE(due_at, ${UNDATED}) ASC, id ASC`,
    );
    return rows.map(toTask);
  }

  // Reminders

  async addReminder(
    text: string,
    dueAt: number,
    options: { recurrence?: string | null; triggerApp?: string | null; projectId?: number | null } = {},
  ): Promise<number> {
    const id = await this.insert(
      "reminders",
      `INSERT INTO reminders (text, due_at, fired, created_at, status, recurrence, trigger_app, project_id)
       VALUES (?, ?, 0, ?, 'pending', ?, ?, ?)`,
      [
        cutText(text.trim(), 200),
        dueAt,
        this.clock(),
        options.recurrence ?? null,
        options.triggerApp ?? null,
        options.projectId ?? null,
      ],
    );
    if (!(await this.getReminder(id))) throw new Error("Reminder could not be saved");
    return id;
  }

  async listReminders(includeAll = false): Promise<Reminder[]> {
    const rows = await this.db.select<Row>(
      `SELECT * FROM reminders ${includeAll ? "" : "WHERE status IN ('pending', 'snoozed')"}
       ORDER BY CASE WHEN trigger_app IS NULL THEN 0 ELSE 1 END, due_at ASC, id ASC`,
    );
    return rows.map(toReminder);
  }

  async getReminder(id: number): Promise<Reminder | null> {
    const rows = await this.db.select<Row>("SELECT * FROM reminders WHERE id = ?", [id]);
    return rows.length > 0 ? toReminder(rows[0]) : null;
  }

  /**
   * Marks a reminder fired, moving a recurring one to its next time. With
   * `firedDueAt`, only a row that still waits at that due time is marked: a
   * snooze, an answer or an edit made while it was being shown stands.
   */
  async markReminderFired(id: number, nextDueAt: number | null = null, firedDueAt?: number): Promise<void> {
    const now = this.clock();
    const guard = firedDueAt === undefined ? "" : " AND due_at = ? AND status IN ('pending', 'snoozed')";
    const seen = firedDueAt === undefined ? [] : [firedDueAt];
    if (nextDueAt !== null && nextDueAt !== undefined) {
      await this.db.execute(
        `UPDATE reminders SET status = 'pending', due_at = ?, last_fired_at = ?, fired = 0 WHERE id = ?${guard}`,
        [nextDueAt, now, id, ...seen],
      );
    } else {
      await this.db.execute(`UPDATE reminders SET status = 'fired', last_fired_at = ?, fired = 1 WHERE id = ?${guard}`, [
        now,
        id,
        ...seen,
      ]);
    }
  }

  async snoozeReminder(id: number, dueAt: number): Promise<void> {
    await this.db.execute("UPDATE reminders SET status = 'snoozed', due_at = ?, fired = 0 WHERE id = ?", [dueAt, id]);
  }

  async setReminderStatus(id: number, status: Reminder["status"]): Promise<void> {
    const fired = status === "pending" || status === "snoozed" ? 0 : 1;
    await this.db.execute("UPDATE reminders SET status = ?, fired = ? WHERE id = ?", [status, fired, id]);
  }

  async deleteReminder(id: number): Promise<void> {
    await this.db.execute("DELETE FROM reminders WHERE id = ?", [id]);
  }

  // Snapshots, consent records, action log and search history

  async addSnapshot(input: SnapshotInput): Promise<number> {
    return this.insert(
      "context_snapshots",
      `INSERT INTO context_snapshots (source, app, category, title, summary, created_at, expires_at)
       VALUES (?, ?, ?, ?, ?, ?, ?)`,
      [
        input.source,
        cutText(input.app ?? "", 120),
        input.category ?? "",
        cutText(input.title ?? "", 200),
        cutText(input.summary ?? "", 1000),
        this.clock(),
        input.expiresAt,
      ],
    );
  }

  async latestSnapshot(source: string): Promise<ContextSnapshot | null> {
    const rows = await this.db.select<Row>(
      "SELECT * FROM context_snapshots WHERE source = ? AND expires_at > ? ORDER BY id DESC LIMIT 1",
      [source, this.clock()],
    );
    return rows.length > 0 ? toSnapshot(rows[0]) : null;
  }

  async clearSnapshots(): Promise<void> {
    await this.db.execute("DELETE FROM context_snapshots");
  }

  async recordPermission(permission: string, granted: boolean): Promise<void> {
    await this.db.execute(
      `INSERT INTO user_permissions (permission, granted, changed_at) VALUES (?, ?, ?)
       ON CONFLICT(permission) DO UPDATE SET granted = excluded.granted, changed_at = excluded.changed_at`,
      [permission, granted ? 1 : 0, this.clock()],
    );
  }

  async listPermissions(): Promise<PermissionRecord[]> {
    const rows = await this.db.select<Row>("SELECT * FROM user_permissions ORDER BY permission");
    return rows.map(toPermission);
  }

  async logAction(tool: string, args: unknown, status: string, detail = ""): Promise<void> {
    const json = JSON.stringify(args ?? {}) ?? "{}";
    await this.db.execute("INSERT INTO action_log (tool, args, status, detail, created_at) VALUES (?, ?, ?, ?, ?)", [
      cutText(tool, 64),
      cutText(json, 2000),
      status,
      cutText(detail, 500),
      this.clock(),
    ]);
  }

  async listActions(limit = 200): Promise<ActionLogEntry[]> {
    const rows = await this.db.select<Row>("SELECT * FROM action_log ORDER BY id DESC LIMIT ?", [limit]);
    return rows.map(toAction);
  }

  async addSearch(query: string, provider: string, resultCount: number): Promise<void> {
    await this.db.execute("INSERT INTO search_history (query, provider, result_count, created_at) VALUES (?, ?, ?, ?)", [
      cutText(query, 300),
      cutText(provider, 20),
      resultCount,
      this.clock(),
    ]);
  }

  async listSearches(limit = 50): Promise<SearchHistoryEntry[]> {
    const rows = await this.db.select<Row>("SELECT * FROM search_history ORDER BY created_at DESC, id DESC LIMIT ?", [
      limit,
    ]);
    return rows.map(toSearch);
  }

  async clearSearches(days = 0): Promise<void> {
    if (!(days > 0)) {
      await this.db.execute("DELETE FROM search_history");
      return;
    }
    await this.db.execute("DELETE FROM search_history WHERE created_at < ?", [this.clock() - days * DAY_MS]);
  }

  // Export and wipe

  async exportAll(): Promise<ExportFile> {
    const conversations = await this.listConversations(100_000);
    const summaries = await this.getSummaries(conversations.map((c) => c.id));
    const exported = [];
    for (const conversation of conversations) {
      exported.push({
        ...conversation,
        summary: summaries.get(conversation.id) ?? null,
        messages: await this.getMessages(conversation.id, 100_000),
      });
    }
    const exportedAt = new Date(this.clock()).toISOString();
    const memories = await this.listMemories({ limit: 100_000 });
    const projects = await this.listProjects();
    const tasks = await this.listTasks(true);
    const reminders = await this.listReminders(true);
    const actions = await this.listActions(100_000);
    const permissions = await this.listPermissions();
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

  async wipeAll(): Promise<void> {
    for (const table of WIPED_TABLES) await this.db.execute(`DELETE FROM ${table}`);
  }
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

interface Listing {
  items: MemoryItem[];
  readAt: number;
  // The first expiry among the listed rows: from then on the listing would differ.
  validUntil: number;
}

// Listings per (limit, category), kept until a write reaches the memory table.
// A read stores its rows only when no write began or ended while it ran.
class MemoryListings {
  enabled = false;
  generation = 0;
  private readonly entries = new Map<string, Listing>();

  get(key: string, now: number): MemoryItem[] | null {
    const listing = this.entries.get(key);
    if (!listing) return null;
    if (now < listing.readAt || now >= listing.validUntil) {
      this.entries.delete(key);
      return null;
    }
    return listing.items.slice();
  }

  store(key: string, items: MemoryItem[], now: number, generation: number): void {
    if (!this.enabled || generation !== this.generation) return;
    let validUntil = Infinity;
    for (const item of items) if (item.expiresAt !== null) validUntil = Math.min(validUntil, item.expiresAt);
    if (this.entries.size >= 4) this.entries.clear();
    this.entries.set(key, { items, readAt: now, validUntil });
  }

  clear(): void {
    this.generation++;
    this.entries.clear();
  }

  async writing<T>(write: () => Promise<T>): Promise<T> {
    this.clear();
    try {
      return await write();
    } finally {
      this.clear();
    }
  }

  /** Starts a touch; `done` updates the listings when nothing else changed meanwhile. */
  touching(): { done(ids: Set<number>, now: number): void } {
    const generation = ++this.generation;
    // Only listings read before the touch are patched; one read meanwhile may
    // already hold some or all of its changes.
    const before = new Set(this.entries.values());
    return {
      done: (ids, now) => {
        if (generation !== this.generation) return this.clear();
        this.generation++;
        for (const [key, listing] of this.entries) {
          if (!before.has(listing)) {
            this.entries.delete(key);
            continue;
          }
          listing.items = listing.items.map((item) =>
            ids.has(item.id) ? { ...item, lastAccessedAt: now, accessCount: item.accessCount + 1 } : item,
          );
        }
      },
    };
  }
}
