import { useCallback } from "react";
import { useHost } from "../host/host-context";
import type { Settings } from "../settings/settings";
import { settingsFailure } from "../settings/settings-failure";
import type { SettingsMutator } from "../settings/settings-store";
import { useStore } from "./useStore";

/** Writes a change; resolves true once it is saved, false when it was refused (and already reported). */
export type SettingsUpdate = (mutator: SettingsMutator) => Promise<boolean>;

/**
 * The page's settings and the one way its views change them: a change that
 * is refused is taken back by the store, and said once on the page and in the
 * diagnostics, so no caller has a failure of its own to handle.
 */
export function useSettings(): [Settings, SettingsUpdate] {
  const { settings } = useHost();
  const update = useCallback<SettingsUpdate>(
    (mutator) =>
      settings.update(mutator).then(
        () => {
          settingsFailure(settings).clear();
          return true;
        },
        (error: unknown) => {
          settingsFailure(settings).report(error);
          return false;
        },
      ),
    [settings],
  );
  return [useStore(settings), update];
}
