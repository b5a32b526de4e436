import { CATEGORY_LABEL, identifyApp, type ForegroundApp } from "../../../../core";

export const BUILT_IN_PRIVATE_APPS = [
  "Password managers (KeePass, 1Password, Bitwarden, LastPass, Dashlane)",
  "Lock screen and sign-in prompts",
  "Windows with titles mentioning passwords, banking, login, OTP or private/incognito browsing",
] as const;

/** The typed name as stored: trimmed and lower case, as programs are named here; null when blank. */
export function privateAppName(text: string): string | null {
  const name = text.trim().toLowerCase();
  return name === "" ? null : name;
}

// The host compares names without letter case and a final ".exe", as the app
// table's keys are made, so "signal" and an older "signal.exe" are one entry.
export function withApp(list: readonly string[], name: string): string[] {
  const key = identifyApp(name).key;
  return list.some((entry) => identifyApp(entry).key === key) ? [...list] : [...list, name];
}

/** What the live view says after "What Mavo sees right now: ". */
export function liveText(current: ForegroundApp | null, paused: boolean): string {
  if (paused) return "nothing (paused)";
  if (!current) return "switch to another app to see it here";
  if (current.excluded) return "a private app (details hidden)";
  const app = identifyApp(current.name);
  const title = current.title ? ` — “${current.title}”` : "";
  return `${app.name} (${CATEGORY_LABEL[app.category]})${title}`;
}
