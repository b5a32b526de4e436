import { prefetchModel } from "../avatar/model-loader";
import { markStart } from "../avatar/start-marks";
import type { AvatarStageLike, StageFactory } from "./stage-types";

const importStage = () =>
  import("../avatar").then((stage) => {
    markStart("stage-chunk");
    return stage;
  });

/** Starts fetching what the stage needs (its chunk, the model and its loader), ahead of the view. */
export function prefetchStage(): void {
  importStage().catch(() => undefined);
  prefetchModel();
}

// three.js and the stage load in a chunk of their own, fetched as the view
// mounts: the page draws the poster and starts its services meanwhile.
export const createAvatarStage: StageFactory = async (options) => {
  const { AvatarStage } = await importStage();
  return new AvatarStage({
    ...options,
    animation: options.animation as "full" | "reduced" | "off",
    performance: options.performance as "battery" | "balanced" | "quality",
  }) as unknown as AvatarStageLike;
};
