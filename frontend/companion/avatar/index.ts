export { BoneRig, JOINT_SLOTS, normalizeBoneName, type JointSlot } from "./bone-rig";
export {
  ANIMATION_PRIORITIES,
  ANIMATION_STATES,
  AnimationDirector,
  type AnimationSnapshot,
  type AnimationState,
  type PlayOptions,
  type PlayResult,
} from "./director";
export { generatePose } from "./pose";
export {
  blendPose,
  frameRateFor,
  NEUTRAL_POSE,
  POSE_CHANNELS,
  type EmotionInput,
  type Performance,
  type PoseInputs,
  type PoseRecord,
} from "./pose-record";
export { ManualClock, PAGE_CLOCK, type FrameClock } from "./frame-clock";
export { AvatarStage, MODEL_URL, type AnimationMode, type AvatarStageOptions, type AvatarStatus } from "./stage";
export { installVirtualRig, VIRTUAL_RIG_BANDS, type VirtualRigUniforms } from "./virtual-rig";
