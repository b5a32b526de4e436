import { afterEach, expect, it, vi } from "vitest";
import { loadModelFile, prefetchModel } from "./model-loader";

// The smallest glTF there is: a scene with nothing in it.
const MODEL = JSON.stringify({ asset: { version: "2.0" }, scenes: [{ nodes: [] }], scene: 0 });

/** A server that answers each request with the next status in turn (200 with the model once they run out). */
function serve(...statuses: number[]) {
  const fetched = vi.fn(async (_request: RequestInfo | URL) => {
    const status = statuses.shift() ?? 200;
    return status === 200 ? new Response(MODEL) : new Response("gone", { status });
  });
  vi.stubGlobal("fetch", fetched);
  return fetched;
}

afterEach(() => vi.unstubAllGlobals());

it("a model fetched ahead is read from those bytes by the first load alone; a retry fetches anew", async () => {
  const fetched = serve();
  prefetchModel("/models/a.gltf");
  prefetchModel("/models/a.gltf");
  expect(fetched).toHaveBeenCalledOnce();
  const progress = vi.fn();
  const first = await loadModelFile("/models/a.gltf", progress);
  expect(first.scene.children).toEqual([]);
  expect(progress).toHaveBeenCalledWith(1);
  expect(fetched).toHaveBeenCalledOnce();
  await loadModelFile("/models/a.gltf", () => undefined);
  expect(fetched).toHaveBeenCalledTimes(2);
});

it("a fetch ahead that the server refused leaves the load to fetch the model itself", async () => {
  const fetched = serve(404);
  prefetchModel("/models/b.gltf");
  const model = await loadModelFile("/models/b.gltf", () => undefined);
  expect(model.scene).toBeTruthy();
  expect(fetched).toHaveBeenCalledTimes(2);
});
