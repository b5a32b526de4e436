/**
 * Marks a step of her stage's start on the page's performance timeline
 * (`mavo:<step>`), once per page: the start-up bench reads where the time
 * between the poster and her first 3D frame goes.
 */
export function markStart(step: string): void {
  if (typeof performance === "undefined" || !performance.mark) return;
  const name = `mavo:${step}`;
  if (performance.getEntriesByName?.(name).length) return;
  performance.mark(name);
}
