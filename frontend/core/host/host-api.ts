import type { Store } from "../hooks/useStore";
import type { SettingsSource } from "../settings/settings-store";
import type { Transport } from "./transport";

export type WindowLabel = "companion" | "panel";

export interface DbHandle {
  execute(sql: string, params?: unknown[]): Promise<{ rowsAffected: number; lastInsertId: number }>;
  select<T = Record<string, unknown>>(sql: string, params?: unknown[]): Promise<T[]>;
}

export interface Point {
  x: number;
  y: number;
}

/** A rectangle on the screen, in screen pixels. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ScreenBounds {
  area: Rect;
  size: { width: number; height: number };
}

export interface ModelStatus {
  downloaded: boolean;
  bytes: number;
}

export interface Transcript {
  text: string;
  ms: number;
  threads: number;
}

export interface VoiceInfo {
  id: string;
  name: string;
  language: string;
}

export interface FetchedPage {
  url: string;
  status: number;
  contentType: string;
  body: string;
  truncated: boolean;
  retrievedAt: number;
}

export interface ForegroundApp {
  exe: string;
  title: string;
  pid: number;
  excluded: boolean;
  at: number;
  /** What names the program: `exe`, or the window's class where `exe` is an interpreter or a sandbox. */
  name: string;
  nameFrom: "exe" | "windowClass";
}

export interface ScreenCapture {
  mimeType: string;
  base64: string;
  width: number;
  height: number;
}

export interface GpuInfo {
  name: string;
  dedicatedVramBytes: number;
}

export interface SystemInfo {
  totalMemoryBytes: number;
  availableMemoryBytes: number;
  cpuCount: number;
  gpus: GpuInfo[];
  os: string;
  appVersion: string;
}

export type Unlisten = () => void;

export interface HostSpeech {
  status(model: string): Promise<ModelStatus>;
  download(model: string, onProgress: (received: number, total: number) => void): Promise<void>;
  transcribe(model: string, samples: Float32Array): Promise<Transcript>;
  cloudTranscribe(samples: Float32Array): Promise<Transcript>;
  unload(): Promise<void>;
}

export interface SynthesizeOptions {
  voice?: string | null;
  rate: number;
  pitch: number;
  generation: number;
}

export interface HostVoices {
  voices(): Promise<VoiceInfo[]>;
  /** The WAV file's bytes. */
  synthesize(text: string, options: SynthesizeOptions): Promise<ArrayBuffer>;
  cancel(generation: number): Promise<void>;
  warmUp(voice?: string | null): Promise<void>;
}

export interface HostAwareness {
  set(enabled: boolean, includeTitles: boolean, excludedExes: string[]): Promise<ForegroundApp | null>;
  onForeground(handler: (app: ForegroundApp) => void): Promise<Unlisten>;
}

export interface HostSystem {
  info(): Promise<SystemInfo>;
  processMemory(): Promise<number>;
  fullscreenBusy(): Promise<boolean>;
  /** The driver's name for the GL renderer the views draw with; "" when unknown. */
  glRenderer(): Promise<string>;
  /** With `hideAll`, the panel steps aside for the copy too, not only the companion. */
  capture(maxWidth?: number, options?: { hideAll?: boolean }): Promise<ScreenCapture>;
  startOllama(): Promise<boolean>;
  /** Whether an Ollama program is there to start; starts nothing. */
  hasOllama(): Promise<boolean>;
}

/** What an export tells while it writes. */
export interface ExportHooks {
  /** The user chose the file (its name): writing begins. */
  chosen(name: string): void;
  /** Rows of the long lists (memories, messages, actions) written, of all. */
  progress(done: number, total: number): void;
  /**
   * The file's text made by the page, for a host that cannot read the store
   * itself (the browser preview); the desktop host writes it from the store.
   */
  pageText(): Promise<string>;
}

export interface ExportedFile {
  name: string;
  bytes: number;
}

/** The one object through which a page reaches whatever hosts it. */
export interface HostApi {
  kind: "desktop" | "browser";
  label: WindowLabel;
  transport: Transport;
  settings: SettingsSource;
  openDb(): Promise<DbHandle>;
  secrets: {
    set(provider: string, key: string, baseUrl?: string | null): Promise<void>;
    /** The host the stored key is bound to, or null when none is stored. */
    status(provider: string): Promise<string | null>;
    remove(provider: string): Promise<void>;
  };
  events: {
    emit(name: string, payload?: unknown): Promise<void>;
    listen<T = unknown>(name: string, handler: (payload: T) => void): Promise<Unlisten>;
  };
  window: {
    /**
     * Moves the page's window with the held mouse button until it is let go.
     * from: where the press was, in CSS pixels of the window, so the window
     * keeps that grip on the pointer; without it, where the pointer is now.
     */
    startDrag(from?: Point): Promise<void>;
    show(label?: string): Promise<void>;
    hide(label?: string): Promise<void>;
    /** Whether that window is on screen now. */
    isShown(label: string): Promise<boolean>;
    setAlwaysOnTop(on: boolean): Promise<void>;
    /**
     * The companion's quick input closed: the window the user typed in before
     * the click on her gets the keys back, if she still has them.
     */
    returnFocus(): Promise<void>;
    setClickThrough(enabled: boolean): Promise<void>;
    /**
     * Tells the host what of the character the companion page now draws itself:
     * its poster (the host's own picture under the page may go) or its first 3D
     * frame (or that the stage gave up: the other pages may load).
     */
    drawn(part: "poster" | "frame"): Promise<void>;
    setSize(width: number, height: number): Promise<void>;
    getPosition(): Promise<Point | null>;
    cursor(): Promise<Point | null>;
    setPosition(x: number, y: number): Promise<void>;
    onMoved(handler: (position: Point) => void): Promise<Unlisten>;
    screenBounds(): Promise<ScreenBounds | null>;
    /** The panel window's outer rectangle while it is on screen; null while it is hidden. */
    panelArea(): Promise<Rect | null>;
    openPanel(route?: string | null): Promise<void>;
    /** Sets the tray's check-ins mark and, when given, its desktop awareness mark. */
    syncTray(paused: boolean, awarenessPaused?: boolean): Promise<void>;
  };
  web: {
    fetch(url: string, signal?: AbortSignal): Promise<FetchedPage>;
    open(url: string): Promise<void>;
  };
  speech: HostSpeech | null;
  voices: HostVoices | null;
  awareness: HostAwareness;
  system: HostSystem;
  shortcuts: {
    /**
     * Whether the keys could be a global shortcut, registering nothing:
     * heldBy is the accelerator Mavo holds them under, or null when they are
     * free; rejects with the host's sentence when they name no keys or can't be grabbed.
     */
    check(accelerator: string): Promise<{ heldBy: string | null }>;
    register(accelerator: string, handler: () => void): Promise<void>;
    unregisterAll(): Promise<void>;
  };
  notify(title: string, body: string): Promise<void>;
  openUrl(url: string): Promise<void>;
  openApp(path: string): Promise<void>;
  pickApp(): Promise<{ name: string; path: string } | null>;
  /** The name an app on the approved list goes by: a desktop entry's own Name, else its file name. */
  appName(path: string): Promise<string>;
  /**
   * Asks where to save Mavo's data (the dialog proposes defaultPath), then
   * writes the export there: null when the dialog was cancelled, else the
   * chosen file's name and its size in bytes. Rejects with the sentence for
   * the user when it could not be written.
   */
  exportData(defaultPath: string, hooks: ExportHooks): Promise<ExportedFile | null>;
  quit(): Promise<void>;
  /** Sentences the host had for the user when it started (a damaged settings file set aside). */
  startupNotices?: readonly string[];
  /** Whether a tray host shows Mavo's icon; absent: the host cannot tell, so it counts as shown. */
  trayIcon?: Store<boolean>;
}
