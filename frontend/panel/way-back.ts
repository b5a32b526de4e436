/** An accelerator as the keys read on a keyboard here: "CommandOrControl+Alt+J" is Ctrl+Alt+J. */
export function keysOf(accelerator: string): string {
  return accelerator
    .split("+")
    .map((key) => (/^(CommandOrControl|CmdOrCtrl|CommandOrCtrl|CmdOrControl|Control)$/i.test(key) ? "Ctrl" : key))
    .join("+");
}

/** How to come back to the panel on a desktop that shows no tray icon. */
export function wayBackWithoutTray(openChat: string): string {
  const keys = openChat.trim() ? ` or press ${keysOf(openChat.trim())}` : "";
  return `There's no tray icon on this desktop. To come back to this window, start Mavo again${keys}.`;
}
