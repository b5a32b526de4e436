import { acceleratorText, errorText, type HostApi, type Settings, type ShortcutName } from "../../../core";

export const SHORTCUTS: readonly { key: ShortcutName; label: string }[] = [
  { key: "toggleCompanion", label: "Show / hide Mavo" },
  { key: "toggleClickThrough", label: "Toggle click-through" },
  { key: "openChat", label: "Open chat" },
  { key: "pushToTalk", label: "Push to talk" },
  { key: "callMavo", label: "Call / wake Mavo" },
  { key: "toggleSleep", label: "Sleep / wake Mavo" },
  { key: "understandScreen", label: "Share my screen with Mavo" },
];

export const labelOf = (key: ShortcutName) => SHORTCUTS.find((s) => s.key === key)?.label ?? key;

/**
 * Why the typed keys can't be the shortcut `key` (one sentence), or null when
 * they can: a text that names no keys, keys another program holds or that
 * another of Mavo's shortcuts has. A blank text turns the shortcut off and is
 * never refused.
 */
export async function shortcutRefusal(host: HostApi, settings: Settings, key: ShortcutName, typed: string): Promise<string | null> {
  if (!typed) return null;
  let heldBy: string | null;
  try {
    ({ heldBy } = await host.shortcuts.check(typed));
  } catch (error) {
    return errorText(error);
  }
  if (heldBy === null || heldBy === settings.shortcuts[key].trim()) return null;
  const other = SHORTCUTS.find((s) => s.key !== key && settings.shortcuts[s.key].trim() === heldBy);
  return other ? `${acceleratorText(typed)} is already the shortcut for “${other.label}”.` : null;
}

/**
 * What the field says of refused keys: why, and that the shortcut before still
 * holds. The field shows that one again, so a reason that doesn't name the
 * keys typed is led by them.
 */
export function keptText(settings: Settings, key: ShortcutName, typed: string, why: string): string {
  const before = acceleratorText(settings.shortcuts[key]);
  const keys = acceleratorText(typed);
  const reason = why.includes(typed) || why.includes(keys) ? why : `${keys}: ${why}`;
  return `${reason} “${labelOf(key)}” ${before ? `keeps ${before}` : "stays off"}.`;
}
