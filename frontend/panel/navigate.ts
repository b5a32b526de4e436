// Where the panel can go and what a page is given: a leaf module, so the pages
// can name routes without importing the route table that loads them.
import type { PageId } from "../core/pages";

export type RouteId = PageId | "onboarding";

/** What a page receives from the shell. */
export interface PageProps {
  route: RouteId;
  /** Only the chat view uses it: start a screen capture at once. */
  autoCapture?: boolean;
  /** Only the setup guide uses it: the page it was opened from. */
  openedFrom?: RouteId;
}

/** Shows a page: the hash listener of the shell reads the new route. */
export function navigate(route: RouteId | `${RouteId}?${string}`): void {
  window.location.hash = route;
}
