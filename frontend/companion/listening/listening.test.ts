import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BrowserWhisperEngine, SpeechRecognizer, type WorkerLike } from "../../core/stt";
import { createFakeHost, type FakeHost } from "../../core/testing";
import type { HandsFreeState } from "../services/types";
import type { ListeningChat, Recognizing } from "./chat-like";
import { HandsFreeListener } from "./hands-free";
import type { MicStreamLike } from "./microphone";
import { PushToTalk } from "./push-to-talk";
import type { AudioRecorderLike } from "./recorder";

class FakeChat implements ListeningChat {
  state = { speaking: false, busy: false, mood: "idle" };
  currentReplyText = "";
  log: string[] = [];
  private listeners = new Set<(state: FakeChat["state"]) => void>();
  say(text: string, speak = true) {
    this.log.push(`say ${text}${speak ? "" : " (caption)"}`);
  }
  async send(text: string, _image?: null, options?: { via?: string }) {
    this.log.push(`send ${text}${options?.via ? ` via ${options.via}` : ""}`);
  }
  setMood(mood: string) {
    this.state = { ...this.state, mood };
  }
  pauseSpeech() {
    this.log.push("pause");
  }
  resumeSpeech() {
    this.log.push("resume");
  }
  invoke() {
    this.log.push("invoke");
  }
  subscribe(listener: (state: FakeChat["state"]) => void) {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
  set(patch: Partial<FakeChat["state"]>) {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l(this.state);
  }
}

class ScriptedRecognizer implements Recognizing {
  device: string | null = null;
  texts: (string | Error)[] = [];
  heard: { samples: number; allowCloud: boolean }[] = [];
  setModel() {}
  failPrepare: Error | null = null;
  async prepare() {
    if (this.failPrepare) throw this.failPrepare;
  }
  async transcribe(samples: Float32Array, _language: string, options?: { allowCloud?: boolean }) {
    this.heard.push({ samples: samples.length, allowCloud: options?.allowCloud === true });
    this.device = "native";
    const next = this.texts.shift() ?? "";
    if (next instanceof Error) throw next;
    return { text: next };
  }
}

class FakeMic implements MicStreamLike {
  paused = false;
  onLost = () => undefined;
  active = false;
  starts: string[] = [];
  constructor(readonly onFrame: (samples: Float32Array) => void) {}
  async start(deviceId = "") {
    this.starts.push(deviceId);
    this.active = true;
  }
  stop() {
    this.active = false;
  }
}

const FRAME = 1365;
/** Loud frames for the given seconds, then the silence that ends the utterance. */
function speak(mic: FakeMic, seconds = 1) {
  const loud = Math.ceil((seconds * 16_000) / FRAME);
  for (let i = 0; i < loud; i++) mic.onFrame(new Float32Array(FRAME).fill(0.2));
  for (let i = 0; i < 12; i++) mic.onFrame(new Float32Array(FRAME).fill(0.001));
}

const settle = () => vi.advanceTimersByTimeAsync(0);

function setup(configure?: (host: FakeHost) => void) {
  const host = createFakeHost({
    settings: (s) => {
      s.voice.wakeWord = true;
      s.voice.sttDownloadConsent = true;
      s.voice.sttEngine = "whisper-native";
      s.voice.wakePhrase = "Hi Mavo";
    },
  });
  configure?.(host);
  const chat = new FakeChat();
  const recognizer = new ScriptedRecognizer();
  let mic!: FakeMic;
  let recording = false;
  let devicesChanged = () => undefined as void;
  const listener = new HandsFreeListener(host, chat, recognizer, () => recording, {
    createMic: (onFrame) => (mic = new FakeMic(onFrame)),
    watchDevices: (onChange) => {
      devicesChanged = onChange;
      return () => undefined;
    },
  });
  const states: HandsFreeState[] = [];
  listener.subscribe((s) => states.push(s));
  return {
    host,
    chat,
    recognizer,
    listener,
    states,
    mic: () => mic,
    devicesChanged: () => devicesChanged(),
    setRecording: (on: boolean) => {
      recording = on;
      listener.refreshPaused();
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("HandsFreeListener", () => {
  it("acts on the wake phrase, and on any speech only in the follow-up window", async () => {
    const t = setup();
    await t.listener.setEnabled(true);
    expect(t.listener.state.enabled).toBe(true);

    t.recognizer.texts = ["what time is it"];
    speak(t.mic());
    await settle();
    expect(t.chat.log).toEqual([]);

    t.recognizer.texts = ["hey Mavo, what time is it?"];
    speak(t.mic());
    await settle();
    expect(t.host.calls).toContain('show ["companion"]');
    expect(t.chat.log).toEqual(["invoke", "send hey Mavo, what time is it? via voice"]);
    expect(t.listener.state.heard).toBe("Heard “hey Mavo, what time is it?”");

    // The reply ends: the follow-up window opens for 45 s.
    t.chat.set({ busy: true });
    t.chat.set({ busy: false });
    expect(t.listener.state.conversing).toBe(true);
    t.recognizer.texts = ["and tomorrow"];
    speak(t.mic());
    await settle();
    expect(t.chat.log.at(-1)).toBe("send and tomorrow via ambient");
    expect(t.recognizer.heard.at(-1)?.allowCloud).toBe(true);

    await vi.advanceTimersByTimeAsync(46_000);
    expect(t.listener.state.conversing).toBe(false);
    t.recognizer.texts = ["and the day after"];
    speak(t.mic());
    await settle();
    expect(t.chat.log.at(-1)).toBe("send and tomorrow via ambient");
    expect(t.recognizer.heard.at(-1)?.allowCloud).toBe(false);
  });

  it("shows a hint for a near miss and drops garbage", async () => {
    const t = setup();
    await t.listener.setEnabled(true);
    t.recognizer.texts = ["hi marbo open my notes"];
    speak(t.mic());
    await settle();
    expect(t.listener.state.heard).toBe("Heard “hi marbo open my notes” — say “Hi Mavo”");
    await vi.advanceTimersByTimeAsync(3600);
    expect(t.listener.state.heard).toBe("");
    t.listener.listenForCommand();
    t.recognizer.texts = ["Thank you."];
    speak(t.mic());
    await settle();
    expect(t.chat.log).toEqual([]);
  });

  it("pauses the voice on a barge-in and resumes it for an echo, not for new words", async () => {
    const t = setup();
    await t.listener.setEnabled(true);
    t.chat.currentReplyText = "The weather today is sunny with a light breeze.";
    t.chat.set({ speaking: true });
    for (let i = 0; i < 6; i++) t.mic().onFrame(new Float32Array(FRAME).fill(0.01)); // echo warm-up
    t.recognizer.texts = ["the weather today is sunny"];
    speak(t.mic());
    await settle();
    expect(t.chat.log).toEqual(["pause", "resume"]);

    t.recognizer.texts = ["stop, tell me about tomorrow instead"];
    speak(t.mic());
    await settle();
    expect(t.chat.log).toEqual(["pause", "resume", "pause", "send stop, tell me about tomorrow instead via ambient"]);
    expect(t.listener.state.conversing).toBe(true);
  });

  it("keeps only the newest clip while one is being recognized", async () => {
    const t = setup();
    await t.listener.setEnabled(true);
    t.listener.listenForCommand();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const transcribe = t.recognizer.transcribe.bind(t.recognizer);
    t.recognizer.transcribe = async (samples, language, options) => {
      if (t.recognizer.heard.length === 0) await gate;
      return transcribe(samples, language, options);
    };
    t.recognizer.texts = ["first words", "third words"];
    speak(t.mic(), 1);
    speak(t.mic(), 2);
    speak(t.mic(), 3);
    release();
    await settle();
    await settle();
    expect(t.chat.log).toEqual(["send first words via ambient", "send third words via ambient"]);
    expect(t.recognizer.heard).toHaveLength(2);
  });

  it("drops what push-to-talk is recording", async () => {
    const t = setup();
    await t.listener.setEnabled(true);
    t.listener.listenForCommand();
    t.setRecording(true);
    t.recognizer.texts = ["hello there"];
    speak(t.mic());
    await settle();
    expect(t.recognizer.heard).toEqual([]);
    expect(t.chat.log).toEqual([]);
  });

  it("asleep, wakes on the phrase with the rest of the whole clip as the command", async () => {
    const t = setup();
    const commands: string[] = [];
    t.listener.onWakePhrase = (command) => commands.push(command);
    await t.listener.setMode("wake-only");
    expect(t.listener.state).toMatchObject({ enabled: true, wakeOnly: true, conversing: false });

    t.recognizer.texts = ["hi Mavo what's", "hi Mavo what's the weather like today"];
    speak(t.mic(), 4);
    await settle();
    expect(commands).toEqual(["what's the weather like today"]);
    expect(t.recognizer.heard.map((h) => [h.samples <= 40_000, h.allowCloud])).toEqual([
      [true, false],
      [false, false],
    ]);

    t.recognizer.texts = ["so what's the weather"];
    speak(t.mic(), 4);
    await settle();
    expect(commands).toHaveLength(1);
    expect(t.recognizer.heard).toHaveLength(3);
  });

  it("stays off with the microphone muted, and reports a hiccup for four seconds", async () => {
    const muted = setup((host) => void host.settings.update((s) => void (s.voice.micMuted = true)));
    await muted.listener.setEnabled(true);
    expect(muted.listener.state).toMatchObject({ enabled: false, error: "Microphone is turned off." });

    const t = setup();
    await t.listener.setEnabled(true);
    t.recognizer.texts = [new Error("The speech engine stopped.")];
    speak(t.mic());
    await settle();
    expect(t.listener.state.error).toBe("Speech recognition hiccup; still listening.");
    await vi.advanceTimersByTimeAsync(4000);
    expect(t.listener.state.error).toBe("");
    expect(t.listener.state.enabled).toBe(true);
  });

  it("turned off while the microphone reopens after a device change, acts on nothing it hears", async () => {
    const t = setup();
    await t.listener.setEnabled(true);
    let arrive!: () => void;
    // A device that takes its time, and opens even though a stop came meanwhile.
    t.mic().start = async function (this: FakeMic, deviceId = "") {
      this.starts.push(deviceId);
      await new Promise<void>((resolve) => (arrive = resolve));
      this.active = true;
    };
    t.devicesChanged();
    await vi.advanceTimersByTimeAsync(1500);
    expect(t.mic().starts).toEqual(["", ""]);
    await t.listener.setEnabled(false);
    arrive();
    await settle();
    t.recognizer.texts = ["hi Mavo what time is it"];
    speak(t.mic());
    await settle();
    expect(t.recognizer.heard).toEqual([]);
    expect(t.chat.log).toEqual([]);
  });

  it("reopens a lost microphone on the default device after 1.5 s", async () => {
    const t = setup((host) => void host.settings.update((s) => void (s.voice.micDeviceId = "usb-mic")));
    await t.listener.setEnabled(true);
    t.mic().onLost();
    expect(t.mic().active).toBe(false);
    await vi.advanceTimersByTimeAsync(1500);
    expect(t.mic().starts).toEqual(["usb-mic", ""]);
  });
});

describe("PushToTalk", () => {
  function ptt(configure?: (host: FakeHost) => void) {
    const t = setup(configure);
    const recorder: AudioRecorderLike & { recording: boolean; clip: Float32Array; fail?: Error } = {
      recording: false,
      clip: new Float32Array(32_000),
      async start() {
        if (this.fail) throw this.fail;
        this.recording = true;
      },
      async stop() {
        this.recording = false;
        return this.clip;
      },
      cancel() {
        this.recording = false;
      },
    };
    return { ...t, recorder, ptt: new PushToTalk(t.host, t.chat, t.recognizer, recorder) };
  }

  it("records one clip and sends its words", async () => {
    const t = ptt();
    await t.ptt.toggle();
    expect(t.ptt.state.recording).toBe(true);
    expect(t.chat.state.mood).toBe("listening");
    t.recognizer.texts = ["remind me at noon"];
    await t.ptt.toggle();
    expect(t.chat.log).toEqual(["send remind me at noon"]);
    expect(t.recognizer.heard).toEqual([{ samples: 32_000, allowCloud: true }]);
    expect(t.ptt.state).toEqual({ recording: false, level: 0, transcribing: false });
    expect(t.chat.state.mood).toBe("idle");
    await t.ptt.toggle();
    await t.ptt.toggle();
    expect(t.chat.log.at(-1)).toBe("say I didn't catch that. (caption)");
  });

  it.each([
    ["mic muted", (h: FakeHost) => void h.settings.update((s) => void (s.voice.micMuted = true)),
      "say The microphone is turned off. Turn it on from my toolbar or Settings → Voice & language. (caption)"],
    ["no consent", (h: FakeHost) => void h.settings.update((s) => void (s.voice.sttDownloadConsent = false)),
      "say Speech input is off. You can turn it on in Settings → Voice & language. (caption)"],
  ])("refuses with %s", async (_name, configure, said) => {
    const t = ptt(configure);
    await t.ptt.toggle();
    expect(t.chat.log).toEqual([said]);
    expect(t.ptt.state.recording).toBe(false);
  });

  it("a second press while the microphone opens starts no second recording", async () => {
    const t = ptt();
    const opened: { live: boolean; arrive(): void }[] = [];
    t.recorder.start = async function () {
      const stream = { live: true, arrive: (): void => undefined };
      opened.push(stream);
      await new Promise<void>((resolve) => (stream.arrive = () => resolve()));
      this.recording = true;
    };
    t.recorder.stop = async function () {
      // Like the browser's recorder: stopping lets go of the stream it holds, the last one opened.
      opened.at(-1)!.live = false;
      this.recording = false;
      return this.clip;
    };
    const presses = [t.ptt.toggle(), t.ptt.toggle()];
    await Promise.resolve();
    for (const stream of opened) stream.arrive();
    await Promise.all(presses);
    expect(t.ptt.state.recording).toBe(true);
    t.recognizer.texts = ["hello"];
    await t.ptt.toggle();
    expect(opened.filter((stream) => stream.live)).toEqual([]);
    expect(opened).toHaveLength(1);
    expect(t.chat.log).toEqual(["send hello"]);
  });

  it("says why the microphone or the recognition failed", async () => {
    const t = ptt();
    t.recorder.fail = Object.assign(new Error("denied"), { name: "NotAllowedError" });
    await t.ptt.toggle();
    expect(t.chat.log.at(-1)).toMatch(/^say I can't use the microphone: Microphone access is blocked\./);
    expect(t.chat.state.mood).toBe("idle");
    t.recorder.fail = undefined;
    await t.ptt.toggle();
    t.recognizer.texts = [new Error("Speech model isn't downloaded yet")];
    await t.ptt.toggle();
    expect(t.chat.log.at(-1)).toBe("say Speech recognition failed: Speech model isn't downloaded yet (caption)");
  });
});

class FakeWorker implements WorkerLike {
  posted: unknown[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {}
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

describe("HandsFreeListener start and stop", () => {
  it("a model changed while the in-view engine loads leaves hands-free able to turn on and off", async () => {
    const host = createFakeHost({
      settings: (s) => {
        s.voice.wakeWord = true;
        s.voice.sttDownloadConsent = true;
        s.voice.sttEngine = "whisper-local";
        s.voice.whisperModel = "base.en";
      },
    });
    const workers: FakeWorker[] = [];
    const engine = new BrowserWhisperEngine("base.en", () => (workers.push(new FakeWorker()), workers.at(-1)!));
    const recognizer = new SpeechRecognizer(host, "base.en", engine);
    const listener = new HandsFreeListener(host, new FakeChat(), recognizer, () => false, {
      createMic: (onFrame) => new FakeMic(onFrame),
      watchDevices: () => () => undefined,
    });
    const on = listener.setEnabled(true);
    await settle();
    // Push-to-talk sets the newly chosen model while hands-free still waits for the first.
    recognizer.setModel("small.en");
    workers.at(-1)!.answer({ type: "ready" });
    await settle();
    expect(listener.state.enabled).toBe(true);
    await on;
    await listener.setEnabled(false);
    expect(listener.state.enabled).toBe(false);
  });


  it("starts once for overlapping requests, and a stop waits for the start under way", async () => {
    const t = setup();
    const first = t.listener.setEnabled(true);
    const second = t.listener.setEnabled(true);
    const off = t.listener.setEnabled(false);
    await Promise.all([first, second, off]);
    expect(t.mic().starts).toEqual([""]);
    expect(t.mic().active).toBe(false);
    expect(t.listener.state.enabled).toBe(false);
  });
});

describe("hands-free that can't start", () => {
  it("turns its switch off and says why, rather than seem to listen", async () => {
    const t = setup();
    t.recognizer.failPrepare = new Error("Speech model isn't downloaded yet");
    await t.listener.setEnabled(true);
    await settle();
    expect(t.listener.state.enabled).toBe(false);
    expect(t.host.settings.get().voice.wakeWord).toBe(false);
    expect(t.chat.log.at(-1)).toBe(
      "say Hands-free is off: Speech model isn't downloaded yet. Turn it on again in Settings → Voice & language once that's sorted. (caption)",
    );
  });
});
