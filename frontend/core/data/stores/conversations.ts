// Conversations, their messages and their summaries.
import { cutText } from "../../text";
import { searchRanked } from "../full-text";
import {
  toConversation,
  toMessage,
  toSummary,
  type Conversation,
  type ConversationSummary,
  type Row,
  type StoredMessage,
} from "../records";
import { containsPattern, saidExpression, saidIn, saidQuery, titleHolds, type SaidQuery } from "../said-search";
import { ftsQuery, plainWords } from "../schema";
import { DAY_MS, ID_CHUNK, TableStore } from "./shared";

// Rows read per page when messages are searched without full-text tables.
const SCAN_PAGE = 500;
// Messages looked at when conversations are searched by their text.
const MESSAGE_HITS = 1000;

const CONVERSATION_SELECT = `SELECT c.id, c.title, c.created_at, c.updated_at,
  (SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id) AS message_count
  FROM conversations c`;

export interface MessageMeta {
  provider?: string | null;
  model?: string | null;
}

/** A summary as it is saved; the store stamps its time. */
export type SummaryInput = Omit<ConversationSummary, "updatedAt">;

export class ConversationStore extends TableStore {
  async createConversation(title = ""): Promise<number> {
    const now = this.clock();
    return this.insert("conversations", "INSERT INTO conversations (title, created_at, updated_at) VALUES (?, ?, ?)", [
      cutText(title, 120),
      now,
      now,
    ]);
  }

  async addMessage(conversationId: number, role: string, content: string, meta: MessageMeta = {}): Promise<number> {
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

  /** Newest change first; `offset` skips that many, for a list shown a page at a time. */
  async listConversations(limit = 100, offset = 0): Promise<Conversation[]> {
    // The first page keeps the plain statement every other caller sends.
    const skip = Math.max(0, offset);
    const rows = await this.db.select<Row>(
      `${CONVERSATION_SELECT} ORDER BY c.updated_at DESC, c.id DESC LIMIT ?${skip > 0 ? " OFFSET ?" : ""}`,
      skip > 0 ? [limit, skip] : [limit],
    );
    return rows.map(toConversation);
  }

  async countConversations(): Promise<number> {
    const rows = await this.db.select<Row>("SELECT COUNT(*) AS n FROM conversations");
    return Number(rows[0]?.n ?? 0);
  }

  /** How many messages of that conversation are stored. */
  async countMessages(conversationId: number): Promise<number> {
    const rows = await this.db.select<Row>("SELECT COUNT(*) AS n FROM messages WHERE conversation_id = ?", [
      conversationId,
    ]);
    return Number(rows[0]?.n ?? 0);
  }

  /**
   * Conversations with a title word that begins with the text, newest change
   * first, then those in which one of its words was said (best matches
   * first), at most `limit`.
   */
  async searchConversations(text: string, limit = 200): Promise<Conversation[]> {
    const wanted = text.trim().replace(/\s+/g, " ");
    if (wanted === "" || limit <= 0) return [];
    const ids: number[] = [];
    const seen = new Set<number>();
    const take = (id: number) => {
      if (ids.length === limit || seen.has(id)) return;
      seen.add(id);
      ids.push(id);
    };
    // LIKE narrows the titles where it can (it ignores the letter case of
    // ASCII only); the word's start is checked here, so "ai" finds "AI news",
    // not "Thai food".
    const narrow = /^[\x00-\x7f]*$/.test(wanted);
    const titled = await this.db.select<Row>(
      `SELECT id, title FROM conversations ${narrow ? "WHERE title LIKE ? ESCAPE '\\' " : ""}ORDER BY updated_at DESC, id DESC`,
      narrow ? [containsPattern(wanted)] : [],
    );
    for (const row of titled) if (titleHolds(String(row.title ?? ""), wanted)) take(Number(row.id));
    if (ids.length < limit) {
      for (const id of await this.conversationsSaying(saidQuery(wanted), MESSAGE_HITS)) take(id);
    }
    return this.conversationsById(ids);
  }

  /** The conversations of those ids, in that order. */
  private async conversationsById(ids: readonly number[]): Promise<Conversation[]> {
    const byId = new Map<number, Conversation>();
    for (let start = 0; start < ids.length; start += ID_CHUNK) {
      const slice = ids.slice(start, start + ID_CHUNK);
      const rows = await this.db.select<Row>(
        `${CONVERSATION_SELECT} WHERE c.id IN (${slice.map(() => "?").join(", ")})`,
        slice,
      );
      for (const row of rows) byId.set(Number(row.id), toConversation(row));
    }
    return ids.flatMap((id) => byId.get(id) ?? []);
  }

  /**
   * The conversations of up to `limit` messages that hold one of the words:
   * the index's best matches first, then the messages only a substring match
   * finds, newest first.
   */
  private async conversationsSaying(query: SaidQuery, limit: number): Promise<number[]> {
    if (!this.context.fts) {
      return (await this.scanMessages((content) => saidIn(content, query), limit)).map((m) => m.conversationId);
    }
    const ids: number[] = [];
    const expression = saidExpression(query);
    if (expression !== "") {
      const rows = await searchRanked(this.db, { index: "message_fts", rows: "messages", expression, limit });
      ids.push(...rows.map((row) => Number(row.conversation_id)));
    }
    if (query.inside.length > 0 && ids.length < limit) {
      const rows = await this.db.select<Row>(
        `SELECT conversation_id FROM messages WHERE ${query.inside.map(() => "content LIKE ? ESCAPE '\\'").join(" OR ")}
         ORDER BY id DESC LIMIT ?`,
        [...query.inside.map(containsPattern), limit - ids.length],
      );
      ids.push(...rows.map((row) => Number(row.conversation_id)));
    }
    return ids;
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

  /** The last `limit` messages stored before the message `beforeId`, oldest first: the page above it. */
  async getMessagesBefore(conversationId: number, beforeId: number, limit: number): Promise<StoredMessage[]> {
    const rows = await this.db.select<Row>(
      "SELECT * FROM messages WHERE conversation_id = ? AND id < ? ORDER BY id DESC LIMIT ?",
      [conversationId, beforeId, limit],
    );
    return rows.map(toMessage).reverse();
  }

  async searchMessages(text: string, limit = 20): Promise<StoredMessage[]> {
    const expression = ftsQuery(text);
    if (expression === "") return [];
    if (this.context.fts) {
      const rows = await searchRanked(this.db, { index: "message_fts", rows: "messages", expression, limit });
      return rows.map(toMessage);
    }
    const words = plainWords(expression);
    return this.scanMessages((content) => {
      const lower = content.toLowerCase();
      return words.some((word) => lower.includes(word));
    }, limit);
  }

  // Without full-text tables: newest first, page by page, matched here (the
  // engine's lower() folds ASCII letters only).
  private async scanMessages(matches: (content: string) => boolean, limit: number): Promise<StoredMessage[]> {
    const found: StoredMessage[] = [];
    if (limit === 0) return found;
    let before = Number.MAX_SAFE_INTEGER;
    for (;;) {
      const rows = await this.db.select<Row>("SELECT * FROM messages WHERE id < ? ORDER BY id DESC LIMIT ?", [
        before,
        SCAN_PAGE,
      ]);
      for (const row of rows) {
        if (!matches(String(row.content ?? ""))) continue;
        found.push(toMessage(row));
        if (found.length === limit) return found;
      }
      if (rows.length < SCAN_PAGE) return found;
      before = Number(rows[rows.length - 1].id);
    }
  }

  /** Deletes one message; its conversation stays. */
  async deleteMessage(id: number): Promise<void> {
    await this.db.execute("DELETE FROM messages WHERE id = ?", [id]);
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

  /** Deletes the conversations unchanged for more than `days` days (none for 0 or less); returns how many. */
  async deleteOlderThan(days: number): Promise<number> {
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
}
