import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, logDiagnostic, notifyKeysChanged, useHost } from "../../../../core";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";
import { useConfirm, type ConfirmRequest } from "../../../shell/confirm";

export interface SecretKey {
  /**
   * The host the stored key is sent to: undefined while asking or when the
   * vault could not tell (see `unknown`), null without a key, "" for a key
   * saved before its host was kept beside it.
   */
  host: string | null | undefined;
  /** Why the vault could not tell whether a key is stored, as it said; null once it told. */
  unknown: string | null;
  /** Asks the vault again; fails with the vault's reason when it cannot tell. */
  check(): Promise<string | null>;
  /** Asks again as the user asked: "Checking…" until the vault answers. */
  recheck(): void;
  /** Stores the trimmed key (bound to `endpoint`'s host when given); throws the host's refusal. */
  save(key: string, endpoint?: string): Promise<void>;
  /** Asks `question`, then deletes the key; true once the vault reports none. */
  remove(question: ConfirmRequest): Promise<boolean>;
}

type Status = { host: string | null | undefined; unknown: string | null };

/**
 * Why the vault could not tell, in words: its own sentences as they are; the
 * keyring's raw description of a failure (a keyring service that is not
 * there) said plainly, the description itself kept for diagnostics.
 */
function unknownReason(id: string, error: unknown): string {
  const text = errorText(error);
  if (!text.startsWith(PLATFORM_TEXTS.keyringFailure)) return text;
  logDiagnostic("keys", `the ${id} key's status: ${text}`);
  return PLATFORM_TEXTS.noKeyringAnswered;
}

/**
 * The key kept by the host's vault under `id` (none for undefined): never read
 * back, only whether and for which host it is stored. `announce` tells the
 * companion, whose cache of stored keys covers model providers only.
 */
export function useSecretKey(id: string | undefined, { announce }: { announce: boolean }): SecretKey {
  const host = useHost();
  const confirm = useConfirm();
  const [status, setStatus] = useState<Status>({ host: id ? undefined : null, unknown: null });
  // An answer for another id, or after unmount, is dropped.
  const asked = useRef(id);
  asked.current = id;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const check = useCallback(async () => {
    const still = () => mounted.current && asked.current === id;
    if (!id) return null;
    try {
      const found = await host.secrets.status(id);
      if (still()) setStatus({ host: found, unknown: null });
      return found;
    } catch (error) {
      // A busy or locked keyring is not "no key": the page says it could not tell.
      if (still()) setStatus({ host: undefined, unknown: unknownReason(id, error) });
      throw error;
    }
  }, [host, id]);

  // A status the vault cannot read shows as unknown, with its reason; nothing else is to be done with it here.
  const checkQuietly = useCallback(() => check().catch(() => undefined), [check]);

  useEffect(() => {
    setStatus({ host: id ? undefined : null, unknown: null });
    void checkQuietly();
  }, [checkQuietly, id]);

  const save = async (key: string, endpoint?: string) => {
    if (!id) return;
    await host.secrets.set(id, key.trim(), endpoint?.trim());
    await checkQuietly();
    if (announce) await notifyKeysChanged(host);
  };

  const remove = async (question: ConfirmRequest) => {
    if (!id || !(await confirm(question))) return false;
    await host.secrets.remove(id);
    const left = await checkQuietly();
    if (announce) await notifyKeysChanged(host);
    return left === null;
  };

  const recheck = () => {
    setStatus({ host: undefined, unknown: null });
    void checkQuietly();
  };

  return { host: status.host, unknown: status.unknown, check, recheck, save, remove };
}
