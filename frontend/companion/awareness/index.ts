export { AwarenessService, type AwarenessDeps, type AwarenessSnapshot } from "./awareness-service";
export { loadProactiveState, PROACTIVE_KEY, ProactiveScheduler, type ProactiveDeps } from "./proactive-scheduler";
export { ScreenWorker, type ScreenWorkerState } from "./screen-worker";
