import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { defaultClientConditions, defineConfig, type Plugin } from "vite";

const root = import.meta.dirname;

// The in-view speech engine's WebAssembly runtime is served from our own
// assets, copied out of the installed onnxruntime-web package at build time.
function onnxRuntimeFiles(): Plugin {
  const dist = dirname(createRequire(import.meta.url).resolve("onnxruntime-web"));
  const files = ["ort-wasm-simd-threaded.jsep.mjs", "ort-wasm-simd-threaded.jsep.wasm"];
  return {
    name: "mavo-onnx-runtime",
    apply: "build",
    generateBundle() {
      for (const file of files)
        this.emitFile({ type: "asset", fileName: `ort/${file}`, source: readFileSync(join(dist, file)) });
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [onnxRuntimeFiles()],
  // onnxruntime-web's build without its loader inlined: the worker imports
  // the loader from /ort/ instead, and no second copy of the runtime is made.
  resolve: { conditions: ["onnxruntime-web-use-extern-wasm", ...defaultClientConditions] },
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The host serves the pages under a strict CSP: keep every script and style external.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        companion: resolve(root, "companion.html"),
        panel: resolve(root, "panel.html"),
      },
    },
  },
});
