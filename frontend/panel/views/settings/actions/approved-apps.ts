import type { Settings } from "../../../../core";

export type ApprovedApp = Settings["tools"]["approvedApps"][number];

/** Every entry of `path` named `text` trimmed; a blank text keeps the old names. */
export function renameApp(apps: readonly ApprovedApp[], path: string, text: string): ApprovedApp[] {
  const name = text.trim();
  if (name === "") return [...apps];
  return apps.map((app) => (app.path === path ? { ...app, name } : app));
}

export function removeApp(apps: readonly ApprovedApp[], path: string): ApprovedApp[] {
  return apps.filter((app) => app.path !== path);
}

/** The picked file at the end, replacing any entry of the same path. */
export function addApp(apps: readonly ApprovedApp[], picked: { name: string; path: string }): ApprovedApp[] {
  return [...removeApp(apps, picked.path), { name: picked.name, path: picked.path }];
}

export function withGrant(granted: readonly string[], id: string, on: boolean): string[] {
  const rest = granted.filter((g) => g !== id);
  return on ? [...rest, id] : rest;
}

export function statusTone(status: string): "ok" | "warn" | "err" {
  if (status === "executed") return "ok";
  return status === "denied" ? "warn" : "err";
}
