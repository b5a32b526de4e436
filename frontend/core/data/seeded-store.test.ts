// @vitest-environment node
// The recall bench's store only measures anything when its rows differ the way
// real memories do: a generator that repeats makes every question match most rows.
import { describe, expect, it } from "vitest";
import { MavoRepository } from "./repository";
import { fillSeededStore } from "./seeded-store";
import { openFtsDb } from "./test-db";

describe("the seeded store", () => {
  it("holds distinct texts, and a question matches a minority of them", async () => {
    const db = openFtsDb();
    await new MavoRepository(db, () => 0).migrate();
    const store = fillSeededStore(db.raw, 2000, 0, Date.UTC(2025, 5, 11));
    const count = (sql: string) => Number((db.raw.prepare(sql).all()[0] as { n: number }).n);
    expect(count("SELECT COUNT(DISTINCT content) AS n FROM memory_items")).toBeGreaterThan(1990);
    const [question] = store.questions(1);
    const words = question.split(/\W+/).filter((word) => word.length > 2 && word !== "what" && word !== "about");
    const matched = db.raw
      .prepare("SELECT COUNT(*) AS n FROM memory_fts WHERE memory_fts MATCH ?")
      .all(words.map((word) => `"${word}"`).join(" OR ")) as { n: number }[];
    expect(matched[0].n).toBeLessThan(1000);
    db.close();
  });
});
