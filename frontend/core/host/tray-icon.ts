import type { Store } from "../hooks/useStore";

/**
 * Whether a tray host shows Mavo's icon: what the page's bridge said at its
 * start, then every word of the host since. Without a tray host the pages
 * name the ways in that exist instead (a second launch, the shortcuts).
 */
export function trackTrayIcon(initial: boolean, listen: (handler: (shown: boolean) => void) => void): Store<boolean> {
  let shown = initial;
  const listeners = new Set<() => void>();
  listen((next) => {
    if (next === shown) return;
    shown = next;
    for (const listener of [...listeners]) listener();
  });
  return {
    get: () => shown,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** A host that always has, or never has, a tray icon. */
export function fixedTrayIcon(shown: boolean): Store<boolean> {
  return { get: () => shown, subscribe: () => () => undefined };
}
