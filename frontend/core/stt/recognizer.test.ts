import { describe, expect, it } from "vitest";
import type { HostSpeech } from "../host/host-api";
import { createFakeHost } from "../testing";
import { BrowserWhisperEngine, ENGINE_CLOSED, WORKER_FAILED, type WorkerLike } from "./browser-engine";
import { SpeechRecognizer } from "./recognizer";

function fakeSpeech(text = "Hi there.", downloaded = true) {
  const calls: string[] = [];
  const speech: HostSpeech = {
    status: async (model) => (calls.push(`status ${model}`), { downloaded, bytes: 10 }),
    download: async (model, onProgress) => {
      calls.push(`download ${model}`);
      onProgress(0, 0);
      onProgress(5, 10);
      downloaded = true;
    },
    transcribe: async (model, samples) => (calls.push(`transcribe ${model} ${samples.length}`), { text, ms: 12, threads: 3 }),
    cloudTranscribe: async (samples) => (calls.push(`cloud ${samples.length}`), { text, ms: 40, threads: 0 }),
    unload: async () => void calls.push("unload"),
  };
  return { speech, calls };
}

function recognizer(engine: string, options: { speech?: HostSpeech; browser?: BrowserWhisperEngine; size?: string } = {}) {
  const host = createFakeHost({ speech: options.speech, settings: (s) => void (s.voice.sttEngine = engine) });
  return new SpeechRecognizer(host, options.size ?? "base.en", options.browser);
}

const clip = (length: number, peak = 0.5) => new Float32Array(length).fill(peak);

describe("SpeechRecognizer", () => {
  it("boosts the clip and skips silent or short ones without calling the host", async () => {
    const { speech, calls } = fakeSpeech();
    const r = recognizer("whisper-native", { speech, size: "tiny.en" });
    expect(await r.transcribe(clip(16_000, 0.009), "en")).toEqual({ text: "", language: "en" });
    expect(await r.transcribe(clip(1599), "en")).toEqual({ text: "", language: "en" });
    expect(calls).toEqual([]);
    expect(await r.transcribe(clip(1600), "en")).toEqual({ text: "Hi there.", language: "en" });
    expect(calls).toEqual(["transcribe base.en 4800"]);
    expect(r.device).toBe("native");
  });

  it.each([
    ["openai", true, "cloud", "cloud 19200"],
    ["openai", false, "native", "transcribe small.en 19200"],
    ["off", true, "native", "transcribe small.en 19200"],
  ])("engine %s with the cloud allowed %s is served by %s", async (engine, allowCloud, device, call) => {
    const { speech, calls } = fakeSpeech();
    const r = recognizer(engine, { speech, size: "small.en" });
    await r.transcribe(clip(16_000), "en", { allowCloud });
    expect(r.device).toBe(device);
    expect(calls).toEqual([call]);
  });

  it("cleans what the host heard and refuses other languages", async () => {
    const { speech } = fakeSpeech("[MUSIC] Thank you!");
    const r = recognizer("whisper-native", { speech });
    expect((await r.transcribe(clip(16_000), "en")).text).toBe("");
    await expect(r.transcribe(clip(16_000), "de")).rejects.toThrow("Speech input currently supports English only.");
  });

  it("downloads, then warms the native model with a second of silence", async () => {
    const { speech, calls } = fakeSpeech("", false);
    const r = recognizer("whisper-native", { speech, size: "small.en" });
    expect(await r.isReady()).toBe(false);
    const progress: [number, string][] = [];
    await r.prepare((fraction, detail) => progress.push([fraction, detail]));
    expect(progress).toEqual([
      [0, "small.en"],
      [0.5, "small.en"],
    ]);
    expect(calls).toEqual(["status small.en", "status small.en", "download small.en", "transcribe small.en 16000"]);
    r.dispose();
    expect(calls.at(-1)).toBe("unload");
  });

  it("uses the in-view engine without host speech commands, whatever the setting", async () => {
    const worker = new FakeWorker();
    const r = recognizer("whisper-native", { browser: new BrowserWhisperEngine("base.en", () => worker) });
    expect(r.localIsNative).toBe(false);
    void r.transcribe(clip(16_000), "en").catch(() => undefined);
    expect(worker.posted).toEqual([{ type: "load", model: "onnx-community/whisper-base.en" }]);
  });
});

class FakeWorker implements WorkerLike {
  posted: { type: string; id?: number; model?: string }[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  postMessage(message: unknown) {
    this.posted.push(message as { type: string });
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

/** How a promise has ended once the microtasks run out: its value, its error's message, or "pending". */
async function outcome(promise: Promise<unknown>): Promise<unknown> {
  let seen: unknown = "pending";
  promise.then(
    (value) => (seen = value ?? "resolved"),
    (error: Error) => (seen = error.message),
  );
  await new Promise((resolve) => setTimeout(resolve, 0));
  return seen;
}

describe("BrowserWhisperEngine", () => {
  it("loads once for two prepares and reports the device of the load", async () => {
    const worker = new FakeWorker();
    const engine = new BrowserWhisperEngine("tiny.en", () => worker);
    const first = engine.prepare(() => undefined);
    const second = engine.prepare(() => undefined);
    expect(worker.posted).toEqual([{ type: "load", model: "onnx-community/whisper-tiny.en" }]);
    worker.answer({ type: "ready" });
    await Promise.all([first, second]);
    expect(engine.device).toBeNull();
    expect(engine.threads).toBe(1);
    engine.dispose();
    expect(worker.terminated).toBe(true);
  });

  it("transcribes through the worker and fails a load with its message", async () => {
    const worker = new FakeWorker();
    const engine = new BrowserWhisperEngine("base.en", () => worker);
    const loading = engine.prepare(() => undefined);
    worker.answer({ type: "ready", device: "wasm", threads: 1 });
    await loading;
    const pending = engine.transcribe(clip(16_000), "en");
    await Promise.resolve();
    await Promise.resolve();
    const request = worker.posted.find((m) => m.type === "transcribe");
    worker.answer({ type: "result", id: request?.id, text: "(static) hello there", device: "wasm", ms: 80 });
    expect((await pending).text).toBe("hello there");
    engine.setModel("small.en");
    const failing = engine.prepare(() => undefined);
    worker.answer({ type: "error", message: "no such model" });
    await expect(failing).rejects.toThrow("no such model");
  });

  it("a model changed while loading starts a fresh worker, and the first prepare follows the new load", async () => {
    const workers: FakeWorker[] = [];
    const engine = new BrowserWhisperEngine("base.en", () => (workers.push(new FakeWorker()), workers.at(-1)!));
    const first = engine.prepare(() => undefined);
    engine.setModel("small.en");
    expect(workers[0]!.terminated).toBe(true);
    expect(workers[1]?.posted).toEqual([{ type: "load", model: "onnx-community/whisper-small.en" }]);
    workers[0]!.answer({ type: "ready", device: "wasm" });
    expect(engine.ready).toBe(false);
    workers[1]!.answer({ type: "ready", device: "wasm", threads: 1 });
    expect(await outcome(first)).toBe("resolved");
    expect(engine.ready).toBe(true);
  });

  it("dispose fails a load and the transcriptions still waiting", async () => {
    const worker = new FakeWorker();
    const engine = new BrowserWhisperEngine("base.en", () => worker);
    const loading = engine.prepare(() => undefined);
    worker.answer({ type: "ready" });
    await loading;
    const heard = engine.transcribe(clip(16_000), "en");
    await Promise.resolve();
    await Promise.resolve();
    engine.setModel("tiny.en");
    const reloading = engine.prepare(() => undefined);
    engine.dispose();
    expect(await Promise.all([outcome(heard), outcome(reloading)])).toEqual([ENGINE_CLOSED, ENGINE_CLOSED]);
  });

  it("fails the load and every request when the worker's script cannot run", async () => {
    const worker = new FakeWorker();
    const engine = new BrowserWhisperEngine("base.en", () => worker);
    const loading = engine.prepare(() => undefined);
    worker.onerror?.(new ErrorEvent("error"));
    await expect(loading).rejects.toThrow(WORKER_FAILED);
    expect(worker.terminated).toBe(true);
    expect(engine.ready).toBe(false);
  });
});
