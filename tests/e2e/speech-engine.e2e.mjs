// The in-view speech engine inside the real web view: its module worker and
// the onnxruntime files it runs come from Mavo's own assets. No model host is
// reachable here, so a model load must fail with a message, never hang.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { withApp } from "./webdriver.mjs";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "frontend", "dist");
const workerAsset = () => "/assets/" + readdirSync(join(dist, "assets")).find((f) => /^whisper\.worker-.*\.js$/.test(f));

export const tests = {
  async "the speech worker starts in the view and a model it cannot fetch fails with a message"(ctx) {
    await withApp(ctx, async (d) => {
      const got = await d.execAsync(
        `const [url, done] = arguments;
         const seen = [];
         const w = new Worker(url, { type: "module", name: "mavo-speech" });
         w.onerror = (e) => done({ seen, failed: String(e.message || "the script did not run") });
         w.onmessage = (e) => { seen.push(e.data); if (e.data.type !== "progress") done({ seen }); };
         w.postMessage({ type: "load", model: "onnx-community/whisper-tiny.en" });
         setTimeout(() => done({ seen, failed: "no answer" }), 20000);`,
        [workerAsset()],
      );
      assert.equal(got.failed, undefined);
      const last = got.seen.at(-1);
      assert.equal(last.type, "error");
      assert.equal(last.id, undefined);
      assert.ok(last.message.length > 0);
    });
  },

  async "the shipped onnxruntime loads from Mavo's assets on one thread without cross-origin isolation"(ctx) {
    await withApp(ctx, async (d) => {
      const got = await d.execAsync(
        `const done = arguments[0];
         const src = 'const m = await import("mavo://localhost/ort/ort-wasm-simd-threaded.jsep.mjs");' +
           'try { const mod = await m.default({ locateFile: (f) => "mavo://localhost/ort/" + f, numThreads: 1 });' +
           'postMessage({ init: typeof mod._OrtInit, isolated: self.crossOriginIsolated }); }' +
           'catch (e) { postMessage({ failed: String(e && e.message || e) }); }';
         const w = new Worker(URL.createObjectURL(new Blob([src], { type: "text/javascript" })), { type: "module" });
         w.onerror = (e) => done({ failed: String(e.message || "the script did not run") });
         w.onmessage = (e) => done(e.data);
         setTimeout(() => done({ failed: "no answer" }), 20000);`,
      );
      assert.deepEqual(got, { init: "function", isolated: false });
    });
  },
};
