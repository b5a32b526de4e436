export { AwarenessService, type AwarenessDeps, type AwarenessSnapshot } from "./awareness-service";
export { loadCheckInState, CHECK_IN_STATE_KEY, ProactiveScheduler, type CheckInDeps } from "./check-in-scheduler";
export { ScreenWorker, type ScreenWorkerState } from "./screen-worker";
