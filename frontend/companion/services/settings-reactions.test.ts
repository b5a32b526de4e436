// What the companion does with a settings change the panel made, when the
// window or the tray refuses it: said in the bubble and kept in the
// diagnostics, as the toolbar's buttons do. And what the start records.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readDiagnostics, type Settings } from "../../core";
import { openFtsDb } from "../../core/data/test-db";
import { createFakeHost, FakeSpeech, type FakeHost } from "../testing/fakes";
import { startServices } from "./start-services";

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const REASON = "The window manager said no.";
const refuse = () => Promise.reject(new Error(REASON));
const onboarded = (s: Settings) => {
  s.onboardingComplete = true;
  s.ai.provider = "openai";
  s.voice.ttsEnabled = false;
};

type Case = [string, { start?: (s: Settings) => void; refused: (host: FakeHost) => void; change: (s: Settings) => void }];
const CASES: Case[] = [
  ["let other windows cover Mavo", { refused: (h) => (h.window.setAlwaysOnTop = refuse), change: (s) => void (s.companion.alwaysOnTop = false) }],
  [
    "keep Mavo on top of other windows",
    { start: (s) => void (s.companion.alwaysOnTop = false), refused: (h) => (h.window.setAlwaysOnTop = refuse), change: (s) => void (s.companion.alwaysOnTop = true) },
  ],
  ["change Mavo's size", { refused: (h) => (h.window.setSize = refuse), change: (s) => void (s.companion.scale = 1.5) }],
  ["change Mavo's size", { refused: (h) => (h.window.setSize = refuse), change: (s) => void (s.companion.compact = true) }],
  ["change click-through", { refused: (h) => (h.window.setClickThrough = refuse), change: (s) => void (s.companion.clickThrough = true) }],
  [
    "show Mavo",
    { start: (s) => void (s.onboardingComplete = false), refused: (h) => (h.window.show = refuse), change: (s) => void (s.onboardingComplete = true) },
  ],
  ["update the tray's marks", { refused: (h) => (h.window.syncTray = refuse), change: (s) => void (s.proactive.pausedUntil = Date.now() + 60_000) }],
];

describe("a settings change the window or the tray refuses", () => {
  it.each(CASES)("Couldn't %s: said in the bubble and in the diagnostics", async (what, c) => {
    const host = createFakeHost((s) => {
      onboarded(s);
      c.start?.(s);
    });
    const services = await startServices(host, new FakeSpeech());
    c.refused(host);
    await host.settings.update(c.change);
    await vi.advanceTimersByTimeAsync(0);
    const text = `Couldn't ${what}: ${REASON}`;
    expect(services.controller.state.notice).toBe(text);
    expect(readDiagnostics()[0]).toMatchObject({ source: "companion", message: text });
  });
});

describe("the tray's marks", () => {
  it("follow the check-in pause and desktop awareness's pause, set at start and on each change", async () => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.awareness.enabled = true;
    });
    await startServices(host, new FakeSpeech());
    const marks = () => host.calls.filter((c) => c.startsWith("syncTray"));
    expect(marks()).toEqual(["syncTray [false,false]"]);
    await host.settings.update((s) => void (s.awareness.paused = true));
    await host.settings.update((s) => void (s.proactive.pausedUntil = Date.now() + 60_000));
    // Turned off, there is nothing paused to mark.
    await host.settings.update((s) => void (s.awareness.enabled = false));
    await vi.advanceTimersByTimeAsync(0);
    expect(marks()).toEqual(["syncTray [false,false]", "syncTray [false,true]", "syncTray [true,true]", "syncTray [true,false]"]);
  });
});

describe("the permission log at start", () => {
  it("records desktop awareness only when it changed, never a start's own time", async () => {
    const db = openFtsDb();
    const start = async (enabled: boolean) => {
      const host = createFakeHost((s) => {
        onboarded(s);
        s.awareness.enabled = enabled;
      });
      host.openDb = async () => db;
      return startServices(host, new FakeSpeech());
    };
    const T0 = new Date("2026-03-02T09:00:00Z").getTime();
    vi.setSystemTime(T0);
    const first = await start(false);
    expect(await first.repo!.listPermissions()).toEqual([]);

    vi.setSystemTime(T0 + 60_000);
    const second = await start(true);
    expect(await second.repo!.listPermissions()).toEqual([{ permission: "desktop_awareness", granted: true, changedAt: T0 + 60_000 }]);

    // Restarted a day later with awareness as it was: the record keeps its time.
    vi.setSystemTime(T0 + 86_400_000);
    const third = await start(true);
    expect(await third.repo!.listPermissions()).toEqual([{ permission: "desktop_awareness", granted: true, changedAt: T0 + 60_000 }]);
  });
});
