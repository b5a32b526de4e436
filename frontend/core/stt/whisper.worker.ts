// The in-view speech recognizer: transformers.js on onnxruntime-web, one
// thread, everything it runs coming from Mavo's own assets.
import { env, pipeline } from "@huggingface/transformers";
import { createWorkerHandler, type IncomingMessage, type LoadProgress, type Recognize } from "./whisper-worker";

// Workers that onnxruntime starts for itself load this script too; they are
// its own and must not answer our messages.
if (!self.name.startsWith("em-pthread")) {
  env.allowLocalModels = false;
  env.useBrowserCache = true;
  const wasm = env.backends.onnx.wasm;
  if (wasm) {
    wasm.wasmPaths = {
      mjs: new URL("/ort/ort-wasm-simd-threaded.jsep.mjs", self.location.href).href,
      wasm: new URL("/ort/ort-wasm-simd-threaded.jsep.wasm", self.location.href).href,
    };
    wasm.numThreads = 1;
  }

  const handle = createWorkerHandler(
    async (model, onProgress) => {
      const asr = await pipeline("automatic-speech-recognition", model, {
        device: "wasm",
        progress_callback: (report: unknown) => onProgress(report as LoadProgress),
      });
      return ((audio, options) => asr(audio, options)) as Recognize;
    },
    (message) => self.postMessage(message),
  );
  self.onmessage = (event: MessageEvent<IncomingMessage>) => void handle(event.data);
}
