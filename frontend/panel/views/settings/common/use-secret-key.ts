import { useCallback, useEffect, useRef, useState } from "react";
import { notifyKeysChanged, useHost } from "../../../../core";
import { useConfirm, type ConfirmRequest } from "../../../shell/confirm";

export interface SecretKey {
  /**
   * The host the stored key is sent to: undefined while asking, null without a
   * key, "" for a key saved before its host was kept beside it.
   */
  host: string | null | undefined;
  /** Asks the vault again; a failure counts as no key. */
  check(): Promise<string | null>;
  /** Stores the trimmed key (bound to `endpoint`'s host when given); throws the host's refusal. */
  save(key: string, endpoint?: string): Promise<void>;
  /** Asks `question`, then deletes the key; true once the vault reports none. */
  remove(question: ConfirmRequest): Promise<boolean>;
}

/**
 * The key kept by the host's vault under `id` (none for undefined): never read
 * back, only whether and for which host it is stored. `announce` tells the
 * companion, whose cache of stored keys covers model providers only.
 */
export function useSecretKey(id: string | undefined, { announce }: { announce: boolean }): SecretKey {
  const host = useHost();
  const confirm = useConfirm();
  const [bound, setBound] = useState<string | null | undefined>(id ? undefined : null);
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
    const found = id ? await host.secrets.status(id).catch(() => null) : null;
    if (mounted.current && asked.current === id) setBound(found);
    return found;
  }, [host, id]);

  useEffect(() => {
    setBound(id ? undefined : null);
    void check();
  }, [check, id]);

  const save = async (key: string, endpoint?: string) => {
    if (!id) return;
    await host.secrets.set(id, key.trim(), endpoint?.trim());
    await check();
    if (announce) await notifyKeysChanged(host);
  };

  const remove = async (question: ConfirmRequest) => {
    if (!id || !(await confirm(question))) return false;
    await host.secrets.remove(id);
    const left = await check();
    if (announce) await notifyKeysChanged(host);
    return left === null;
  };

  return { host: bound, check, save, remove };
}
