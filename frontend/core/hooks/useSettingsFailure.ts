import { useHost } from "../host/host-context";
import { settingsFailure } from "../settings/settings-failure";
import { useStore } from "./useStore";

/** The sentence of the page's latest refused settings change, or null once a change is saved. */
export function useSettingsFailure(): string | null {
  const { settings } = useHost();
  return useStore(settingsFailure(settings));
}
