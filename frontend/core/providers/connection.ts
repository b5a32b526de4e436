import { toProviderError } from "./errors";
import type { ConnectionStatus } from "./types";

/**
 * The connection check of a service whose model list needs the key: the list,
 * counted. Only a cancellation is raised; any other failure is the provider
 * error's own sentence, so the settings page can show it as it stands.
 */
export async function checkByListing(
  provider: string,
  listModels: () => Promise<readonly unknown[]>,
  connected: (count: number) => string,
): Promise<ConnectionStatus> {
  try {
    return { ok: true, detail: connected((await listModels()).length) };
  } catch (thrown) {
    const error = toProviderError(provider, thrown);
    if (error.code === "cancelled") throw error;
    return { ok: false, detail: error.userMessage };
  }
}
