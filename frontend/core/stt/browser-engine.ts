import { logNote, recordMetrics } from "../log";
import { BROWSER_WHISPER_MODELS, ENGLISH_ONLY, type SttEngine, type SttResult } from "./engines";
import { cleanTranscript, MIN_ENGINE_SAMPLES, preGain } from "./transcript";

/** What the engine needs of its worker; a real module worker in the page. */
export interface WorkerLike {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

export type WorkerMessage =
  | { type: "progress"; fraction: number; detail: string }
  | { type: "ready"; device?: string; threads?: number }
  | { type: "result"; id: number; text: string; device?: string; ms?: number }
  | { type: "error"; id?: number; message: string };

// A worker whose script cannot run sends no message at all; without this the
// load and every request would wait for ever.
export const WORKER_FAILED = "The in-view speech engine couldn't start.";
export const ENGINE_CLOSED = "The in-view speech engine was closed before it answered.";
export const MODEL_CHANGED = "The speech model changed before this was recognized. Please say it again.";

function moduleWorker(): WorkerLike {
  return new Worker(new URL("./whisper.worker.ts", import.meta.url), { type: "module", name: "mavo-speech" });
}

const repoOf = (size: string) => (BROWSER_WHISPER_MODELS.find((m) => m.size === size) ?? BROWSER_WHISPER_MODELS[1]).repo;

interface Pending {
  resolve(text: string): void;
  reject(error: Error): void;
}

/** A whisper model run inside the web view, in a worker off the page's thread. */
export class BrowserWhisperEngine implements SttEngine {
  readonly id = "whisper-local";
  readonly languages = ["en"];
  size: string;
  ready = false;
  device: string | null = null;
  threads = 1;
  lastMs: number | null = null;
  private worker: WorkerLike | null = null;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private onProgress: (fraction: number, detail: string) => void = () => undefined;
  private loading: { promise: Promise<void>; resolve(): void; reject(e: Error): void } | null = null;

  constructor(
    size = "base.en",
    private readonly createWorker: () => WorkerLike = moduleWorker,
    private readonly caches: () => CacheStorage | undefined = () => globalThis.caches,
  ) {
    this.size = size;
  }

  setModel(size: string): void {
    if (size === this.size) return;
    this.size = size;
    this.ready = false;
    const waiting = this.loading;
    if (!waiting) return;
    // The worker is still loading the old model: start again on a fresh one,
    // and whoever waited for the old load gets the new load's outcome.
    this.loading = null;
    this.closeWorker(new Error(MODEL_CHANGED));
    this.prepare(this.onProgress).then(waiting.resolve, waiting.reject);
  }

  async isReady(): Promise<boolean> {
    if (this.ready) return true;
    try {
      const storage = this.caches();
      if (!storage) return false;
      const cache = await storage.open("transformers-cache");
      const repo = repoOf(this.size);
      return (await cache.keys()).some((request) => request.url.includes(repo));
    } catch {
      return false;
    }
  }

  prepare(onProgress: (fraction: number, detail: string) => void): Promise<void> {
    if (this.ready) return Promise.resolve();
    this.onProgress = onProgress;
    if (this.loading) return this.loading.promise;
    let resolve!: () => void;
    let reject!: (e: Error) => void;
    const promise = new Promise<void>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    this.loading = { promise, resolve, reject };
    try {
      this.workerOrNew().postMessage({ type: "load", model: repoOf(this.size) });
    } catch (error) {
      this.loading = null;
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
    return promise;
  }

  async transcribe(samples: Float32Array, language: string, signal?: { allowCloud?: boolean } | AbortSignal): Promise<SttResult> {
    if (language !== "en") throw new Error(ENGLISH_ONLY);
    await this.prepare(this.onProgress);
    const boosted = preGain(samples);
    if (boosted.length < MIN_ENGINE_SAMPLES) return { text: "", language };
    const abort = signal instanceof AbortSignal ? signal : undefined;
    const id = this.nextId++;
    const text = await new Promise<string>((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      abort?.addEventListener("abort", () => {
        this.pending.delete(id);
        reject(new DOMException("Transcription aborted", "AbortError"));
      });
      this.workerOrNew().postMessage({ type: "transcribe", id, audio: boosted }, [boosted.buffer]);
    });
    return { text: cleanTranscript(text), language };
  }

  /** Ends the worker; a load or a transcription still waiting for it fails. */
  dispose(): void {
    this.failAll(new Error(ENGINE_CLOSED));
  }

  private workerOrNew(): WorkerLike {
    if (this.worker) return this.worker;
    const worker = this.createWorker();
    // A worker let go of may still have answers under way; they are not ours any more.
    worker.onmessage = (event) => {
      if (this.worker === worker) this.received(event.data as WorkerMessage);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      if (this.worker === worker) this.failAll(new Error(WORKER_FAILED));
    };
    this.worker = worker;
    return worker;
  }

  private closeWorker(error: Error): void {
    this.worker?.terminate();
    this.worker = null;
    const requests = [...this.pending.values()];
    this.pending.clear();
    for (const request of requests) request.reject(error);
  }

  private failAll(error: Error): void {
    const loading = this.loading;
    this.loading = null;
    this.ready = false;
    this.closeWorker(error);
    loading?.reject(error);
  }

  private received(message: WorkerMessage): void {
    switch (message.type) {
      case "progress":
        this.onProgress(message.fraction, message.detail);
        return;
      case "ready": {
        this.ready = true;
        this.device = message.device ?? null;
        this.threads = message.threads ?? 1;
        const loading = this.loading;
        this.loading = null;
        logNote(
          "voice",
          `speech model ${this.size} ready on ${this.device ?? "cpu"} with ${this.threads} thread${this.threads === 1 ? "" : "s"}`,
        );
        loading?.resolve();
        return;
      }
      case "result": {
        this.lastMs = message.ms ?? null;
        if (message.ms) recordMetrics({ sttMs: message.ms, sttThreads: this.threads });
        const request = this.pending.get(message.id);
        this.pending.delete(message.id);
        request?.resolve(message.text);
        return;
      }
      case "error": {
        if (message.id === undefined) {
          const loading = this.loading;
          this.loading = null;
          loading?.reject(new Error(message.message));
          return;
        }
        const request = this.pending.get(message.id);
        this.pending.delete(message.id);
        request?.reject(new Error(message.message));
      }
    }
  }
}
