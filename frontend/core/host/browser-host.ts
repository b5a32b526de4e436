import { loadSqlFromAssets, openMemoryDb, type SqlLoader } from "./browser-db";
import { appNameFromPath } from "../engine/app-names";
import { EventBus } from "./event-bus";
import type { DbHandle, HostApi, SystemInfo } from "./host-api";
import { LocalSettingsStore } from "../settings/local-settings-store";
import { FetchTransport } from "./transport";
import { fixedTrayIcon } from "./tray-icon";

const desktopOnly = (feature: string) => new Error(`${feature} is only available in the desktop app.`);
const WEB_LINK = /^https?:\/\//i;
const NOT_A_WEB_LINK = "Only web links can be opened";

export interface BrowserHostOptions {
  loadSql?: SqlLoader;
}

/** The host object for a page opened in an ordinary browser, without the desktop shell. */
export async function createBrowserHost(options: BrowserHostOptions = {}): Promise<HostApi> {
  const loadSql = options.loadSql ?? loadSqlFromAssets;
  const settings = new LocalSettingsStore();
  const bus = new EventBus();
  const nothing = async () => undefined;
  let db: Promise<DbHandle> | undefined;

  const openTab = (url: string) => {
    window.open(url, "_blank", "noopener,noreferrer");
  };

  return {
    kind: "browser",
    label: window.location.pathname.includes("panel") ? "panel" : "companion",
    transport: new FetchTransport({}, (input, init) => fetch(input, init)),
    settings,
    openDb() {
      db ??= openMemoryDb(loadSql);
      db.catch(() => {
        db = undefined;
      });
      return db;
    },
    secrets: {
      set: async () => {
        throw desktopOnly("Saving API keys");
      },
      status: async () => null,
      remove: nothing,
    },
    events: {
      emit: async (name, payload) => bus.emit(name, payload ?? null),
      listen: async <T>(name: string, handler: (payload: T) => void) => bus.listen(name, (p) => handler(p as T)),
    },
    window: {
      startDrag: nothing,
      show: nothing,
      hide: nothing,
      // The preview has no companion window to show.
      isShown: async () => false,
      setAlwaysOnTop: nothing,
      returnFocus: nothing,
      setClickThrough: nothing,
      drawn: nothing,
      setSize: nothing,
      getPosition: async () => null,
      cursor: async () => null,
      setPosition: nothing,
      onMoved: async () => () => undefined,
      screenBounds: async () => null,
      panelArea: async () => null,
      async openPanel(route) {
        window.open(route ? `/panel.html#${route}` : "/panel.html", "mavo-panel");
      },
      syncTray: nothing,
    },
    web: {
      fetch: async () => {
        throw new Error("Reading web pages needs the Mavo desktop app.");
      },
      async open(url) {
        if (!WEB_LINK.test(url)) throw new Error(NOT_A_WEB_LINK);
        openTab(url);
      },
    },
    speech: null,
    voices: null,
    awareness: {
      set: async () => null,
      onForeground: async () => () => undefined,
    },
    system: {
      async info(): Promise<SystemInfo> {
        const nav = navigator as Navigator & { deviceMemory?: number };
        return {
          totalMemoryBytes: (nav.deviceMemory || 8) * 1024 ** 3,
          availableMemoryBytes: 0,
          cpuCount: nav.hardwareConcurrency || 4,
          gpus: [],
          os: "Browser preview",
          appVersion: "0.1.0-preview",
        };
      },
      processMemory: async () => 0,
      fullscreenBusy: async () => false,
      // The browser's own WebGL tells the page, unless it hides the name.
      glRenderer: async () => "",
      capture: async () => {
        throw desktopOnly("Screen capture");
      },
      startOllama: async () => false,
      hasOllama: async () => false,
    },
    shortcuts: { check: async () => ({ heldBy: null }), register: nothing, unregisterAll: nothing },
    async notify(title, body) {
      // Never asks: a preview should not pop permission prompts.
      if (typeof Notification === "function" && Notification.permission === "granted") new Notification(title, { body });
    },
    async openUrl(url) {
      if (!WEB_LINK.test(url)) throw new Error(NOT_A_WEB_LINK);
      window.open(url, "_blank", "noopener");
    },
    openApp: async () => {
      throw desktopOnly("Opening apps");
    },
    pickApp: async () => null,
    appName: async (path) => appNameFromPath(path),
    async exportData(name, hooks) {
      hooks.chosen(name);
      const blob = new Blob([await hooks.pageText()], { type: "application/json" });
      const href = URL.createObjectURL(blob);
      const link = document.createElement("a");
      link.href = href;
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(href), 0);
      return { name, bytes: blob.size };
    },
    quit: async () => {
      window.close();
    },
    // A browser tab has no tray.
    trayIcon: fixedTrayIcon(false),
  };
}
