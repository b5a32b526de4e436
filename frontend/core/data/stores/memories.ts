// Memories: saving, patching, listing (kept between writes when asked) and searching.
import type { DbHandle } from "../../host/host-api";
import { cutText } from "../../text";
import { searchRanked } from "../full-text";
import { toMemory, type MemoryItem, type Row } from "../records";
import { containsPattern, saidExpression, saidQuery, wordsSaid } from "../said-search";
import { ftsQuery, plainWords } from "../schema";
import type { MemoryListings } from "./memory-listings";
import { ID_CHUNK, TableStore, type StoreContext } from "./shared";

const UNEXPIRED = "(expires_at IS NULL OR expires_at > ?)";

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

/** Which memories a listing or search returns: of a category when given, at most limit. */
export interface MemoryQuery {
  category?: string;
  limit?: number;
  /** Listings only: skips that many, for a list shown a page at a time. */
  offset?: number;
}

export class MemoryStore extends TableStore {
  constructor(
    context: StoreContext,
    private readonly listings: MemoryListings,
    // The handle beneath the watched one: a touch patches the listings itself.
    private readonly raw: DbHandle,
  ) {
    super(context);
  }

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

  async listMemories(options: MemoryQuery = {}): Promise<MemoryItem[]> {
    const now = this.clock();
    const offset = Math.max(0, options.offset ?? 0);
    const key = `${options.limit ?? 1000}:${offset}:${options.category ?? ""}`;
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
    if (offset > 0) params.push(offset);
    const rows = await this.db.select<Row>(
      `SELECT * FROM memory_items WHERE ${where} ORDER BY updated_at DESC, id DESC LIMIT ?${offset > 0 ? " OFFSET ?" : ""}`,
      params,
    );
    const items = rows.map(toMemory);
    this.listings.store(key, items, now, generation);
    return items.slice();
  }

  /** How many unexpired memories there are, of the category when given. */
  async countMemories(options: { category?: string } = {}): Promise<number> {
    const params: unknown[] = [this.clock()];
    let where = UNEXPIRED;
    if (options.category) {
      where += " AND category = ?";
      params.push(options.category);
    }
    const rows = await this.db.select<Row>(`SELECT COUNT(*) AS n FROM memory_items WHERE ${where}`, params);
    return Number(rows[0]?.n ?? 0);
  }

  async searchMemories(text: string, options: MemoryQuery = {}): Promise<MemoryItem[]> {
    const limit = options.limit ?? 20;
    const expression = ftsQuery(text);
    if (expression === "") return [];
    if (this.context.fts) {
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

  /**
   * Memories holding what the user typed into a search: short words whole,
   * words of scripts without spaces as substrings, the rest by their
   * beginnings; the index's best matches first, then those only a substring
   * match finds, newest change first. The prompt's recall keeps
   * `searchMemories`, where a question's short words ("is", "my") are noise.
   */
  async findMemories(text: string, options: MemoryQuery = {}): Promise<MemoryItem[]> {
    const limit = options.limit ?? 20;
    const query = saidQuery(text);
    if (limit <= 0 || query.prefixes.length + query.whole.length + query.inside.length === 0) return [];
    if (!this.context.fts) {
      const scored = (await this.listMemories({ category: options.category, limit: 1000 }))
        .map((item) => ({ ...item, rank: -wordsSaid(`${item.title} ${item.content}`, query) }))
        .filter((item) => item.rank < 0);
      // Array sort is stable: equal ranks keep the newest-first order.
      return scored.sort((a, b) => a.rank - b.rank).slice(0, limit);
    }
    const params: unknown[] = [this.clock()];
    let filter = "(m.expires_at IS NULL OR m.expires_at > ?)";
    if (options.category) {
      filter += " AND m.category = ?";
      params.push(options.category);
    }
    const expression = saidExpression(query);
    const found =
      expression === ""
        ? []
        : (await searchRanked(this.db, { index: "memory_fts", rows: "memory_items", expression, limit, filter, params })).map(toMemory);
    if (query.inside.length === 0 || found.length === limit) return found;
    const holds = query.inside.map(() => "m.title LIKE ? ESCAPE '\\' OR m.content LIKE ? ESCAPE '\\'").join(" OR ");
    // `limit` rows hold enough new ones: at most `found.length` of them were found above.
    const rows = await this.db.select<Row>(
      `SELECT 0 AS rank, m.* FROM memory_items m WHERE ${filter} AND (${holds}) ORDER BY m.updated_at DESC, m.id DESC LIMIT ?`,
      [...params, ...query.inside.flatMap((word) => [containsPattern(word), containsPattern(word)]), limit],
    );
    const seen = new Set(found.map((item) => item.id));
    return [...found, ...rows.map(toMemory).filter((item) => !seen.has(item.id))].slice(0, limit);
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

  /** Deletes the memories whose expiry is set and not later than `now`. */
  async deleteExpired(now: number): Promise<void> {
    await this.db.execute("DELETE FROM memory_items WHERE expires_at IS NOT NULL AND expires_at <= ?", [now]);
  }
}
