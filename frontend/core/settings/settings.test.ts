import { describe, expect, it } from "vitest";
import { defaultSettings, normalizeSettings, SETTINGS_VERSION, type Settings } from "./settings";

/** Normalizes defaults with one section patched, returning that section. */
function withPatch<K extends keyof Settings>(section: K, patch: Record<string, unknown>): Settings[K] {
  const raw = defaultSettings() as unknown as Record<string, Record<string, unknown>>;
  raw[section] = { ...raw[section], ...patch };
  return normalizeSettings(raw)[section];
}

describe("defaultSettings", () => {
  it("returns a separate object each call", () => {
    const a = defaultSettings();
    a.ai.providers.ollama.model = "changed";
    a.tools.granted.push("x");
    expect(defaultSettings().ai.providers.ollama.model).toBe("");
    expect(defaultSettings().tools.granted).toEqual(["tasks", "reminders"]);
    expect(SETTINGS_VERSION).toBe(2);
  });
});

describe("normalizeSettings", () => {
  it.each([undefined, null, 42, [], "text", true])("of %j equals the defaults", (raw) => {
    expect(normalizeSettings(raw)).toEqual(defaultSettings());
  });

  it("keeps the schema's key order and drops unknown keys at any depth", () => {
    const raw = {
      zzz: 1,
      privacy: { telemetry: true, extra: 1 },
      ai: { providers: { mistral: { model: "m" }, ollama: { model: "llama", more: 2 } }, extra: 3 },
      companion: { position: { x: 1, y: 2, monitor: "a" }, idle: { odd: true } },
      tools: { approvedApps: [{ name: "Ed", path: "/ed", icon: "e.png" }] },
    };
    const s = normalizeSettings(raw);
    expect(JSON.stringify(Object.keys(s))).toBe(JSON.stringify(Object.keys(defaultSettings())));
    expect(Object.keys(s.ai.providers)).toEqual(["ollama", "openai", "anthropic", "gemini", "openai-compatible"]);
    expect(s.ai.providers.ollama).toEqual({ model: "llama", baseUrl: "" });
    expect(s.ai).not.toHaveProperty("extra");
    expect(s.companion.idle).toEqual({ mode: "roam", wanderAfterMin: 2, sleepAfterMin: 10 });
    // Inside these two, whole objects survive.
    expect(s.companion.position).toEqual({ x: 1, y: 2, monitor: "a" });
    expect(s.tools.approvedApps).toEqual([{ name: "Ed", path: "/ed", icon: "e.png" }]);
    expect(s.privacy).toEqual({ telemetry: false });
  });

  it("never changes its argument", () => {
    const raw = { version: 1, voice: { sttEngine: "whisper-local", wakePhrase: "  a  " }, ai: { contextSize: 1 } };
    const before = JSON.stringify(raw);
    normalizeSettings(raw);
    expect(JSON.stringify(raw)).toBe(before);
  });

  it("does not share lists or objects with its argument", () => {
    const raw = { tools: { approvedApps: [{ name: "a", path: "b", meta: { n: 1 } }] } };
    const s = normalizeSettings(raw);
    (s.tools.approvedApps[0].meta as { n: number }).n = 2;
    expect(raw.tools.approvedApps[0].meta.n).toBe(1);
  });

  it.each([
    ["version 1 migrates", { version: 1 }, "whisper-native", "small.en"],
    ["version 0 migrates", { version: 0 }, "whisper-native", "small.en"],
    ["version 2 stays", { version: 2 }, "whisper-local", "base.en"],
    ["no version stays", {}, "whisper-local", "base.en"],
    ["text version stays", { version: "1" }, "whisper-local", "base.en"],
  ])("%s", (_name, top, engine, model) => {
    const s = normalizeSettings({ ...top, voice: { sttEngine: "whisper-local", whisperModel: "base.en" } });
    expect([s.voice.sttEngine, s.voice.whisperModel]).toEqual([engine, model]);
  });

  it("migration touches only the local whisper engine", () => {
    const s = normalizeSettings({ version: 1, voice: { sttEngine: "openai", whisperModel: "base.en" } });
    expect([s.voice.sttEngine, s.voice.whisperModel]).toEqual(["openai", "base.en"]);
  });

  // [path, stored value, expected]
  const numberCases: [string, unknown, unknown][] = [
    ["ai.contextSize", 100, 512],
    ["ai.contextSize", 200000, 131072],
    ["ai.contextSize", "4096", 4096],
    ["ai.contextSize", 1000.5, 1001],
    ["ai.contextSize", Number.NaN, 512],
    ["ai.contextSize", Number.POSITIVE_INFINITY, 512],
    ["ai.maxReplyTokens", 600.5, 601],
    ["ai.temperature", 1.234, 1.234],
    ["ai.temperature", 3, 2],
    ["search.resultCount", 0.4, 1],
    ["search.resultCount", 9.5, 10],
    ["search.historyDays", -2.5, 0],
    ["memory.retentionDays", 12.5, 13],
    ["memory.maxMemoriesInPrompt", 1, 2],
    ["memory.maxMemoriesInPrompt", 50, 20],
    ["memory.maxMemoriesInPrompt", 7.5, 8],
    ["memory.maxMemoriesInPrompt", Number.NaN, 2],
    ["screen.maxWidth", 100, 320],
    ["screen.maxWidth", 10000, 3840],
    ["screen.maxWidth", 1280.4, 1280],
    ["screen.periodicMinutes", 2.5, 2.5],
    ["screen.periodicMinutes", 1, 2],
    ["reminders.snoozeMinutes", 0.5, 1],
    ["proactive.minIntervalMinutes", 7.7, 7.7],
    ["companion.scale", 5, 2],
    ["companion.idle.wanderAfterMin", 0.1, 0.5],
    ["companion.idle.sleepAfterMin", 1000, 600],
    ["voice.rate", Number.NaN, 0.5],
    ["voice.pitch", Number.NEGATIVE_INFINITY, 0.5],
    ["personality.warmth", -1, 0],
    ["personality.verbosity", 0.9, 0.9],
  ];
  it.each(numberCases)("%s %j gives %j", (path, value, expected) => {
    const raw: Record<string, unknown> = {};
    const keys = path.split(".");
    let node = raw;
    for (const key of keys.slice(0, -1)) node = (node[key] = {}) as Record<string, unknown>;
    node[keys[keys.length - 1]] = value;
    let out: unknown = normalizeSettings(raw);
    for (const key of keys) out = (out as Record<string, unknown>)[key];
    expect(out).toBe(expected);
  });

  it.each([
    ["voice", "sttEngine", "vosk", "off"],
    ["voice", "wakeSensitivity", "extreme", "medium"],
    ["voice", "speechChunking", "word", "sentence"],
    ["voice", "ttsEngine", "piper", "system"],
    ["search", "provider", "bing", "wikipedia"],
    ["search", "recency", "hour", "any"],
    ["search", "showResults", "popup", "inside"],
    ["search", "language", "EN", "en"],
    ["search", "language", "deu", "en"],
    ["search", "language", "de", "de"],
    ["ai", "device", "tpu", "auto"],
    ["ai", "provider", "mistral", "ollama"],
    ["ai", "provider", "gemini", "gemini"],
    ["proactive", "mode", "anything", "anything"],
  ] as const)("%s.%s %j gives %j", (section, key, value, expected) => {
    expect((withPatch(section, { [key]: value }) as Record<string, unknown>)[key]).toBe(expected);
  });

  it("resets an unknown idle mode", () => {
    expect(normalizeSettings({ companion: { idle: { mode: "dance" } } }).companion.idle.mode).toBe("roam");
  });

  it.each([
    ["   ", "Hi Mavo"],
    ["  hey\n\tthere  ", "hey there"],
    ["hey\u00a0\u2028there", "hey there"],
    ["a".repeat(50), "a".repeat(40)],
    ["a".repeat(39) + "😀", "a".repeat(39)],
    ["a".repeat(38) + "😀", "a".repeat(38) + "😀"],
    [7, "Hi Mavo"],
  ])("wake phrase %j gives %j", (phrase, expected) => {
    expect(normalizeSettings({ voice: { wakePhrase: phrase } }).voice.wakePhrase).toBe(expected);
  });

  it("filters, trims and lower-cases excluded apps, counting 200 after filtering", () => {
    expect(withPatch("awareness", { excludedApps: [" Foo.EXE ", "", 7, "   "] }).excludedApps).toEqual(["foo.exe"]);
    const many = ["", ...Array.from({ length: 250 }, (_, i) => `App${i}`)];
    const kept = withPatch("awareness", { excludedApps: many }).excludedApps;
    expect(kept).toHaveLength(200);
    expect(kept[0]).toBe("app0");
    expect(kept[199]).toBe("app199");
    const long = "x".repeat(259);
    expect(withPatch("awareness", { excludedApps: [long, "y".repeat(260), "İ"] }).excludedApps).toEqual([
      long,
      "i̇",
    ]);
  });

  it("keeps scheduled times of the shape dd:dd only", () => {
    expect(withPatch("proactive", { scheduledTimes: ["09:30", "9:30", "99:99", 930] }).scheduledTimes).toEqual([
      "09:30",
      "99:99",
    ]);
  });

  it.each([
    [{ x: 10, y: "20" }, null],
    [{ x: 10, y: 20 }, { x: 10, y: 20 }],
    [{ x: Number.NaN, y: 20 }, null],
    [[10, 20], null],
    [5, null],
    ["here", null],
  ])("companion.position %j gives %j", (position, expected) => {
    expect(withPatch("companion", { position }).position).toEqual(expected);
  });

  it.each([
    [1700000000000, 1700000000000],
    ["1700000000000", null],
    [{ at: 1 }, null],
    [null, null],
  ])("proactive.pausedUntil %j gives %j", (pausedUntil, expected) => {
    expect(withPatch("proactive", { pausedUntil }).pausedUntil).toEqual(expected);
  });

  it("forces version and telemetry", () => {
    const s = normalizeSettings({ version: 7, privacy: { telemetry: true } });
    expect(s.version).toBe(2);
    expect(s.privacy.telemetry).toBe(false);
  });

  it("keeps approved apps with a text name and path, and text grants", () => {
    const tools = withPatch("tools", {
      approvedApps: [{ name: "Editor", path: "C:\\Editor.exe" }, { name: "Only" }, null, "x", [1]],
      granted: ["tasks", 3, null, "web"],
    });
    expect(tools.approvedApps).toEqual([{ name: "Editor", path: "C:\\Editor.exe" }]);
    expect(tools.granted).toEqual(["tasks", "web"]);
  });

  it("replaces a list or object of the wrong kind with its default", () => {
    const s = normalizeSettings({ tools: { granted: "tasks" }, ai: { providers: [] }, proactive: { quietHours: 1 } });
    expect(s.tools.granted).toEqual(["tasks", "reminders"]);
    expect(s.ai.providers).toEqual(defaultSettings().ai.providers);
    expect(s.proactive.quietHours).toEqual({ enabled: true, start: "22:00", end: "08:00" });
  });

  it("is stable: normalizing a normalized object changes nothing", () => {
    const once = normalizeSettings({ version: 1, voice: { sttEngine: "whisper-local", wakePhrase: " x  y " } });
    expect(normalizeSettings(once)).toEqual(once);
  });
});
