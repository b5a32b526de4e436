// The only module that knows how a page talks to the native host: commands are
// POSTs to ipc://, host-to-page messages arrive through the injected __MAVO__.
import type { Bridge, BridgeChannel } from "./bridge";
import type { DbHandle, HostApi, Point, Rect, ScreenBounds, WindowLabel } from "./host-api";
import { HttpBridgeTransport } from "./http-bridge-transport";
import { appNameFromPath } from "../engine/app-names";
import { EVENTS } from "../events";
import { errorText, logDiagnostic } from "../log";
import { SETTINGS_FILE, SettingsStore, type StoreFile } from "../settings/settings-store";
import { trackTrayIcon } from "./tray-icon";

export interface ShellBridge {
  label: WindowLabel;
  /** What the host has to tell the user from its start. */
  notices?: readonly string[];
  /** Whether a tray host showed the icon as the page started. */
  trayIcon?: boolean;
  channel(onMessage: (message: unknown) => void): string;
  closeChannel(ref: string): void;
  listen(event: string, handler: (event: { event: string; payload: unknown }) => void): () => void;
}

declare global {
  interface Window {
    __MAVO__?: ShellBridge;
  }
}

const IPC = "ipc://localhost/";
const DATABASE = "sqlite:mavo.db";
const WINDOW_LABELS: readonly string[] = ["companion", "panel"];

interface RawCall {
  body: BodyInit;
  headers?: Record<string, string>;
}

/** Calls one host command; a failure carries the host's sentence as its message. */
export async function invokeCommand<T>(
  fetchFn: typeof fetch,
  name: string,
  args: Record<string, unknown> = {},
  raw?: RawCall,
): Promise<T> {
  const response = await fetchFn(IPC + encodeURIComponent(name), {
    method: "POST",
    headers: raw
      ? { "Content-Type": "application/octet-stream", ...raw.headers }
      : { "Content-Type": "application/json" },
    body: raw ? raw.body : JSON.stringify(args),
  });
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw new Error(text || `The host could not run ${name} (status ${response.status}).`);
  }
  const type = response.headers.get("content-type") ?? "";
  if (type.startsWith("application/octet-stream")) return (await response.arrayBuffer()) as T;
  const text = await response.text();
  return (text === "" ? null : JSON.parse(text)) as T;
}


function abortedFetch(): DOMException {
  return new DOMException("Cancelled", "AbortError");
}

/** Exactly the bytes the sample array views. */
function sampleBytes(samples: Float32Array): ArrayBuffer {
  return samples.slice().buffer;
}

export async function createDesktopHost(
  shell: ShellBridge = window.__MAVO__ as ShellBridge,
  fetchFn: typeof fetch = (input, init) => fetch(input, init),
): Promise<HostApi> {
  const label = shell.label;
  // Before anything is awaited: the host's word may come as soon as the page has loaded.
  const trayIcon = trackTrayIcon(shell.trayIcon !== false, (handler) =>
    shell.listen(EVENTS.trayIcon, (e) => handler(e.payload === true)),
  );
  const invoke = <T = unknown>(name: string, args?: Record<string, unknown>, raw?: RawCall) =>
    invokeCommand<T>(fetchFn, name, args, raw);
  const listen = (event: string, handler: (payload: unknown) => void) =>
    Promise.resolve(shell.listen(event, (e) => handler(e.payload)));
  const bridge: Bridge = {
    invoke: (name, args) => invoke(name, args),
    createChannel<T>(onMessage: (message: T) => void): BridgeChannel {
      const ref = shell.channel((message) => onMessage(message as T));
      return { ref, close: () => shell.closeChannel(ref) };
    },
  };
  const nothing = async (name: string, args?: Record<string, unknown>) => {
    await invoke(name, args);
  };

  const openStore = async (): Promise<StoreFile> => {
    const rid = await invoke<number>("plugin:store|load", { path: SETTINGS_FILE });
    return {
      async get(key) {
        const [value, exists] = await invoke<[unknown, boolean]>("plugin:store|get", { rid, key });
        return exists ? value : undefined;
      },
      set: (key, value) => nothing("plugin:store|set", { rid, key, value }),
      save: () => nothing("plugin:store|save", { rid }),
      onChange: (key, handler) =>
        listen("plugin:store://change", (payload) => {
          const change = payload as { path: string; key: string; value: unknown; exists: boolean };
          if (change.path === SETTINGS_FILE && change.key === key) handler(change.exists ? change.value : undefined);
        }),
    };
  };
  const settings = new SettingsStore(openStore);
  await settings.init();
  const transport = new HttpBridgeTransport(bridge);

  let db: Promise<DbHandle> | undefined;
  const openDb = () => {
    db ??= invoke<string>("plugin:sql|load", { db: DATABASE }).then(
      (name): DbHandle => ({
        async execute(query, values = []) {
          const [rowsAffected, lastInsertId] = await invoke<[number, number]>("plugin:sql|execute", {
            db: name,
            query,
            values,
          });
          return { rowsAffected, lastInsertId };
        },
        select: <T>(query: string, values: unknown[] = []) =>
          invoke<T[]>("plugin:sql|select", { db: name, query, values }),
      }),
    );
    // A failed open may be retried by the next call.
    db.catch(() => {
      db = undefined;
    });
    return db;
  };

  const shortcutChannels = new Map<string, string>();
  const forgetShortcut = (accelerator: string) => {
    const ref = shortcutChannels.get(accelerator);
    if (ref !== undefined) shell.closeChannel(ref);
    shortcutChannels.delete(accelerator);
  };

  const windowOp = (operation: string, args: Record<string, unknown> = {}) =>
    nothing(`plugin:window|${operation}`, { label, ...args });
  const appName = async (path: string): Promise<string> => {
    // A desktop entry goes by its own Name, as the desktop's menus show it.
    if (!/\.desktop$/i.test(path)) return appNameFromPath(path);
    return invoke<string>("app_display_name", { path }).catch((error: unknown) => {
      logDiagnostic("actions", `desktop entry name unread: ${errorText(error)}`);
      return appNameFromPath(path);
    });
  };

  return {
    kind: "desktop",
    label,
    transport,
    settings,
    openDb,
    secrets: {
      set: (provider, key, baseUrl) => nothing("secret_set", { provider, key, baseUrl: baseUrl ?? null }),
      status: (provider) => invoke<string | null>("secret_status", { provider }),
      remove: (provider) => nothing("secret_delete", { provider }),
    },
    events: {
      emit: (event, payload) => nothing("plugin:event|emit", { event, payload: payload ?? null }),
      listen: <T>(event: string, handler: (payload: T) => void) => listen(event, (p) => handler(p as T)),
    },
    window: {
      startDrag: (from) => windowOp("start_dragging", from ? { x: from.x, y: from.y } : {}),
      async show(target) {
        const which = target ?? label;
        if (!WINDOW_LABELS.includes(which)) return;
        await nothing("plugin:window|show", { label: which });
        if (which === "panel") await nothing("plugin:window|set_focus", { label: which });
      },
      async hide(target) {
        const which = target ?? label;
        if (!WINDOW_LABELS.includes(which)) return;
        await nothing("plugin:window|hide", { label: which });
      },
      async isShown(target) {
        if (!WINDOW_LABELS.includes(target)) return false;
        return invoke<boolean>("plugin:window|is_visible", { label: target });
      },
      setAlwaysOnTop: (on) => nothing("plugin:window|set_always_on_top", { label: "companion", value: on }),
      returnFocus: () => windowOp("return_focus"),
      setClickThrough: (enabled) => nothing("set_click_through", { enabled }),
      drawn: (part) => nothing("companion_drawn", { part }),
      setSize: (width, height) => windowOp("set_size", { width, height }),
      getPosition: () => invoke<Point>("plugin:window|outer_position", { label }),
      cursor: () => invoke<Point>("plugin:window|cursor_position", {}),
      setPosition: (x, y) => windowOp("set_position", { x, y }),
      onMoved: (handler) =>
        listen("plugin:window://moved", (payload) => {
          const moved = payload as { label: string; x: number; y: number };
          if (moved.label === label) handler({ x: moved.x, y: moved.y });
        }),
      async screenBounds(): Promise<ScreenBounds | null> {
        const monitor = await invoke<{ workArea: ScreenBounds["area"] } | null>("plugin:window|current_monitor", {
          label,
        });
        if (!monitor) return null;
        const size = await invoke<ScreenBounds["size"]>("plugin:window|outer_size", { label });
        const { x, y, width, height } = monitor.workArea;
        return { area: { x, y, width, height }, size: { width: size.width, height: size.height } };
      },
      async panelArea(): Promise<Rect | null> {
        const panel = { label: "panel" };
        if (!(await invoke<boolean>("plugin:window|is_visible", panel))) return null;
        const [at, size] = await Promise.all([
          invoke<Point>("plugin:window|outer_position", panel),
          invoke<ScreenBounds["size"]>("plugin:window|outer_size", panel),
        ]);
        return { x: at.x, y: at.y, width: size.width, height: size.height };
      },
      openPanel: (route) => nothing("open_panel", { route: route ?? null }),
      syncTray: (paused, awarenessPaused) =>
        nothing("sync_tray", awarenessPaused === undefined ? { paused } : { paused, awarenessPaused }),
    },
    web: {
      async fetch(url, signal) {
        if (signal?.aborted) throw abortedFetch();
        const id = `web-${Date.now()}-${Math.random().toString(36).slice(2)}`;
        const onAbort = () => {
          invoke("web_fetch_cancel", { id }).catch(() => undefined);
        };
        signal?.addEventListener("abort", onAbort, { once: true });
        try {
          return await invoke("web_fetch", { id, url });
        } catch (error) {
          if (signal?.aborted) throw abortedFetch();
          throw error instanceof Error ? error : new Error(String(error));
        } finally {
          signal?.removeEventListener("abort", onAbort);
        }
      },
      open: (url) => nothing("open_web", { url }),
    },
    speech: {
      status: (model) => invoke("stt_status", { model }),
      async download(model, onProgress) {
        const channel = bridge.createChannel<{ received: number; total: number }>((p) =>
          onProgress(p.received, p.total),
        );
        try {
          await invoke("stt_download", { model, onProgress: channel.ref });
        } finally {
          channel.close();
        }
      },
      transcribe: (model, samples) =>
        invoke("stt_transcribe", {}, { body: sampleBytes(samples), headers: { "x-mavo-model": model } }),
      cloudTranscribe: (samples) => invoke("stt_cloud_transcribe", {}, { body: sampleBytes(samples) }),
      unload: () => nothing("stt_unload"),
    },
    voices: {
      voices: () => invoke("tts_voices"),
      synthesize: (text, { voice, rate, pitch, generation }) =>
        invoke<ArrayBuffer>("tts_synthesize", { text, voice: voice ?? null, rate, pitch, generation }),
      cancel: (generation) => nothing("tts_cancel", { generation }),
      warmUp: (voice) => nothing("tts_warmup", { voice: voice ?? null }),
    },
    awareness: {
      set: (enabled, includeTitles, excludedExes) => invoke("awareness_set", { enabled, includeTitles, excludedExes }),
      onForeground: (handler) => listen("mavo://foreground", (payload) => handler(payload as never)),
    },
    system: {
      info: () => invoke("system_info"),
      processMemory: () => invoke("process_memory"),
      fullscreenBusy: () => invoke("fullscreen_busy"),
      glRenderer: () => invoke("system_gl_renderer"),
      capture: (maxWidth, options) =>
        invoke("capture_screen", { ...(maxWidth === undefined ? {} : { maxWidth }), ...(options?.hideAll ? { hideAll: true } : {}) }),
      startOllama: () => invoke("ollama_start"),
      hasOllama: () => invoke("ollama_start", { lookOnly: true }),
    },
    shortcuts: {
      check: (accelerator) => invoke<{ heldBy: string | null }>("plugin:global-shortcut|check", { shortcut: accelerator }),
      async register(accelerator, handler) {
        if (await invoke<boolean>("plugin:global-shortcut|is_registered", { shortcut: accelerator })) {
          await nothing("plugin:global-shortcut|unregister", { shortcut: accelerator });
        }
        forgetShortcut(accelerator);
        const ref = shell.channel((message) => {
          if ((message as { state?: string }).state === "Pressed") handler();
        });
        shortcutChannels.set(accelerator, ref);
        try {
          await nothing("plugin:global-shortcut|register", { shortcut: accelerator, handler: ref });
        } catch (error) {
          forgetShortcut(accelerator);
          throw error;
        }
      },
      async unregisterAll() {
        await nothing("plugin:global-shortcut|unregister_all");
        for (const accelerator of [...shortcutChannels.keys()]) forgetShortcut(accelerator);
      },
    },
    async notify(title, body) {
      let granted = await invoke<boolean>("plugin:notification|is_permission_granted");
      if (!granted) granted = (await invoke<string>("plugin:notification|request_permission")) === "granted";
      if (granted) await nothing("plugin:notification|notify", { title, body });
    },
    openUrl: (url) => nothing("plugin:opener|open_url", { url }),
    openApp: (path) => nothing("launch_approved_app", { path }),
    async pickApp() {
      const path = await invoke<string | null>("plugin:dialog|open", {
        title: "Choose an app Mavo may open",
        filters: [{ name: "Applications", extensions: ["exe", "lnk"] }],
        multiple: false,
        directory: false,
      });
      if (path === null) return null;
      return { name: await appName(path), path };
    },
    appName,
    async exportData(defaultPath, hooks) {
      const path = await invoke<string | null>("plugin:dialog|save", {
        defaultPath,
        filters: [{ name: "JSON", extensions: ["json"] }],
      });
      if (path === null) return null;
      const name = path.slice(path.lastIndexOf("/") + 1);
      hooks.chosen(name);
      // The host reads the store and writes the file itself: no row crosses
      // into this web process, which also draws the companion.
      const channel = bridge.createChannel<{ done: number; total: number }>((p) => hooks.progress(p.done, p.total));
      try {
        const { bytes } = await invoke<{ bytes: number }>("data_export", { path, onProgress: channel.ref });
        return { name, bytes };
      } finally {
        channel.close();
      }
    },
    quit: () => nothing("plugin:process|exit", { code: 0 }),
    startupNotices: [...(shell.notices ?? [])],
    trayIcon,
  };
}
