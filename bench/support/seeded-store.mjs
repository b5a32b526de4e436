// A seeded store on disk for the benches that run the real app over one.

/**
 * Writes a store to file at the current schema, through the front end's
 * modules (vite from frontendModules()): `memories` memories and `messages`
 * messages, 20 a conversation.
 */
export async function writeSeededStore(vite, file, { memories, messages, now }) {
  const { MavoRepository } = await vite.ssrLoadModule("/core/data/index.ts");
  const { openFtsDb } = await vite.ssrLoadModule("/core/data/test-db.ts");
  const { fillSeededStore } = await vite.ssrLoadModule("/core/data/seeded-store.ts");
  const db = openFtsDb(file);
  try {
    await new MavoRepository(db, () => now).migrate();
    fillSeededStore(db.raw, memories, messages, now);
  } finally {
    db.close();
  }
}
