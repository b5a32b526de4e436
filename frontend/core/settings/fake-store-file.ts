// A settings store file in memory, for tests of the pages' settings.
import type { StoreFile } from "./settings-store";

/** One store file shared by any number of pages, announcing every write to all of them. */
export function sharedFile(initial?: unknown) {
  const data = new Map<string, unknown>();
  if (initial !== undefined) data.set("settings", structuredClone(initial));
  const handlers = new Set<(key: string, value: unknown) => void>();
  let saves = 0;
  let failSave = false;
  let failSet = false;
  const open = async (): Promise<StoreFile> => ({
    get: async (key) => structuredClone(data.get(key)),
    async set(key, value) {
      if (failSet) throw new Error("The settings could not be written.");
      data.set(key, structuredClone(value));
      for (const handler of handlers) handler(key, structuredClone(value));
    },
    async save() {
      if (failSave) throw new Error("The file settings.json could not be saved.");
      saves++;
    },
    async onChange(key, handler) {
      const h = (k: string, v: unknown) => k === key && handler(v);
      handlers.add(h);
      return () => handlers.delete(h);
    },
  });
  return {
    open,
    data,
    saves: () => saves,
    failNextSaves: (on: boolean) => {
      failSave = on;
    },
    failNextSets: (on: boolean) => {
      failSet = on;
    },
  };
}
