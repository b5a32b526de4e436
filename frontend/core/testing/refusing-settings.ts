import { sharedFile } from "../settings/fake-store-file";
import { normalizeSettings, type Settings } from "../settings/settings";
import { SettingsStore } from "../settings/settings-store";

/** The real settings store over a file in memory whose saves can be refused, as a full or read-only disk does. */
export async function refusingSettings(initial?: Partial<Settings> | Settings) {
  const file = sharedFile(initial);
  const settings = new SettingsStore(file.open);
  await settings.init();
  return {
    settings,
    file,
    refuse: (on: boolean) => file.failNextSaves(on),
    /** What the file holds now: the value the page must show again after a refusal. */
    stored: (): Settings => normalizeSettings(file.data.get("settings")),
  };
}
