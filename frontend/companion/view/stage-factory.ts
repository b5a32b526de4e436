import type { AvatarStageLike, StageFactory } from "./stage-types";

// three.js and the stage load in a chunk of their own, fetched as the view
// mounts: the page draws the poster and starts its services meanwhile.
export const createAvatarStage: StageFactory = async (options) => {
  const { AvatarStage } = await import("../avatar");
  return new AvatarStage({
    ...options,
    animation: options.animation as "full" | "reduced" | "off",
    performance: options.performance as "battery" | "balanced" | "quality",
  }) as unknown as AvatarStageLike;
};
