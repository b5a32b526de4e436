import { AvatarStage, type AnimationMode, type Performance } from "../avatar";
import type { AvatarStageLike, StageFactory } from "./stage-types";

export const createAvatarStage: StageFactory = (options) =>
  new AvatarStage({
    ...options,
    animation: options.animation as AnimationMode,
    performance: options.performance as Performance,
  }) as unknown as AvatarStageLike;
