import { acceleratorText } from "../core";

/** How to come back to the panel on a desktop that shows no tray icon. */
export function wayBackWithoutTray(openChat: string): string {
  const keys = acceleratorText(openChat);
  return `There's no tray icon on this desktop. To come back to this window, start Mavo again${keys ? ` or press ${keys}` : ""}.`;
}
