import { errorText, logDiagnostic } from "../../core";

/**
 * What a button or a drag does when the host refuses it: the reason goes to
 * the diagnostics and, where the bubble is there to say it, to the user.
 */
export function reportFailure(what: string, notify?: (text: string) => void): (error: unknown) => void {
  return (error) => {
    const text = `Couldn't ${what}: ${errorText(error)}`;
    logDiagnostic("companion", text);
    notify?.(text);
  };
}
