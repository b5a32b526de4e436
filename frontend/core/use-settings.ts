import { useCallback, useSyncExternalStore } from "react";
import { useHost } from "./host/host-context";
import type { Settings } from "./settings/settings";
import type { SettingsMutator } from "./settings/settings-store";

export function useSettings(): [Settings, (mutator: SettingsMutator) => Promise<void>] {
  const { settings } = useHost();
  const subscribe = useCallback((onChange: () => void) => settings.subscribe(onChange), [settings]);
  const current = useSyncExternalStore(subscribe, () => settings.get());
  const update = useCallback((mutator: SettingsMutator) => settings.update(mutator), [settings]);
  return [current, update];
}
