// Memory listings kept between writes, and the handle that drops them.
import type { DbHandle } from "../../host/host-api";
import type { MemoryItem } from "../records";

// Statements that may change what a memory listing returns.
const MEMORY_WRITE = /\bmemory_items\b/i;

/**
 * The handle the stores write through: every write that reaches the memory
 * table, whoever sends it, drops the kept listings.
 */
export function watchMemoryWrites(db: DbHandle, listings: MemoryListings): DbHandle {
  return {
    select: (sql, params) => db.select(sql, params),
    execute: (sql, params) =>
      MEMORY_WRITE.test(sql) ? listings.writing(() => db.execute(sql, params)) : db.execute(sql, params),
  };
}

interface Listing {
  items: MemoryItem[];
  readAt: number;
  // The first expiry among the listed rows: from then on the listing would differ.
  validUntil: number;
}

// Listings per (limit, category), kept until a write reaches the memory table.
// A read stores its rows only when no write began or ended while it ran.
export class MemoryListings {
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
