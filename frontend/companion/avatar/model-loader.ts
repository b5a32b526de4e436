import type { AnimationClip, Object3D } from "three";

export interface ModelFile {
  scene: Object3D;
  animations: AnimationClip[];
}

/**
 * Downloads and decodes a glTF file, the loader and the meshopt decoder
 * imported on first use and side by side. `onProgress` hears the share
 * loaded whenever the download knows its total.
 */
export async function loadModelFile(url: string, onProgress: (share: number) => void): Promise<ModelFile> {
  const [{ GLTFLoader }, { MeshoptDecoder }] = await Promise.all([
    import("three/examples/jsm/loaders/GLTFLoader.js"),
    import("three/examples/jsm/libs/meshopt_decoder.module.js"),
  ]);
  const loader = new GLTFLoader();
  loader.setMeshoptDecoder(MeshoptDecoder);
  const gltf = await loader.loadAsync(url, (event) => {
    if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
  });
  return { scene: gltf.scene, animations: gltf.animations };
}
