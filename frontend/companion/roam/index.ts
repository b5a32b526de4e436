export { idleMode, Roamer, ROAM_STEP_MS, STEP_PX, WALK_SPEED, type RoamerDeps, type RoamState } from "./roamer";
export { followWorkArea, WALK_RETRY_MS } from "./follow-work-area";
