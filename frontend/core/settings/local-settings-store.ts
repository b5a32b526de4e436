import { callEach } from "../listeners";
import { defaultSettings, normalizeSettings, type Settings } from "./settings";
import type { SettingsListener, SettingsMutator, SettingsSource } from "./settings-store";

export const LOCAL_SETTINGS_KEY = "mavo.settings";

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The parsed stored value, or undefined when nothing usable is stored. */
function parse(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return value === null ? undefined : value;
  } catch {
    return undefined;
  }
}

/** Preview settings in local storage; the storage event carries other tabs' changes. */
export class LocalSettingsStore implements SettingsSource {
  current: Settings;
  readonly listeners = new Set<SettingsListener>();

  constructor(target: Pick<Window, "addEventListener"> = window) {
    const stored = parse(storage()?.getItem(LOCAL_SETTINGS_KEY) ?? null);
    this.current = stored === undefined ? defaultSettings() : normalizeSettings(stored);
    target.addEventListener("storage", (event: StorageEvent) => {
      if (event.key !== LOCAL_SETTINGS_KEY) return;
      const value = parse(event.newValue);
      if (value === undefined) return;
      this.current = normalizeSettings(value);
      this.notify();
    });
  }

  get(): Settings {
    return this.current;
  }

  update(mutator: SettingsMutator): Promise<void> {
    try {
      // Start from what storage holds now, so another tab's write is not undone.
      const stored = parse(storage()?.getItem(LOCAL_SETTINGS_KEY) ?? null);
      const draft = structuredClone(stored === undefined ? this.current : normalizeSettings(stored));
      mutator(draft);
      this.current = normalizeSettings(draft);
    } catch (error) {
      return Promise.reject(error);
    }
    try {
      storage()?.setItem(LOCAL_SETTINGS_KEY, JSON.stringify(this.current));
    } catch {
      // Full or unavailable storage: the change still holds for this page.
    }
    this.notify();
    return Promise.resolve();
  }

  subscribe(listener: SettingsListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private notify(): void {
    callEach(this.listeners, this.current, "settings");
  }
}
