export interface AttachedImage {
  mimeType: string;
  base64: string;
}

export type ReminderAction = "done" | "snooze" | "dismiss";

/** What she says of a fired reminder; its card shows the same. */
export function reminderCaption(text: string): string {
  return `Reminder: ${text}`;
}

/** A message to the chat controller, from either window ("mavo://chat-command"). */
export type ChatCommand =
  | { type: "send"; text: string; image?: AttachedImage | null }
  | { type: "open-urls"; urls: string[] }
  | { type: "open-search"; query: string }
  | { type: "cancel" }
  | { type: "new" }
  | { type: "load"; id: number }
  | { type: "confirm"; id: number; ok: boolean }
  | { type: "stop-speaking" }
  | { type: "retry" }
  | { type: "request-state" }
  | { type: "reminder"; id: number; action: ReminderAction }
  | { type: "invoke" };
