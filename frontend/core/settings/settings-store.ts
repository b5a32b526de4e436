import { callEach } from "../listeners";
import { defaultSettings, normalizeSettings, type Settings } from "./settings";

export const SETTINGS_FILE = "settings.json";
export const SETTINGS_KEY = "settings";

export type SettingsListener = (settings: Settings) => void;
export type SettingsMutator = (draft: Settings) => void;

/** The opened store file, as the settings store needs it. */
export interface StoreFile {
  /** The stored value of `key`, undefined when absent. */
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
  /** Calls `handler` with each new value of `key` (undefined when removed), from any page. */
  onChange(key: string, handler: (value: unknown) => void): Promise<() => void>;
}

export interface SettingsSource {
  get(): Settings;
  update(mutator: SettingsMutator): Promise<void>;
  subscribe(listener: SettingsListener): () => void;
}

/** The page's settings, kept in the shared store file that both pages write. */
export class SettingsStore implements SettingsSource {
  current: Settings = defaultSettings();
  readonly listeners = new Set<SettingsListener>();
  store: StoreFile | undefined;
  chain: Promise<void> = Promise.resolve();

  constructor(private readonly openStore: () => Promise<StoreFile>) {}

  async init(): Promise<void> {
    const store = await this.openStore();
    this.store = store;
    this.current = normalizeSettings(await store.get(SETTINGS_KEY));
    await store.onChange(SETTINGS_KEY, (value) => {
      this.current = normalizeSettings(value);
      this.notify();
    });
  }

  get(): Settings {
    return this.current;
  }

  /** Runs after every earlier update of this page, whether it succeeded or not. */
  update(mutator: SettingsMutator): Promise<void> {
    const run = this.chain.then(() => this.apply(mutator));
    this.chain = run.catch(() => undefined);
    return run;
  }

  subscribe(listener: SettingsListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private async apply(mutator: SettingsMutator): Promise<void> {
    const store = this.store;
    if (!store) throw new Error("Settings are not loaded yet.");
    // Start from what the store holds now: the other page may have written
    // since our copy was last told, and a stale copy would undo its change.
    const base = await this.latest(store);
    const draft = structuredClone(base);
    mutator(draft);
    this.current = normalizeSettings(draft);
    this.notify();
    let written = false;
    try {
      await store.set(SETTINGS_KEY, this.current);
      written = true;
      await store.save();
    } catch (error) {
      await this.restore(store, base, written);
      throw error;
    }
  }

  /**
   * A change that did not reach the file is taken back, so no page goes on
   * showing it and no later save writes it after all.
   */
  private async restore(store: StoreFile, base: Settings, written: boolean): Promise<void> {
    if (written) {
      try {
        await store.set(SETTINGS_KEY, base);
      } catch {
        // The store keeps the change in memory only; this page still shows what was saved.
      }
    }
    this.current = base;
    this.notify();
  }

  private async latest(store: StoreFile): Promise<Settings> {
    try {
      const stored = await store.get(SETTINGS_KEY);
      return stored === undefined ? this.current : normalizeSettings(stored);
    } catch {
      return this.current;
    }
  }

  private notify(): void {
    callEach(this.listeners, this.current, "settings");
  }
}
