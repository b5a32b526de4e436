// The recall bench's store, for the bench and for the test that checks the
// optimized recall against the plain form: texts from a fixed pseudo-random
// sequence over a made-up vocabulary with a Zipf-like spread, so every run
// stores the same rows.
import type { NativeDatabase } from "./test-db";

const SYLLABLES = ["ka", "lo", "mi", "ten", "ra", "vo", "shi", "dor", "el", "pan", "qu", "ist", "ber", "na", "zu", "gro"];
const CATEGORIES = ["personal", "preference", "project", "conversation", "task"];
const DAY_MS = 86_400_000;

export interface SeededStore {
  /** Questions drawn from the same sequence after the rows. */
  questions(count: number): string[];
}

/**
 * Writes `memories` memories and `messages` messages (20 a conversation)
 * straight to the engine in one transaction; the triggers index them as the
 * app's writes would.
 */
export function fillSeededStore(raw: NativeDatabase, memories: number, messages: number, now: number): SeededStore {
  let seed = 20250611;
  // In 32-bit integers: the product in doubles loses its low bits and the
  // sequence then repeats within a few hundred steps.
  const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff) / 2147483648;
  const vocabulary = Array.from({ length: 6000 }, () => {
    let word = "";
    const parts = 2 + Math.floor(random() * 3);
    for (let i = 0; i < parts; i++) word += SYLLABLES[Math.floor(random() * SYLLABLES.length)];
    return word;
  });
  // Low indexes far more often, as in real text.
  const word = () => vocabulary[Math.floor(vocabulary.length * random() ** 3)];
  const sentence = (min: number, max: number) => {
    const count = min + Math.floor(random() * (max - min + 1));
    return Array.from({ length: count }, word).join(" ");
  };
  raw.exec("BEGIN");
  const addMemory = raw.prepare(
    "INSERT INTO memory_items (category, title, content, source_type, created_at, updated_at) VALUES (?, ?, ?, 'user_explicit', ?, ?)",
  );
  const addConversation = raw.prepare("INSERT INTO conversations (title, created_at, updated_at) VALUES ('', ?, ?)");
  const addMessage = raw.prepare("INSERT INTO messages (conversation_id, role, content, created_at) VALUES (?, ?, ?, ?)");
  let conversation = 0;
  for (let i = 0; i < Math.max(memories, messages); i++) {
    const at = now - Math.floor(random() * 365 * DAY_MS);
    if (i < memories) addMemory.run(CATEGORIES[i % 5], i % 4 === 0 ? sentence(1, 3) : "", sentence(6, 30), at, at);
    if (i >= messages) continue;
    if (i % 20 === 0) conversation = Number(addConversation.run(at, at).lastInsertRowid);
    addMessage.run(conversation, i % 2 ? "assistant" : "user", sentence(5, 60), at);
  }
  raw.exec("COMMIT");
  return { questions: (count) => Array.from({ length: count }, () => `what about ${sentence(2, 8)}?`) };
}
