import { errorText, logDiagnostic } from "./log";

function argText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return errorText(value);
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/**
 * Every `console.error` of the page also becomes a diagnostics line, so a
 * failure the page only logs can still be read in About & diagnostics.
 * Returns the function that puts the console back.
 */
export function forwardConsoleErrors(source: string, target: Pick<Console, "error"> = console): () => void {
  const original = target.error;
  target.error = (...args: unknown[]) => {
    original.apply(target, args);
    // "What failed", error → "What failed: reason".
    logDiagnostic(source, args.map((arg) => argText(arg).replace(/:\s*$/, "")).join(": "));
  };
  return () => {
    target.error = original;
  };
}
