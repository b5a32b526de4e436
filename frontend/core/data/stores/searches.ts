// Search history.
import { cutText } from "../../text";
import { toSearch, type Row, type SearchHistoryEntry } from "../records";
import { DAY_MS, TableStore } from "./shared";

export class SearchStore extends TableStore {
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
}
