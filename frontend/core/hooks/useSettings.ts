import { useCallback } from "react";
import { useHost } from "../host/host-context";
import type { Settings } from "../settings/settings";
import type { SettingsMutator } from "../settings/settings-store";
import { useStore } from "./useStore";

export function useSettings(): [Settings, (mutator: SettingsMutator) => Promise<void>] {
  const { settings } = useHost();
  const update = useCallback((mutator: SettingsMutator) => settings.update(mutator), [settings]);
  return [useStore(settings), update];
}
