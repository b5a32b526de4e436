import { providerInfo, PROVIDERS, type ModelInfo, type ProviderInfo, type Settings } from "../../../../core";

export const CLOUD_PROVIDERS: readonly ProviderInfo[] = ["openai", "anthropic", "gemini", "openai-compatible"].map(
  (id) => PROVIDERS.find((p) => p.id === id)!,
);

/** The provider the cloud view opens on. */
export function initialCloudProvider(settings: Settings): string {
  return settings.ai.provider === "ollama" ? "openai" : settings.ai.provider;
}

export function providerModel(settings: Settings, id: string): string {
  return settings.ai.providers[id as keyof Settings["ai"]["providers"]]?.model ?? "";
}

export function providerBaseUrl(settings: Settings, id: string): string {
  const stored = settings.ai.providers[id as keyof Settings["ai"]["providers"]]?.baseUrl ?? "";
  return stored !== "" ? stored : (providerInfo(id)?.defaultBaseUrl ?? "");
}

/** Its model is set and, where a key is needed, one is stored. `keyHost` undefined: not known yet. */
export function canUseProvider(info: ProviderInfo, model: string, keyHost: string | null | undefined): boolean {
  return model !== "" && (info.needsKey !== true || typeof keyHost === "string");
}

/**
 * Why a button that sends with the provider's key is disabled: no key stored,
 * or the vault could not tell (`unknown`). Null when the key is there, not
 * needed, or still being asked for.
 */
export function keyNeededReason(info: ProviderInfo, keyHost: string | null | undefined, unknown: string | null): string | null {
  if (info.needsKey !== true || typeof keyHost === "string") return null;
  if (unknown) return `Mavo can't tell whether your ${info.label} key is stored. Press “Check again” above.`;
  if (keyHost === undefined) return null;
  return `Needs your ${info.label} API key first: paste it above and press “Save key”.`;
}

/** Why "Send a test message" and "Use …" are disabled; null when the provider can be used (or its key is still asked for). */
export function unusableReason(
  info: ProviderInfo,
  model: string,
  keyHost: string | null | undefined,
  unknown: string | null,
): string | null {
  const key = keyNeededReason(info, keyHost, unknown);
  if (key !== null && model === "" && !unknown)
    return `Needs your ${info.label} API key and a model first: save the key above, then test the connection to pick a model.`;
  if (key !== null) return key;
  if (model === "") return "Needs a model first: test the connection to load the list, or type a model id above.";
  return null;
}

export function connectedText(models: readonly ModelInfo[], picked: string | undefined, label: string): string {
  const head = `Connected. ${models.length} models available.`;
  return picked ? `${head} Selected ${picked}; press “Use ${label}”.` : head;
}

/**
 * The chip naming the active provider and model. `missing`: the provider's
 * last listing lacks the model, so it is told rather than shown as ready.
 */
export function activeSummary(settings: Settings, missing = false): { text: string; hasModel: boolean; ready: boolean } {
  const id = settings.ai.provider;
  const label = providerInfo(id)?.label ?? id;
  const model = providerModel(settings, id);
  const named = model ? ` · ${model}${missing ? " (not installed)" : ""}` : " · no model selected";
  return { text: `Active: ${label}${named}`, hasModel: model !== "", ready: model !== "" && !missing };
}
