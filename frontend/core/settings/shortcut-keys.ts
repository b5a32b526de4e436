// Shortcuts as the user reads them. Stored accelerators keep the portable
// modifier names ("CommandOrControl"), which are Ctrl on a keyboard here; every
// text that names a shortcut reads it from the settings, so it names the keys
// that work now, or none when the user turned that shortcut off.
import type { Settings } from "./settings";

export type ShortcutName = keyof Settings["shortcuts"];

const CONTROL = /^(CommandOrControl|CommandOrCtrl|CmdOrControl|CmdOrCtrl|Control)$/i;

/** "CommandOrControl+Alt+J" as the keys read: ["Ctrl", "Alt", "J"]; none for a blank one. */
export function acceleratorKeys(accelerator: string): string[] {
  const text = accelerator.trim();
  if (!text) return [];
  // A last "+" after a separator is the plus key itself ("Ctrl++").
  const plusKey = text === "+" || text.endsWith("++");
  const keys = (plusKey ? text.slice(0, -1) : text)
    .split("+")
    .map((key) => key.trim())
    .filter(Boolean);
  if (plusKey) keys.push("+");
  return keys.map((key) => (CONTROL.test(key) ? "Ctrl" : key));
}

/** "CommandOrControl+Alt+J" as one text, "Ctrl+Alt+J"; "" for a blank one. */
export function acceleratorText(accelerator: string): string {
  return acceleratorKeys(accelerator).join("+");
}

/** The keys of one of the user's shortcuts, as they read; "" when it is off. */
export function shortcutText(settings: Settings, name: ShortcutName): string {
  return acceleratorText(settings.shortcuts[name]);
}

/** A label with its shortcut after it in brackets, or the label alone when the shortcut is off. */
export function withShortcut(label: string, settings: Settings, name: ShortcutName): string {
  const keys = shortcutText(settings, name);
  return keys ? `${label} (${keys})` : label;
}
