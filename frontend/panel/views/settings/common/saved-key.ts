/** Where a saved key lives, as the user knows it on this system. */
export const KEY_STORE = "the system keyring";

/**
 * The badge of a saved key. An empty host: the key was saved before its host
 * was kept beside it, and the keyring is locked, so the host is not known yet.
 */
export function savedKeyText(boundHost: string): string {
  return boundHost
    ? `Saved in ${KEY_STORE} · only sent to ${boundHost}`
    : `Saved in ${KEY_STORE} · unlock the keyring to see which host it is sent to`;
}
