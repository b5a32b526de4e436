import { EVENTS, type DataKey } from "../events";
import type { HostApi } from "../host/host-api";

/** Every kind of stored data a view refreshes on; a wipe announces all five. */
export const DATA_CHANGED_KEYS: readonly DataKey[] = ["conversations", "memories", "tasks", "reminders", "actions"];

/** Tells both windows that stored data of that kind changed. */
export function announceDataChanged(events: HostApi["events"], key: DataKey): Promise<void> {
  return events.emit(EVENTS.dataChanged, key);
}

/**
 * Lets the repository keep its memory listings, dropping them whenever either
 * window announces changed memories.
 */
export async function followMemoryChanges(
  events: HostApi["events"],
  repository: { keepMemoryListings(): void; memoriesChanged(): void },
): Promise<() => void> {
  const unlisten = await events.listen<string>(EVENTS.dataChanged, (key) => {
    if (key === "memories") repository.memoriesChanged();
  });
  repository.keepMemoryListings();
  return unlisten;
}
