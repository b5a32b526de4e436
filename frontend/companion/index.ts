export type { AttachedImage, ChatCommand, ReminderAction } from "./chat/commands";
export { WINDOW_SIZES } from "./window/window-settings";
export { SHORTCUT_ORDER, type ShortcutKey } from "./window/shortcuts";
