import { callEach } from "../listeners";
import { errorText, logDiagnostic } from "../log";
import type { SettingsSource } from "./settings-store";

/** What the page says when a change of the settings did not reach the file. */
export function notSavedText(error: unknown): string {
  const reason = errorText(error).trim();
  return reason ? `Your change wasn't saved: ${reason}` : "Your change wasn't saved.";
}

/** The latest settings change of a page that failed, until one is saved again. */
export class SettingsFailure {
  private text: string | null = null;
  private readonly listeners = new Set<(text: string | null) => void>();

  get(): string | null {
    return this.text;
  }

  subscribe(listener: (text: string | null) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** Says so on the page and in the diagnostics. */
  report(error: unknown): void {
    this.text = notSavedText(error);
    logDiagnostic("settings", this.text);
    callEach(this.listeners, this.text, "settings failure");
  }

  clear(): void {
    if (this.text === null) return;
    this.text = null;
    callEach(this.listeners, null, "settings failure");
  }
}

const failures = new WeakMap<SettingsSource, SettingsFailure>();

/** The one failure record of a page's settings, shared by every view that writes them. */
export function settingsFailure(source: SettingsSource): SettingsFailure {
  let failure = failures.get(source);
  if (!failure) {
    failure = new SettingsFailure();
    failures.set(source, failure);
  }
  return failure;
}
