// The panel's pages: one row a route, each view loaded only when first shown.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import type { PageProps, RouteId } from "./navigate";

export type NavGroupLabel = "Mavo" | "Settings";

export interface RouteEntry {
  id: RouteId;
  label: string;
  group: NavGroupLabel | null;
  view: LazyExoticComponent<ComponentType<PageProps>>;
}

export const ROUTES: readonly RouteEntry[] = [
  { id: "chat", label: "Chat", group: "Mavo", view: lazy(() => import("./views/chat")) },
  { id: "history", label: "History", group: "Mavo", view: lazy(() => import("./views/history")) },
  { id: "memory", label: "Memory", group: "Mavo", view: lazy(() => import("./views/memory")) },
  { id: "tasks", label: "Tasks & reminders", group: "Mavo", view: lazy(() => import("./views/tasks")) },
  { id: "ai", label: "AI & models", group: "Settings", view: lazy(() => import("./views/settings/ai")) },
  { id: "voice", label: "Voice & language", group: "Settings", view: lazy(() => import("./views/settings/voice")) },
  { id: "search", label: "Web search", group: "Settings", view: lazy(() => import("./views/settings/search")) },
  { id: "personality", label: "Personality & check-ins", group: "Settings", view: lazy(() => import("./views/settings/personality")) },
  { id: "appearance", label: "Avatar & window", group: "Settings", view: lazy(() => import("./views/settings/appearance")) },
  { id: "awareness", label: "Desktop awareness", group: "Settings", view: lazy(() => import("./views/settings/awareness")) },
  { id: "screen", label: "Screen help", group: "Settings", view: lazy(() => import("./views/settings/screen")) },
  { id: "actions", label: "Actions & permissions", group: "Settings", view: lazy(() => import("./views/settings/actions")) },
  { id: "performance", label: "Performance", group: "Settings", view: lazy(() => import("./views/settings/performance")) },
  { id: "shortcuts", label: "Shortcuts", group: "Settings", view: lazy(() => import("./views/shortcuts")) },
  { id: "about", label: "About & diagnostics", group: "Settings", view: lazy(() => import("./views/settings/about")) },
  { id: "onboarding", label: "Setup", group: null, view: lazy(() => import("./views/onboarding")) },
];

export interface NavGroup {
  label: NavGroupLabel;
  items: readonly RouteEntry[];
}

export const NAV_GROUPS: readonly NavGroup[] = (["Mavo", "Settings"] as const).map((label) => ({
  label,
  items: ROUTES.filter((r) => r.group === label),
}));

export const PANEL_ROUTES: ReadonlySet<string> = new Set(ROUTES.map((r) => r.id));

export function routeEntry(id: RouteId): RouteEntry {
  return ROUTES.find((r) => r.id === id) ?? ROUTES[0];
}

export interface RouteRead {
  route: RouteId;
  capture: boolean;
}

/** The route and capture request a location hash names; anything unknown is the chat. */
export function readRoute(hash: string): RouteRead {
  const text = hash.startsWith("#") ? hash.slice(1) : hash;
  const [path = "", query = ""] = text.split("?");
  const named = path === "settings" ? "ai" : path;
  const route = (PANEL_ROUTES.has(named) ? named : "chat") as RouteId;
  return { route, capture: query.includes("capture=1") };
}
