import type { HostApi } from "./host/host-api";
import { errorText } from "./log";

/** What the user is told when the database cannot be used: nothing is saved until it can. */
export function databaseNotice(error: unknown): string {
  const reason = errorText(error);
  return (
    `Mavo can't save conversations or memories right now: its database mavo.db couldn't be opened (${reason}). ` +
    "The file was left as it is."
  );
}

/**
 * Everything to tell the user once when the program starts: the host's own
 * notices and, when the database failed, why nothing is being saved.
 */
export function startupNotices(host: HostApi, databaseError?: unknown): string[] {
  const notices = [...(host.startupNotices ?? [])];
  if (databaseError !== undefined) notices.push(databaseNotice(databaseError));
  return notices;
}
