import type { RouteId } from "./routes";

/** Shows a page: the hash listener of the shell reads the new route. */
export function navigate(route: RouteId | `${RouteId}?${string}`): void {
  window.location.hash = route;
}
