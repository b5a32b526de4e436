import { EVENTS } from "../events";
import type { HostApi } from "../host/host-api";
import type { ProviderId, Settings } from "../settings/settings";
import { providerInfo } from "./catalog";
import { createProvider } from "./create";
import { isLocalOllamaAddress } from "./endpoint";
import type { LlmProvider } from "./types";

/** The client of the chosen (or the given) provider, at its configured address. */
export function providerFromSettings(
  host: Pick<HostApi, "transport">,
  settings: Settings,
  providerId: string = settings.ai.provider,
  useAuth = true,
): LlmProvider {
  const configured = settings.ai.providers[providerId as ProviderId]?.baseUrl ?? "";
  const baseUrl = configured !== "" ? configured : (providerInfo(providerId)?.defaultBaseUrl ?? "");
  return createProvider(providerId, host.transport, baseUrl, useAuth);
}

export interface BenchmarkResult {
  text: string;
  firstTokenMs: number | null;
  totalMs: number;
}

export async function benchmarkModel(
  provider: LlmProvider,
  model: string,
  settings: Settings,
  signal?: AbortSignal,
): Promise<BenchmarkResult> {
  const start = performance.now();
  let firstTokenMs: number | null = null;
  let text = "";
  const stream = provider.streamChat({
    model,
    signal,
    maxTokens: 40,
    temperature: 0.3,
    messages: [{ role: "user", content: "Reply with one short friendly sentence introducing yourself as Mavo." }],
    local: {
      device: settings.ai.device,
      contextSize: Math.min(settings.ai.contextSize, 2048),
      keepAlive: settings.ai.keepAlive,
    },
  });
  for await (const event of stream) {
    if (event.type !== "delta") continue;
    firstTokenMs ??= performance.now() - start;
    text += event.text;
  }
  return { text: text.trim(), firstTokenMs, totalMs: performance.now() - start };
}

export type OllamaStartState = "running" | "remote" | "not_installed" | "started" | "no_response";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** How long a started server is waited for. */
export const OLLAMA_START_WAIT_MS = 20000;

/**
 * Starts the local server when it is not answering, and waits for it. A host
 * that could not start it gives "no_response"; `onStartFailure` hears why.
 */
export async function ensureOllamaRunning(
  host: { system: Pick<HostApi["system"], "startOllama"> },
  provider: Pick<LlmProvider, "checkConnection">,
  baseUrl: string,
  timeoutMs = OLLAMA_START_WAIT_MS,
  onStartFailure?: (error: unknown) => void,
): Promise<OllamaStartState> {
  if ((await provider.checkConnection()).ok) return "running";
  if (!isLocalOllamaAddress(baseUrl)) return "remote";
  let installed: boolean;
  try {
    installed = await host.system.startOllama();
  } catch (error) {
    onStartFailure?.(error);
    return "no_response";
  }
  if (!installed) return "not_installed";
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    await sleep(1000);
    if ((await provider.checkConnection()).ok) return "started";
  }
  return "no_response";
}

export const KEYS_CHANGED_EVENT = EVENTS.keysChanged;

/** Tells every page that a model provider's stored key was saved or deleted. */
export function notifyKeysChanged(host: Pick<HostApi, "events">): Promise<void> {
  return host.events.emit(KEYS_CHANGED_EVENT, null);
}
