// A migrated repository on an in-memory FTS5 database, with a clock the test moves.
import { manualClock } from "../data/fixtures";
import { MavoRepository } from "../data/repository";
import { openFtsDb } from "../data/test-db";

export async function testRepo(start = Date.UTC(2025, 5, 2, 9, 0, 0)) {
  const clock = manualClock(start);
  const repo = new MavoRepository(openFtsDb(), clock.now);
  await repo.migrate();
  return { repo, clock };
}
