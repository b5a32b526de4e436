// A host object for view tests: events stay in memory, settings in a plain store.
import { EventBus } from "./event-bus";
import type { HostApi } from "./host-api";
import { defaultSettings, normalizeSettings, type Settings } from "./settings";
import type { SettingsListener, SettingsSource } from "./settings-store";

export interface FakeHost extends HostApi {
  emitted: { name: string; payload: unknown }[];
  /** Delivers an event as if another page had sent it. */
  deliver(name: string, payload: unknown): void;
}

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

export function createFakeHost(options: { listenDelayMs?: number } = {}): FakeHost {
  const bus = new EventBus(`fake-${Math.random()}`);
  bus.channel?.close();
  const emitted: { name: string; payload: unknown }[] = [];
  const settings = memorySettings();
  const host = {
    kind: "browser",
    label: "panel",
    settings,
    emitted,
    deliver: (name: string, payload: unknown) => (bus as unknown as { deliver(n: string, p: unknown): void }).deliver(name, payload),
    events: {
      async emit(name: string, payload: unknown) {
        emitted.push({ name, payload });
      },
      async listen(name: string, handler: (payload: never) => void) {
        if (options.listenDelayMs) await new Promise((r) => setTimeout(r, options.listenDelayMs));
        return bus.listen(name, handler as (payload: unknown) => void);
      },
    },
  };
  return host as unknown as FakeHost;
}
