import { describe, expect, it } from "vitest";
import type { WorkerMessage } from "./browser-engine";
import { createWorkerHandler, type PipelineFactory, type Recognize } from "./whisper-worker";

function harness(recognize: Recognize = async () => ({ text: " hello " })) {
  const posted: WorkerMessage[] = [];
  const loads: string[] = [];
  let clock = 0;
  const factory: PipelineFactory = async (model, onProgress) => {
    loads.push(model);
    onProgress({ status: "initiate", file: "config.json" });
    onProgress({ status: "progress", file: "encoder.onnx", loaded: 10, total: 100 });
    onProgress({ status: "progress", file: "decoder.onnx", loaded: 0, total: 100 });
    onProgress({ status: "progress", file: "encoder.onnx", loaded: 100, total: 100 });
    if (model === "broken") throw new Error("Could not locate file");
    if (model === "offline") throw new TypeError("Load failed");
    return async (audio, options) => ((clock += 41.6), recognize(audio, options));
  };
  const handle = createWorkerHandler(factory, (m) => posted.push(m), () => clock);
  return { posted, loads, handle };
}

describe("the speech worker", () => {
  it("reports progress over every file fetched and loads a model once", async () => {
    const { posted, loads, handle } = harness();
    await handle({ type: "load", model: "onnx-community/whisper-base.en" });
    expect(posted).toEqual([
      { type: "progress", fraction: 0.1, detail: "encoder.onnx" },
      { type: "progress", fraction: 0.05, detail: "decoder.onnx" },
      { type: "progress", fraction: 0.5, detail: "encoder.onnx" },
      { type: "ready", device: "wasm", threads: 1 },
    ]);
    posted.length = 0;
    await handle({ type: "load", model: "onnx-community/whisper-base.en" });
    expect(posted).toEqual([{ type: "ready" }]);
    expect(loads).toEqual(["onnx-community/whisper-base.en"]);
  });

  it("transcribes in 30 s chunks, joins a list result and rounds the time", async () => {
    const seen: number[] = [];
    const { posted, handle } = harness(async (_audio, options) => {
      seen.push(options.chunk_length_s);
      return [{ text: " one" }, { text: "two " }];
    });
    await handle({ type: "load", model: "m" });
    posted.length = 0;
    await handle({ type: "transcribe", id: 7, audio: new Float32Array(16_000) });
    expect(seen).toEqual([30]);
    expect(posted).toEqual([{ type: "result", id: 7, text: "one two", device: "wasm", ms: 42 }]);
  });

  it("answers failures as errors, with the request's id when it had one", async () => {
    const { posted, handle } = harness(async () => {
      throw new Error("out of memory");
    });
    await handle({ type: "transcribe", id: 1, audio: new Float32Array(10) });
    await handle({ type: "load", model: "broken" });
    await handle({ type: "load", model: "offline" });
    await handle({ type: "load", model: "m" });
    await handle({ type: "transcribe", id: 2, audio: new Float32Array(10) });
    expect(posted.filter((m) => m.type === "error")).toEqual([
      { type: "error", id: 1, message: "Speech model not loaded" },
      { type: "error", message: "Could not locate file" },
      { type: "error", message: "Couldn't download the speech model (Load failed). Check the connection and try again." },
      { type: "error", id: 2, message: "out of memory" },
    ]);
  });
});
