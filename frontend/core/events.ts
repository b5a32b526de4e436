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
  keysChanged: "mavo://keys-changed",
  foreground: "mavo://foreground",
  quitting: "mavo://quitting",
  windowShape: "mavo://window-shape",
} as const;

export type DataKey = "conversations" | "memories" | "tasks" | "reminders" | "actions";
