import { createProvider, providerInfo, PROVIDERS, type HostApi, type LlmProvider, type Settings } from "../../core";

type ProviderHost = Pick<HostApi, "settings" | "transport" | "secrets">;

/** The chat's model provider as the settings name it, and which providers have a stored key. */
export class ProviderChoice {
  private readonly hasKey = new Map<string, boolean>();

  constructor(private readonly host: ProviderHost) {}

  private settings(): Settings {
    return this.host.settings.get();
  }

  /** Built fresh each time, so a settings change applies to the next request. */
  provider(): LlmProvider {
    const settings = this.settings();
    const id = settings.ai.provider;
    const configured = (settings.ai.providers as Record<string, { baseUrl: string } | undefined>)[id]?.baseUrl;
    const baseUrl = configured || providerInfo(id)?.defaultBaseUrl;
    // Unknown counts as stored: the gateway attaches a key only when one exists.
    return createProvider(id, this.host.transport, baseUrl, this.hasKey.get(id) ?? true);
  }

  selectedModel(): string {
    const settings = this.settings();
    return (settings.ai.providers as Record<string, { model: string } | undefined>)[settings.ai.provider]?.model ?? "";
  }

  /** One provider after the other; a failed question counts as no key. */
  async refreshKeyStatus(): Promise<void> {
    for (const { id } of PROVIDERS) {
      let stored = false;
      try {
        stored = (await this.host.secrets.status(id)) !== null;
      } catch {
        stored = false;
      }
      this.hasKey.set(id, stored);
    }
  }

  keyStored(id: string): boolean | undefined {
    return this.hasKey.get(id);
  }
}
