/** Names of the events the pages exchange with each other and with the host. */
export const EVENTS = {
  state: "mavo://chat-state",
  command: "mavo://chat-command",
  dataChanged: "mavo://data-changed",
  navigate: "mavo://navigate",
  clickThrough: "mavo://click-through",
  trayPause: "mavo://tray-pause",
  trayAwareness: "mavo://tray-awareness",
  companionVisibility: "mavo://companion-visibility",
  /** To the companion whenever the panel comes on screen or goes (boolean). */
  panelVisibility: "mavo://panel-visibility",
  /** To the companion whenever the screen's work area may have changed (null). */
  workArea: "mavo://work-area",
  keysChanged: "mavo://keys-changed",
  foreground: "mavo://foreground",
  quitting: "mavo://quitting",
  /** Whether a tray host shows Mavo's icon (boolean), whenever that changes. */
  trayIcon: "mavo://tray-icon",
  /** To a page the host reloaded because its web process ended. */
  restarted: "mavo://restarted",
} as const;

export type DataKey = "conversations" | "memories" | "tasks" | "reminders" | "actions";
