// The one host object for tests of either page: events stay in memory and are
// recorded, settings live in a plain store, every other call is recorded and
// answers what the test scripted.
import { appNameFromPath } from "../engine/app-names";
import { EVENTS } from "../events";
import type { DbHandle, ForegroundApp, HostApi, HostSpeech, ScreenCapture, WindowLabel } from "../host/host-api";
import type { Transport } from "../host/transport";
import { defaultSettings, type Settings } from "../settings/settings";
import { memorySettings } from "./memory-settings";
import { trackTrayIcon } from "../host/tray-icon";

export interface FakeHost extends HostApi {
  emitted: { name: string; payload: unknown; at: number }[];
  /** Every other call, as "name [args]". */
  calls: string[];
  /** Exports saved through the save dialog: the name and the page's text of each. */
  saved: { name: string; text: string }[];
  /** Delivers an event as if another page or the host had sent it. */
  deliver(name: string, payload: unknown): void;
}

export interface FakeHostOptions {
  label?: WindowLabel;
  kind?: HostApi["kind"];
  /** Changes the default settings before the host is made. */
  settings?: (settings: Settings) => void;
  /** Delays every listener registration, as the real bridge may. */
  listenDelayMs?: number;
  /** The windows on screen at the start; `show` and `hide` change it. */
  shown?: WindowLabel[];
  /** The page's database; without one `openDb` fails like a host without it. */
  db?: DbHandle;
  /** Answers `system.capture`; fails with "no screen" when absent. */
  capture?: (maxWidth?: number, options?: { hideAll?: boolean }) => Promise<ScreenCapture>;
  /** Answers `awareness.set`; null when absent. Records come as "mavo://foreground" deliveries. */
  awarenessSet?: (enabled: boolean, includeTitles: boolean, excludedExes: string[]) => Promise<ForegroundApp | null>;
  /** Answers `system.glRenderer`; "" when absent. */
  glRenderer?: string;
  /** Answers `system.fullscreenBusy`; false when absent. */
  fullscreenBusy?: () => Promise<boolean>;
  /** The page's transport; every request fails when absent. */
  transport?: Transport;
  /** Answers the save dialog: true as if the user chose a file. */
  saveAnswer?: boolean;
  /** Delivers the page's own emits back to it, as the desktop host does. */
  echo?: boolean;
  /** The host's speech recognition commands; none by default, as in the browser preview. */
  speech?: HostSpeech;
  /** Whether a tray host shows the icon at the start; "mavo://tray-icon" deliveries change it. */
  trayIcon?: boolean;
  /** The Name of each desktop entry, by path; others go by their file name. */
  appNames?: Record<string, string>;
}

export function createFakeHost(options: FakeHostOptions = {}): FakeHost {
  const current = defaultSettings();
  options.settings?.(current);
  const eventListeners = new Map<string, Set<(payload: unknown) => void>>();
  const emitted: FakeHost["emitted"] = [];
  const calls: string[] = [];
  const saved: FakeHost["saved"] = [];
  const record =
    (name: string) =>
    async (...args: unknown[]): Promise<void> => {
      calls.push(`${name}${args.length ? ` ${JSON.stringify(args)}` : ""}`);
    };
  const own: string = options.label ?? "panel";
  const shown = new Set<string>(options.shown ?? []);
  const deliver = (name: string, payload: unknown) => {
    for (const listener of [...(eventListeners.get(name) ?? [])]) listener(payload);
  };
  const host: FakeHost = {
    kind: options.kind ?? "desktop",
    label: options.label ?? "panel",
    transport: options.transport ?? { request: () => Promise.reject(new Error("no network in tests")) },
    settings: memorySettings(current),
    emitted,
    calls,
    saved,
    deliver,
    openDb: () => (options.db ? Promise.resolve(options.db) : Promise.reject(new Error("no database"))),
    secrets: { set: record("secrets.set"), status: async () => null, remove: record("secrets.remove") },
    events: {
      async emit(name: string, payload?: unknown) {
        emitted.push({ name, payload, at: Date.now() });
        if (options.echo) deliver(name, payload);
      },
      async listen<T>(name: string, handler: (payload: T) => void) {
        if (options.listenDelayMs) await new Promise((r) => setTimeout(r, options.listenDelayMs));
        const set = eventListeners.get(name) ?? new Set();
        const listener = handler as (payload: unknown) => void;
        set.add(listener);
        eventListeners.set(name, set);
        return () => void set.delete(listener);
      },
    },
    window: {
      startDrag: record("startDrag"),
      async show(label) {
        await record("show")(...(label === undefined ? [] : [label]));
        shown.add(label ?? own);
      },
      async hide(label) {
        await record("hide")(...(label === undefined ? [] : [label]));
        shown.delete(label ?? own);
      },
      isShown: async (label) => shown.has(label),
      setAlwaysOnTop: record("setAlwaysOnTop"),
      returnFocus: record("returnFocus"),
      setClickThrough: record("setClickThrough"),
      drawn: record("drawn"),
      setSize: record("setSize"),
      getPosition: async () => ({ x: 100, y: 100 }),
      cursor: async () => ({ x: 0, y: 0 }),
      setPosition: record("setPosition"),
      onMoved: async () => () => undefined,
      screenBounds: async () => null,
      panelArea: async () => null,
      openPanel: record("openPanel"),
      syncTray: record("syncTray"),
    },
    web: { fetch: () => Promise.reject(new Error("offline")), open: record("web.open") },
    speech: options.speech ?? null,
    voices: null,
    awareness: {
      async set(enabled, includeTitles, excludedExes) {
        calls.push(`awareness.set ${JSON.stringify([enabled, includeTitles, excludedExes])}`);
        return options.awarenessSet ? options.awarenessSet(enabled, includeTitles, excludedExes) : null;
      },
      onForeground: (handler) => host.events.listen<ForegroundApp>(EVENTS.foreground, handler),
    },
    system: {
      info: () => Promise.reject(new Error("no system")),
      processMemory: async () => 0,
      fullscreenBusy: () => (options.fullscreenBusy ? options.fullscreenBusy() : Promise.resolve(false)),
      glRenderer: async () => options.glRenderer ?? "",
      capture: (maxWidth, how) => (options.capture ? options.capture(maxWidth, how) : Promise.reject(new Error("no screen"))),
      startOllama: async () => false,
      hasOllama: async () => false,
    },
    shortcuts: {
      async check(accelerator) {
        calls.push(`shortcuts.check ${JSON.stringify([accelerator])}`);
        return { heldBy: null };
      },
      register: record("shortcuts.register"),
      unregisterAll: record("shortcuts.unregisterAll"),
    },
    notify: record("notify"),
    openUrl: record("openUrl"),
    openApp: record("openApp"),
    pickApp: async () => null,
    appName: async (path) => options.appNames?.[path] ?? appNameFromPath(path),
    async exportData(name, hooks) {
      if (!options.saveAnswer) return null;
      hooks.chosen(name);
      const text = await hooks.pageText();
      saved.push({ name, text });
      return { name, bytes: new TextEncoder().encode(text).length };
    },
    quit: record("quit"),
    trayIcon: trackTrayIcon(options.trayIcon ?? true, (handler) => {
      const set = eventListeners.get(EVENTS.trayIcon) ?? new Set();
      set.add((payload) => handler(payload === true));
      eventListeners.set(EVENTS.trayIcon, set);
    }),
  };
  return host;
}
