// A settings store file in memory, for tests of the pages' settings.
import type { StoreFile } from "./settings-store";

/** What the host says of a save into a folder on a read-only file system. */
export const READ_ONLY_SAVE =
  "The file settings.json could not be saved because the folder /home/sam/.local/share/app.mavo.companion is on a read-only file system. Make it writable, then try again.";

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
      if (failSave) throw new Error(READ_ONLY_SAVE);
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
