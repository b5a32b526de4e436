import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostVoices, VoiceInfo } from "../host/host-api";
import type { AnalyserLike, AudioBufferLike, AudioContextLike, BufferSourceLike } from "./audio-types";
import { NativeTtsEngine } from "./native-engine";
import { makeWav } from "./wav-fixtures";

class FakeSource implements BufferSourceLike {
  buffer: AudioBufferLike | null = null;
  onended: (() => void) | null = null;
  startedAt: number | null = null;
  stopped = false;
  connect() {
    return undefined;
  }
  start(when = 0) {
    this.startedAt = when;
  }
  stop() {
    this.stopped = true;
  }
}

class FakeContext implements AudioContextLike {
  currentTime = 0;
  state = "running";
  destination = {};
  onstatechange: (() => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  level = 0.1;
  sources: FakeSource[] = [];
  createAnalyser(): AnalyserLike {
    return { fftSize: 0, connect: () => undefined, getFloatTimeDomainData: (data) => data.fill(this.level) };
  }
  createBuffer(_channels: number, length: number, sampleRate: number): AudioBufferLike {
    const data = new Float32Array(length);
    return { length, duration: length / sampleRate, getChannelData: () => data };
  }
  createBufferSource() {
    const s = new FakeSource();
    this.sources.push(s);
    return s;
  }
  resume = vi.fn(async () => void (this.state = "running"));
  suspend = vi.fn(async () => void (this.state = "suspended"));
  close = vi.fn(async () => void (this.state = "closed"));
}

interface Pending {
  text: string;
  voice: string | null | undefined;
  generation: number;
  resolve(wav: ArrayBuffer): void;
  reject(error: Error): void;
}

function fakeHost(voices: VoiceInfo[] = []) {
  const pending: Pending[] = [];
  const cancels: number[] = [];
  const host: HostVoices = {
    voices: async () => voices,
    synthesize: (text, { voice, generation }) =>
      new Promise<ArrayBuffer>((resolve, reject) => pending.push({ text, voice, generation, resolve, reject })),
    cancel: async (generation) => void cancels.push(generation),
    warmUp: async () => undefined,
  };
  return { host, pending, cancels };
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

/** One second of sound at 1 kHz. */
const SECOND = makeWav(Array.from({ length: 1000 }, () => [0.5]), { rate: 1000 });

function setup(voices: VoiceInfo[] = []) {
  const ctx = new FakeContext();
  const notices: string[] = [];
  const fake = fakeHost(voices);
  const engine = new NativeTtsEngine(fake.host, { createContext: () => ctx, onNotice: (t) => notices.push(t) });
  return { ...fake, ctx, engine, notices };
}

afterEach(() => vi.useRealTimers());

describe("NativeTtsEngine", () => {
  it("synthesizes two phrases ahead and schedules at most two clips, back to back", async () => {
    const { engine, pending, ctx } = setup();
    const done = ["One.", "Two,", "Three", "Four."].map((t) => engine.speak(t));
    await settle();
    expect(pending.map((p) => p.text)).toEqual(["One.", "Two,"]);

    pending[0]!.resolve(SECOND);
    await settle();
    expect(ctx.sources).toHaveLength(1);
    expect(pending.map((p) => p.text)).toEqual(["One.", "Two,", "Three"]);

    pending[1]!.resolve(SECOND);
    pending[2]!.resolve(SECOND);
    await settle();
    // Clips follow each other on the audio clock with only the punctuation pause between.
    const [a, b] = ctx.sources;
    expect(ctx.sources).toHaveLength(2);
    expect(a!.startedAt).toBeCloseTo(0.01);
    expect(b!.startedAt).toBeCloseTo(0.01 + 1 + 0.2); // after a full stop: 0.2 s
    expect(pending.map((p) => p.text)).toEqual(["One.", "Two,", "Three", "Four."]);

    a!.onended!();
    await done[0];
    await settle();
    expect(ctx.sources).toHaveLength(3);
    expect(ctx.sources[2]!.startedAt).toBeCloseTo(0.01 + 1 + 0.2 + 1 + 0.08); // after a comma: 0.08 s
    expect(engine.speaking).toBe(true);
  });

  it("stop drops both running syntheses, resolves the queue at once and moves the generation on", async () => {
    const { engine, pending, cancels, ctx } = setup();
    const done = [engine.speak("First one."), engine.speak("Second one."), engine.speak("Third one.")];
    await settle();
    const [first] = pending.map((p) => p.generation);
    expect(pending.map((p) => p.generation)).toEqual([first, first]);
    engine.stop();
    await Promise.all(done);
    // The next generation follows the wall clock, so it is only known to be later.
    expect(cancels).toHaveLength(1);
    expect(cancels[0]).toBeGreaterThan(first!);
    expect(engine.speaking).toBe(false);

    pending[0]!.resolve(SECOND);
    pending[1]!.reject(new Error("cancelled"));
    await settle();
    expect(ctx.sources).toHaveLength(0);

    void engine.speak("Next.");
    await settle();
    expect(pending[2]).toMatchObject({ text: "Next.", generation: cancels[0] });
  });

  it("a page loaded later starts above every generation an earlier load used", async () => {
    let wall = 1000;
    const early = fakeHost();
    const before = new NativeTtsEngine(early.host, { createContext: () => new FakeContext(), now: () => wall });
    for (let i = 0; i < 5; i++) before.stop(); // within one millisecond
    wall = 1200; // the reload
    const later = fakeHost();
    void new NativeTtsEngine(later.host, { createContext: () => new FakeContext(), now: () => wall }).speak("Again.");
    await settle();
    expect(early.cancels).toEqual([1001, 1002, 1003, 1004, 1005]);
    expect(later.pending[0]!.generation).toBe(1200);
  });

  it("stop silences the clips that play and resolves them", async () => {
    const { engine, pending, ctx } = setup();
    const levels: number[] = [];
    const done = engine.speak("Playing.", { onActivity: (l) => levels.push(l) });
    await settle();
    pending[0]!.resolve(SECOND);
    await settle();
    engine.stop();
    await done;
    expect(ctx.sources[0]!.stopped).toBe(true);
    expect(ctx.sources[0]!.onended).toBeNull();
    expect(levels).toEqual([0]);
  });

  it("meters the clip whose time has come and calls its start once", async () => {
    vi.useFakeTimers();
    const { engine, pending, ctx } = setup();
    const starts: string[] = [];
    const levels: number[] = [];
    void engine.speak("A.", { onStart: () => starts.push("A"), onActivity: (l) => levels.push(l) });
    await settle();
    pending[0]!.resolve(SECOND);
    await settle();
    vi.advanceTimersByTime(25);
    expect(starts).toEqual([]); // not yet at its start time
    ctx.currentTime = 0.5;
    vi.advanceTimersByTime(50);
    expect(starts).toEqual(["A"]);
    expect(levels.at(-1)).toBeCloseTo(0.5); // 5 × rms of 0.1
    ctx.level = 0.9;
    vi.advanceTimersByTime(25);
    expect(levels.at(-1)).toBe(1);
  });

  it("a failed phrase reports its error, resolves, and the next one plays", async () => {
    const { engine, pending, ctx } = setup();
    const errors: string[] = [];
    const first = engine.speak("Bad.", { onError: (m) => errors.push(m) });
    const second = engine.speak("Worse.", { onError: (m) => errors.push(m) });
    const third = engine.speak("Good.");
    await settle();
    pending[0]!.resolve(makeWav([[0.5]], { bits: 8 }));
    pending[1]!.reject(new Error("espeak-ng speech: busy"));
    await first;
    await second;
    await settle();
    expect(errors).toEqual(["Unsupported speech audio (format 1, 8-bit).", "espeak-ng speech: busy"]);
    pending[2]!.resolve(SECOND);
    await settle();
    expect(ctx.sources).toHaveLength(1);
    ctx.sources[0]!.onended!();
    await third;
  });

  it("an all-silent WAV plays a one-sample buffer", async () => {
    const { engine, pending, ctx } = setup();
    const done = engine.speak("Quiet.");
    await settle();
    pending[0]!.resolve(makeWav(Array.from({ length: 100 }, () => [0])));
    await settle();
    expect(ctx.sources[0]!.buffer!.length).toBe(1);
    ctx.sources[0]!.onended!();
    await done;
  });

  it.each([
    [
      "a preferred voice",
      [
        { id: "English (America) - en-us", name: "English (America)", language: "en-us" },
        { id: "Microsoft Aria - en-US", name: "Microsoft Aria", language: "en-US" },
      ],
      "Microsoft Aria - en-US",
      "The voice “Gone” isn't installed on this system, so Mavo is using Microsoft Aria - en-US.",
    ],
    [
      "no preferred voice",
      [{ id: "Bulgarian - bg", name: "Bulgarian", language: "bg" }],
      null,
      "The voice “Gone” isn't installed on this system, so Mavo is using espeak-ng's default voice.",
    ],
  ])("a missing voice falls back to %s with one notice", async (_name, voices, used, notice) => {
    const { engine, pending, notices } = setup(voices);
    void engine.speak("One.", { voiceId: "Gone" });
    void engine.speak("Two.", { voiceId: "Gone" });
    await settle();
    expect(pending.map((p) => p.voice)).toEqual([used, used]);
    expect(notices).toEqual([notice]);
  });

  it("counts an underrun when the next phrase comes late after audio ran out", async () => {
    let wall = 0;
    const ctx = new FakeContext();
    const fake = fakeHost();
    const engine = new NativeTtsEngine(fake.host, { createContext: () => ctx, now: () => wall });
    const first = engine.speak("One.");
    const second = engine.speak("Two.");
    await settle();
    fake.pending[0]!.resolve(SECOND);
    await settle();
    ctx.currentTime = 1.1;
    wall = 1100;
    ctx.sources[0]!.onended!();
    await first;
    wall = 1300; // the second phrase was handed over long before; its audio is late
    fake.pending[1]!.resolve(SECOND);
    await settle();
    expect(engine.underruns).toBe(1);
    ctx.sources[1]!.onended!();
    await second;
  });

  it("recovers from an audio failure with a new context and one notice", async () => {
    const contexts: FakeContext[] = [];
    const fake = fakeHost();
    const notices: string[] = [];
    const engine = new NativeTtsEngine(fake.host, {
      createContext: () => {
        contexts.push(new FakeContext());
        return contexts.at(-1)!;
      },
      onNotice: (t) => notices.push(t),
    });
    const done = engine.speak("One.");
    await settle();
    contexts[0]!.onerror!({});
    await done;
    expect(notices).toEqual(["Mavo's audio output stopped working; trying again."]);
    void engine.speak("Two.");
    await settle();
    expect(contexts).toHaveLength(2);
  });
});
