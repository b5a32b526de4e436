import { isWeakChatModel, providerInfo, type Settings } from "../../../core";
import { pagePath } from "../../../core/pages";

export interface ChatSettings {
  provider: string;
  label: string;
  model: string;
  isLocal: boolean;
  canCapture: boolean;
  weakModel: boolean;
}

/** What the chat view derives from the settings on every render. */
export function chatSettings(settings: Settings): ChatSettings {
  const provider = settings.ai.provider;
  const model = settings.ai.providers[provider as keyof Settings["ai"]["providers"]]?.model ?? "";
  const isLocal = provider === "ollama";
  return {
    provider,
    label: providerInfo(provider)?.label ?? provider,
    model,
    isLocal,
    canCapture: settings.screen.enabled && (isLocal || settings.screen.allowCloudUpload),
    weakModel: isLocal && model !== "" && isWeakChatModel(model),
  };
}

/** Why a capture is refused, or null when it may run. */
export function captureRefusal(settings: Settings): string | null {
  if (chatSettings(settings).canCapture) return null;
  return settings.screen.enabled
    ? `Sending screenshots to a cloud provider is off. Allow it in ${pagePath("screen")}, or switch to a local vision model.`
    : `Screen help is off. Turn it on in ${pagePath("screen")}.`;
}
