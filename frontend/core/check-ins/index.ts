// When the companion may speak first, and the pause the tray and the settings set.
export { clearExpiredPause } from "./expired-pause";
export { CHECK_IN_PAUSE_MS, checkInsPaused } from "./pause";
export {
  inQuietHours,
  initialCheckInState,
  mayCheckIn,
  nextCheckInAt,
  parseHHMM,
  USER_QUIET_MS,
  type CheckInDecision,
  type CheckInState,
} from "./rules";
