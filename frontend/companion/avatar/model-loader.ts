import type { AnimationClip, Object3D } from "three";
import { markStart } from "./start-marks";

export const MODEL_URL = "/models/mavo.glb";

export interface ModelFile {
  scene: Object3D;
  animations: AnimationClip[];
}

const importLoader = () =>
  Promise.all([
    import("three/examples/jsm/loaders/GLTFLoader.js"),
    import("three/examples/jsm/libs/meshopt_decoder.module.js"),
  ]).then((modules) => {
    markStart("model-loader");
    return modules;
  });

// Bytes fetched ahead of the stage, each taken by the first load of its url.
const early = new Map<string, Promise<ArrayBuffer>>();

/**
 * Starts fetching a model file and its loader before any stage asks for them,
 * so that they come in while the page's other scripts run. A failure here is
 * the stage's to report: its load then fetches again.
 */
export function prefetchModel(url: string = MODEL_URL): void {
  if (early.has(url)) return;
  const bytes = fetch(url).then((response) => {
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    return response.arrayBuffer();
  });
  bytes.then(() => markStart("model-fetched"), () => undefined);
  bytes.catch(() => undefined);
  early.set(url, bytes);
  importLoader().catch(() => undefined);
}

/**
 * Downloads and decodes a glTF file, the loader and the meshopt decoder
 * imported on first use and side by side. `onProgress` hears the share
 * loaded whenever the download knows its total.
 */
export async function loadModelFile(url: string, onProgress: (share: number) => void): Promise<ModelFile> {
  const fetched = early.get(url);
  early.delete(url);
  const [[{ GLTFLoader }, { MeshoptDecoder }], prefetched] = await Promise.all([
    importLoader(),
    fetched?.catch(() => null) ?? null,
  ]);
  const loader = new GLTFLoader();
  loader.setMeshoptDecoder(MeshoptDecoder);
  if (prefetched) {
    onProgress(1);
    const gltf = await loader.parseAsync(prefetched, url.slice(0, url.lastIndexOf("/") + 1));
    markStart("model-parsed");
    return { scene: gltf.scene, animations: gltf.animations };
  }
  const gltf = await loader.loadAsync(url, (event) => {
    if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
  });
  markStart("model-parsed");
  return { scene: gltf.scene, animations: gltf.animations };
}
