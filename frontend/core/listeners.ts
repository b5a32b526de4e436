/**
 * Calls every listener with the value. One that throws is logged and skipped:
 * the others still hear the value, and the caller's own work (a save, a
 * delivery to the other pages) still happens.
 */
export function callEach<T>(listeners: Iterable<(value: T) => void>, value: T, what: string): void {
  for (const listener of [...listeners]) {
    try {
      listener(value);
    } catch (error) {
      console.error(`A ${what} listener failed:`, error);
    }
  }
}
