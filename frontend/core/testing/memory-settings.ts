import { defaultSettings, normalizeSettings, type Settings } from "../settings/settings";
import type { SettingsListener, SettingsSource } from "../settings/settings-store";

/** Settings kept in memory, normalized on every update like the real stores. */
export function memorySettings(initial: Settings = defaultSettings()): SettingsSource {
  let current = normalizeSettings(initial);
  const listeners = new Set<SettingsListener>();
  return {
    get: () => current,
    async update(mutator) {
      const draft = structuredClone(current);
      mutator(draft);
      current = normalizeSettings(draft);
      for (const l of [...listeners]) l(current);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
