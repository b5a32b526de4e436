import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HostSpeech } from "../../core";
import { createFakeHost } from "../../core/testing";
import type { HandsFreeListener } from "../listening";
import { followListeningSettings } from "./listening";

function speechThatCounts() {
  const unloads = { count: 0 };
  const speech: HostSpeech = {
    status: async () => ({ downloaded: true, bytes: 1 }),
    download: async () => undefined,
    transcribe: async () => ({ text: "", ms: 1, threads: 2 }),
    cloudTranscribe: () => Promise.reject(new Error("no cloud")),
    unload: async () => void (unloads.count += 1),
  };
  return { speech, unloads };
}

const handsFree = { setEnabled: async () => undefined, setMode: async () => undefined } as unknown as HandsFreeListener;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the host's speech model after a change of engine", () => {
  it.each([
    ["whisper-native", "off", 1],
    ["whisper-native", "whisper-local", 1],
    ["openai", "off", 1],
    ["off", "whisper-native", 0],
    ["whisper-native", "openai", 0],
  ])("from %s to %s it is released %i time(s)", async (from, to, released) => {
    const { speech, unloads } = speechThatCounts();
    const host = createFakeHost({ speech, settings: (s) => void (s.voice.sttEngine = from) });
    followListeningSettings(host, handsFree, () => false);
    await host.settings.update((s) => void (s.voice.sttEngine = to));
    await vi.advanceTimersByTimeAsync(0);
    expect(unloads.count).toBe(released);
  });
});
