// The last connection result the panel saw for each model provider, so that a
// chip naming the active provider never stays green while a check or a turn
// just found it unreachable. Kept per host object: one record for the page.
import { useCallback, useSyncExternalStore } from "react";
import { useHost, type HostApi, type ModelInfo } from "../core";

interface ConnectionRecord {
  results: Map<string, boolean>;
  /** The models the provider said it has, from the last listing. */
  models: Map<string, readonly ModelInfo[]>;
  listeners: Set<() => void>;
}

const records = new WeakMap<HostApi, ConnectionRecord>();

function recordOf(host: HostApi): ConnectionRecord {
  let record = records.get(host);
  if (!record) {
    record = { results: new Map(), models: new Map(), listeners: new Set() };
    records.set(host, record);
  }
  return record;
}

/** Notes whether `provider` answered the last time the panel tried it. */
export function recordConnection(host: HostApi, provider: string, ok: boolean): void {
  const record = recordOf(host);
  if (record.results.get(provider) === ok) return;
  record.results.set(provider, ok);
  for (const listener of record.listeners) listener();
}

/** Notes the models `provider` listed, so that a chip naming a model it lacks does not stay green. */
export function recordModels(host: HostApi, provider: string, models: readonly ModelInfo[]): void {
  const record = recordOf(host);
  record.models.set(provider, models);
  for (const listener of record.listeners) listener();
}

function useRecord<T>(read: (record: ConnectionRecord) => T): T {
  const host = useHost();
  const subscribe = useCallback(
    (listener: () => void) => {
      const { listeners } = recordOf(host);
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    [host],
  );
  return useSyncExternalStore(subscribe, () => read(recordOf(host)));
}

/** True or false from the last result for `provider`; undefined before any. */
export function useLastConnection(provider: string): boolean | undefined {
  return useRecord((record) => record.results.get(provider));
}

/** The models `provider` listed last; undefined before any listing. */
export function useListedModels(provider: string): readonly ModelInfo[] | undefined {
  return useRecord((record) => record.models.get(provider));
}
