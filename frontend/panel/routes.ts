// The panel's pages: one row a route, each view loaded when first shown or
// ahead of that by its `preload`.
import { createElement, lazy, useState, type ComponentType } from "react";
import { PAGES, type PageGroup, type PageId } from "../core/pages";
import type { PageProps, RouteId } from "./navigate";

export type NavGroupLabel = PageGroup;

export interface RouteEntry {
  id: RouteId;
  label: string;
  group: NavGroupLabel | null;
  view: ComponentType<PageProps>;
  /** Loads the view's module without showing it; a failure is the caller's to ignore. */
  preload(): Promise<unknown>;
}

type ViewModule = { default: ComponentType<PageProps> };

/**
 * A view loaded on first use. One whose module has already loaded renders at
 * once: a lazy view suspends on its first render even then, and a page
 * revealed after its fallback is held back a third of a second.
 */
function loadable(load: () => Promise<ViewModule>): Pick<RouteEntry, "view" | "preload"> {
  let loaded: ComponentType<PageProps> | null = null;
  let pending: Promise<ViewModule> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (module) => {
        loaded = module.default;
        return module;
      },
      (error: unknown) => {
        // A failed load may be tried again by the next visit.
        pending = null;
        throw error;
      },
    ));
  const Lazy = lazy(preload);
  function View(props: PageProps) {
    // Chosen once a mount, so the module arriving meanwhile never remounts the page.
    const [Chosen] = useState<ComponentType<PageProps>>(() => loaded ?? Lazy);
    return createElement(Chosen, props);
  }
  return { view: View, preload };
}

const page = (id: PageId) => ({ id, ...PAGES[id] });

export const ROUTES: readonly RouteEntry[] = [
  { ...page("chat"), ...loadable(() => import("./views/chat")) },
  { ...page("history"), ...loadable(() => import("./views/history")) },
  { ...page("memory"), ...loadable(() => import("./views/memory")) },
  { ...page("tasks"), ...loadable(() => import("./views/tasks")) },
  { ...page("ai"), ...loadable(() => import("./views/settings/ai")) },
  { ...page("voice"), ...loadable(() => import("./views/settings/voice")) },
  { ...page("search"), ...loadable(() => import("./views/settings/search")) },
  { ...page("personality"), ...loadable(() => import("./views/settings/personality")) },
  { ...page("appearance"), ...loadable(() => import("./views/settings/appearance")) },
  { ...page("awareness"), ...loadable(() => import("./views/settings/awareness")) },
  { ...page("screen"), ...loadable(() => import("./views/settings/screen")) },
  { ...page("actions"), ...loadable(() => import("./views/settings/actions")) },
  { ...page("performance"), ...loadable(() => import("./views/settings/performance")) },
  { ...page("shortcuts"), ...loadable(() => import("./views/shortcuts")) },
  { ...page("about"), ...loadable(() => import("./views/settings/about")) },
  { id: "onboarding", label: "Setup", group: null, ...loadable(() => import("./views/onboarding")) },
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
