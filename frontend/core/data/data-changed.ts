import { EVENTS, type DataKey } from "../events";
import type { HostApi } from "../host-api";

/** Every kind of stored data a view refreshes on; a wipe announces all five. */
export const DATA_CHANGED_KEYS: readonly DataKey[] = ["conversations", "memories", "tasks", "reminders", "actions"];

/** Tells both windows that stored data of that kind changed. */
export function announceDataChanged(events: HostApi["events"], key: DataKey): Promise<void> {
  return events.emit(EVENTS.dataChanged, key);
}
