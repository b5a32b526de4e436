import { CATEGORY_LABEL, identifyApp, type ForegroundApp } from "../../../../core";

export const BUILT_IN_PRIVATE_APPS = [
  "Password managers (KeePass, 1Password, Bitwarden, LastPass, Dashlane)",
  "Lock screen and sign-in prompts",
  "Windows with titles mentioning passwords, banking, login, OTP or private/incognito browsing",
] as const;

/** The typed name as stored: trimmed, lower case, ending in ".exe"; null when blank. */
export function privateAppName(text: string): string | null {
  const name = text.trim().toLowerCase();
  if (name === "") return null;
  return name.endsWith(".exe") ? name : `${name}.exe`;
}

export function withApp(list: readonly string[], name: string): string[] {
  return list.includes(name) ? [...list] : [...list, name];
}

/** What the live view says after "What Mavo sees right now: ". */
export function liveText(current: ForegroundApp | null, paused: boolean): string {
  if (paused) return "nothing (paused)";
  if (!current) return "switch to another app to see it here";
  if (current.excluded) return "a private app (details hidden)";
  const app = identifyApp(current.exe);
  const title = current.title ? ` — “${current.title}”` : "";
  return `${app.name} (${CATEGORY_LABEL[app.category]})${title}`;
}
