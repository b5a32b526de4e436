import type { WorkerMessage } from "./browser-engine";

/** A transformers.js progress report; only "progress" ones carry byte counts. */
export interface LoadProgress {
  status: string;
  file?: string;
  loaded?: number;
  total?: number;
}

export type Recognize = (audio: Float32Array, options: { chunk_length_s: number }) => Promise<unknown>;

/** What the worker needs of transformers.js: a pipeline for a model. */
export type PipelineFactory = (model: string, onProgress: (report: LoadProgress) => void) => Promise<Recognize>;

export type IncomingMessage = { type: "load"; model: string } | { type: "transcribe"; id: number; audio: Float32Array };

const NOT_LOADED = "Speech model not loaded";

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : String(error);
}

// A model host out of reach surfaces as the view's bare fetch error ("Load
// failed", "Failed to fetch"); the user is told what it was about.
function downloadFailure(error: unknown): unknown {
  if (!(error instanceof TypeError) || !/fetch|load failed|network/i.test(error.message)) return error;
  return new Error(`Couldn't download the speech model (${error.message}). Check the connection and try again.`);
}

function joinText(output: unknown): string {
  const pieces = Array.isArray(output) ? output : [output];
  return pieces
    .map((piece) => (piece && typeof piece === "object" && typeof (piece as { text?: unknown }).text === "string" ? (piece as { text: string }).text : ""))
    .join(" ")
    .trim();
}

/**
 * The message side of the speech worker, apart from transformers.js so that
 * it can be driven with a fake pipeline. One model at a time stays loaded.
 */
export function createWorkerHandler(
  makePipeline: PipelineFactory,
  post: (message: WorkerMessage) => void,
  now: () => number = () => performance.now(),
): (message: IncomingMessage) => Promise<void> {
  let loadedModel: string | null = null;
  let recognize: Recognize | null = null;

  const load = async (model: string) => {
    if (recognize && loadedModel === model) {
      post({ type: "ready" });
      return;
    }
    // Bytes per file, so the fraction covers every file fetched so far.
    const files = new Map<string, { loaded: number; total: number }>();
    const onProgress = (report: LoadProgress) => {
      if (report.status !== "progress" || !report.file) return;
      files.set(report.file, { loaded: report.loaded ?? 0, total: report.total ?? 0 });
      let loaded = 0;
      let total = 0;
      for (const f of files.values()) {
        loaded += f.loaded;
        total += f.total;
      }
      post({ type: "progress", fraction: total > 0 ? Math.min(1, loaded / total) : 0, detail: report.file });
    };
    recognize = null;
    loadedModel = null;
    let next: Recognize;
    try {
      next = await makePipeline(model, onProgress);
    } catch (error) {
      throw downloadFailure(error);
    }
    recognize = next;
    loadedModel = model;
    post({ type: "ready", device: "wasm", threads: 1 });
  };

  const transcribe = async (id: number, audio: Float32Array) => {
    if (!recognize) throw new Error(NOT_LOADED);
    const started = now();
    const text = joinText(await recognize(audio, { chunk_length_s: 30 }));
    post({ type: "result", id, text, device: "wasm", ms: Math.round(now() - started) });
  };

  return async (message) => {
    try {
      if (message.type === "load") await load(message.model);
      else if (message.type === "transcribe") await transcribe(message.id, message.audio);
    } catch (error) {
      post(message.type === "transcribe" ? { type: "error", id: message.id, message: messageOf(error) } : { type: "error", message: messageOf(error) });
    }
  };
}
