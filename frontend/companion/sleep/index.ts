export { SleepController, WAKE_GREETING, type MicMode, type SleepDeps } from "./sleep-controller";
export {
  AWAKE_STATES,
  SLEEP_TRANSITIONS,
  SleepStateMachine,
  WAKE_DEBOUNCE_MS,
  type SleepActivity,
  type SleepEvent,
  type SleepState,
  type SleepTransition,
} from "./sleep-machine";
