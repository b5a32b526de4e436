import { cutText } from "../text";

export const SETTINGS_VERSION = 2;

export type ProviderId = "ollama" | "openai" | "anthropic" | "gemini" | "openai-compatible";

export interface ProviderSettings {
  model: string;
  baseUrl: string;
}

export interface ApprovedApp {
  name: string;
  path: string;
  [extra: string]: unknown;
}

export interface Settings {
  version: number;
  onboardingComplete: boolean;
  ai: {
    provider: string;
    providers: Record<ProviderId, ProviderSettings>;
    device: string;
    contextSize: number;
    keepAlive: string;
    temperature: number;
    maxReplyTokens: number;
    visionModel: string;
  };
  personality: {
    name: string;
    warmth: number;
    playfulness: number;
    verbosity: number;
    askFollowUps: boolean;
    customInstructions: string;
    userName: string;
  };
  memory: {
    enabled: boolean;
    autoLearn: boolean;
    saveConversations: boolean;
    retentionDays: number;
    maxMemoriesInPrompt: number;
  };
  voice: {
    ttsEnabled: boolean;
    muted: boolean;
    ttsEngine: string;
    voiceName: string;
    rate: number;
    pitch: number;
    captions: boolean;
    sttEngine: string;
    whisperModel: string;
    sttDownloadConsent: boolean;
    wakeWord: boolean;
    wakePhrase: string;
    wakeSensitivity: string;
    micDeviceId: string;
    micMuted: boolean;
    speechChunking: string;
    emotionalVoice: boolean;
    pushToTalkShortcut: string;
    inputLanguage: string;
    outputLanguage: string;
  };
  translation: { enabled: boolean; source: string; target: string; showOriginal: boolean };
  awareness: { enabled: boolean; paused: boolean; includeTitles: boolean; excludedApps: string[] };
  reminders: { sound: boolean; speak: boolean; snoozeMinutes: number };
  screen: {
    enabled: boolean;
    periodic: boolean;
    periodicMinutes: number;
    reviewBeforeCloud: boolean;
    allowCloudUpload: boolean;
    maxWidth: number;
  };
  proactive: {
    mode: string;
    minIntervalMinutes: number;
    quietHours: { enabled: boolean; start: string; end: string };
    scheduledTimes: string[];
    allowDuringFullscreen: boolean;
    pausedUntil: number | null;
  };
  tools: { granted: string[]; approvedApps: ApprovedApp[] };
  companion: {
    alwaysOnTop: boolean;
    clickThrough: boolean;
    compact: boolean;
    scale: number;
    animation: string;
    performance: string;
    position: { x: number; y: number; [extra: string]: unknown } | null;
    followCursor: boolean;
    idle: { mode: string; wanderAfterMin: number; sleepAfterMin: number };
  };
  search: {
    autoResearch: boolean;
    provider: string;
    googleCx: string;
    resultCount: number;
    language: string;
    recency: string;
    readPages: boolean;
    showResults: string;
    historyDays: number;
  };
  sleep: { asleep: boolean; startAsleep: boolean; greetOnWake: boolean; openChatOnWake: boolean };
  shortcuts: {
    toggleSleep: string;
    toggleCompanion: string;
    toggleClickThrough: string;
    openChat: string;
    callMavo: string;
    understandScreen: string;
    pushToTalk: string;
  };
  privacy: { telemetry: boolean };
}

export const PROVIDER_IDS: readonly ProviderId[] = ["ollama", "openai", "anthropic", "gemini", "openai-compatible"];

const DEFAULT_WAKE_PHRASE = "Hi Mavo";
const WAKE_PHRASE_MAX = 40;

export function defaultSettings(): Settings {
  return {
    version: SETTINGS_VERSION,
    onboardingComplete: false,
    ai: {
      provider: "ollama",
      providers: {
        ollama: { model: "", baseUrl: "" },
        openai: { model: "", baseUrl: "" },
        anthropic: { model: "", baseUrl: "" },
        gemini: { model: "", baseUrl: "" },
        "openai-compatible": { model: "", baseUrl: "http://127.0.0.1:1234/v1" },
      },
      device: "auto",
      contextSize: 4096,
      keepAlive: "5m",
      temperature: 0.7,
      maxReplyTokens: 600,
      visionModel: "",
    },
    personality: {
      name: "Mavo",
      warmth: 0.75,
      playfulness: 0.5,
      verbosity: 0.35,
      askFollowUps: true,
      customInstructions: "",
      userName: "",
    },
    memory: { enabled: true, autoLearn: true, saveConversations: true, retentionDays: 90, maxMemoriesInPrompt: 8 },
    voice: {
      ttsEnabled: false,
      muted: false,
      ttsEngine: "system",
      voiceName: "",
      rate: 1,
      pitch: 1,
      captions: true,
      sttEngine: "off",
      whisperModel: "small.en",
      sttDownloadConsent: false,
      wakeWord: false,
      wakePhrase: DEFAULT_WAKE_PHRASE,
      wakeSensitivity: "medium",
      micDeviceId: "",
      micMuted: false,
      speechChunking: "sentence",
      emotionalVoice: true,
      pushToTalkShortcut: "CommandOrControl+Shift+Space",
      inputLanguage: "en",
      outputLanguage: "en",
    },
    translation: { enabled: false, source: "en", target: "hi", showOriginal: true },
    awareness: { enabled: false, paused: false, includeTitles: true, excludedApps: [] },
    reminders: { sound: true, speak: true, snoozeMinutes: 10 },
    screen: {
      enabled: false,
      periodic: false,
      periodicMinutes: 10,
      reviewBeforeCloud: true,
      allowCloudUpload: false,
      maxWidth: 1600,
    },
    proactive: {
      mode: "reactive",
      minIntervalMinutes: 60,
      quietHours: { enabled: true, start: "22:00", end: "08:00" },
      scheduledTimes: [],
      allowDuringFullscreen: false,
      pausedUntil: null,
    },
    tools: { granted: ["tasks", "reminders"], approvedApps: [] },
    companion: {
      alwaysOnTop: true,
      clickThrough: false,
      compact: false,
      scale: 1,
      animation: "full",
      performance: "balanced",
      position: null,
      followCursor: true,
      idle: { mode: "roam", wanderAfterMin: 2, sleepAfterMin: 10 },
    },
    search: {
      autoResearch: true,
      provider: "wikipedia",
      googleCx: "",
      resultCount: 5,
      language: "en",
      recency: "any",
      readPages: true,
      showResults: "inside",
      historyDays: 30,
    },
    sleep: { asleep: false, startAsleep: false, greetOnWake: true, openChatOnWake: false },
    shortcuts: {
      toggleSleep: "CommandOrControl+Alt+Z",
      toggleCompanion: "CommandOrControl+Alt+K",
      toggleClickThrough: "CommandOrControl+Alt+L",
      openChat: "CommandOrControl+Alt+J",
      callMavo: "CommandOrControl+Alt+Space",
      understandScreen: "CommandOrControl+Alt+S",
      pushToTalk: "CommandOrControl+Shift+Space",
    },
    privacy: { telemetry: false },
  };
}

type Json = unknown;

function isPlainObject(value: Json): value is Record<string, Json> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function cloneJson<T>(value: T): T {
  if (Array.isArray(value)) return value.map((v) => cloneJson(v)) as T;
  if (isPlainObject(value)) {
    const out: Record<string, Json> = {};
    for (const key of Object.keys(value)) out[key] = cloneJson(value[key]);
    return out as T;
  }
  return value;
}

/** Merges a stored value into a default: the default decides keys, order and types. */
function merge(def: Json, value: Json): Json {
  if (value === undefined) return cloneJson(def);
  if (isPlainObject(def)) {
    if (!isPlainObject(value)) return cloneJson(def);
    const out: Record<string, Json> = {};
    for (const key of Object.keys(def)) out[key] = merge(def[key], value[key]);
    return out;
  }
  if (Array.isArray(def)) return Array.isArray(value) ? cloneJson(value) : cloneJson(def);
  if (def === null) {
    return value === null || typeof value === "object" || typeof value === "number" ? cloneJson(value) : null;
  }
  return typeof value === typeof def ? value : def;
}

/** Limits to low..high; anything that is not a finite number becomes low. */
export function clamp(value: number, low: number, high: number): number {
  if (!Number.isFinite(value)) return low;
  return Math.min(high, Math.max(low, value));
}

/** Rounds half up (2.5 → 3, -2.5 → -2) before clamping; non-finite stays non-finite. */
function roundClamp(value: number, low: number, high: number): number {
  return clamp(Math.round(value), low, high);
}

function oneOf(value: string, allowed: readonly string[], fallback: string): string {
  return allowed.includes(value) ? value : fallback;
}

function normalizeWakePhrase(phrase: string): string {
  const cut = cutText(phrase.replace(/\s+/gu, " ").trim(), WAKE_PHRASE_MAX);
  return cut === "" ? DEFAULT_WAKE_PHRASE : cut;
}

const TIME_OF_DAY = /^[0-9]{2}:[0-9]{2}$/;
const LANGUAGE_CODE = /^[a-z]{2}$/;
const EXCLUDED_APP_MAX_LENGTH = 260;
const EXCLUDED_APPS_MAX = 200;

function filterExcludedApps(entries: Json[]): string[] {
  return entries
    .filter(
      (e): e is string => typeof e === "string" && e.length < EXCLUDED_APP_MAX_LENGTH && e.trim() !== "",
    )
    .map((e) => e.trim().toLowerCase())
    .slice(0, EXCLUDED_APPS_MAX);
}

function isPosition(value: Json): value is { x: number; y: number } {
  return isPlainObject(value) && Number.isFinite(value.x) && Number.isFinite(value.y);
}

/** Any JSON value in, a complete valid Settings object out; never fails, never changes `raw`. */
export function normalizeSettings(raw?: unknown): Settings {
  const s = merge(defaultSettings(), raw) as Settings;

  const storedVersion = isPlainObject(raw) && typeof raw.version === "number" ? raw.version : SETTINGS_VERSION;
  if (storedVersion < 2 && s.voice.sttEngine === "whisper-local") {
    s.voice.sttEngine = "whisper-native";
    s.voice.whisperModel = "small.en";
  }

  s.voice.sttEngine = oneOf(s.voice.sttEngine, ["whisper-native", "whisper-local", "openai", "off"], "off");
  s.voice.wakeSensitivity = oneOf(s.voice.wakeSensitivity, ["low", "medium", "high"], "medium");
  s.voice.speechChunking = oneOf(s.voice.speechChunking, ["sentence", "phrase"], "sentence");
  s.voice.ttsEngine = oneOf(s.voice.ttsEngine, ["system", "webspeech", "off"], "system");
  s.search.provider = oneOf(s.search.provider, ["tavily", "brave", "google", "wikipedia", "off"], "wikipedia");
  s.search.recency = oneOf(s.search.recency, ["any", "day", "week", "month", "year"], "any");
  s.search.showResults = oneOf(s.search.showResults, ["inside", "browser"], "inside");

  s.search.resultCount = roundClamp(s.search.resultCount, 1, 10);
  s.search.historyDays = roundClamp(s.search.historyDays, 0, 365);
  if (!LANGUAGE_CODE.test(s.search.language)) s.search.language = "en";

  s.voice.wakePhrase = normalizeWakePhrase(s.voice.wakePhrase);

  s.version = SETTINGS_VERSION;
  s.privacy.telemetry = false;

  s.ai.contextSize = roundClamp(s.ai.contextSize, 512, 131072);
  s.ai.temperature = clamp(s.ai.temperature, 0, 2);
  s.ai.maxReplyTokens = roundClamp(s.ai.maxReplyTokens, 32, 8192);
  s.memory.retentionDays = roundClamp(s.memory.retentionDays, 0, 3650);
  s.memory.maxMemoriesInPrompt = roundClamp(s.memory.maxMemoriesInPrompt, 2, 20);
  s.proactive.minIntervalMinutes = clamp(s.proactive.minIntervalMinutes, 5, 1440);
  s.companion.scale = clamp(s.companion.scale, 0.5, 2);
  s.companion.idle.mode = oneOf(s.companion.idle.mode, ["roam", "sleep", "stay"], "roam");
  s.companion.idle.wanderAfterMin = clamp(s.companion.idle.wanderAfterMin, 0.5, 120);
  s.companion.idle.sleepAfterMin = clamp(s.companion.idle.sleepAfterMin, 1, 600);
  s.voice.rate = clamp(s.voice.rate, 0.5, 2);
  s.voice.pitch = clamp(s.voice.pitch, 0.5, 2);
  s.personality.warmth = clamp(s.personality.warmth, 0, 1);
  s.personality.playfulness = clamp(s.personality.playfulness, 0, 1);
  s.personality.verbosity = clamp(s.personality.verbosity, 0, 1);

  s.ai.device = oneOf(s.ai.device, ["auto", "cpu", "gpu"], "auto");
  s.ai.provider = oneOf(s.ai.provider, PROVIDER_IDS, "ollama");

  s.tools.approvedApps = (s.tools.approvedApps as Json[]).filter(
    (app): app is ApprovedApp => isPlainObject(app) && typeof app.name === "string" && typeof app.path === "string",
  );
  s.tools.granted = (s.tools.granted as Json[]).filter((g): g is string => typeof g === "string");

  s.awareness.excludedApps = filterExcludedApps(s.awareness.excludedApps);

  s.screen.periodicMinutes = clamp(s.screen.periodicMinutes, 2, 120);
  s.screen.maxWidth = roundClamp(s.screen.maxWidth, 320, 3840);
  s.reminders.snoozeMinutes = clamp(s.reminders.snoozeMinutes, 1, 240);

  if (!isPosition(s.companion.position)) s.companion.position = null;
  if (typeof s.proactive.pausedUntil !== "number") s.proactive.pausedUntil = null;
  s.proactive.scheduledTimes = (s.proactive.scheduledTimes as Json[]).filter(
    (t): t is string => typeof t === "string" && TIME_OF_DAY.test(t),
  );

  return s;
}
