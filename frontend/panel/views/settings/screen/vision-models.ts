import { OLLAMA_DEFAULT_URL, OllamaProvider, type Settings, type Transport } from "../../../../core";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

export interface ProbedModel {
  id: string;
  vision: boolean;
}

export function ollamaAddress(settings: Settings): string {
  return settings.ai.providers.ollama.baseUrl.trim() || OLLAMA_DEFAULT_URL;
}

/**
 * The installed Ollama models, each asked one after another whether it reads
 * images; an answer that fails or does not tell counts as no. Listing that
 * fails gives an empty list.
 */
export async function probeVisionModels(transport: Transport, baseUrl: string, signal?: AbortSignal): Promise<ProbedModel[]> {
  const ollama = new OllamaProvider(transport, baseUrl);
  let models;
  try {
    models = await ollama.listModels(signal);
  } catch {
    return [];
  }
  const probed: ProbedModel[] = [];
  for (const model of models) {
    if (signal?.aborted) break;
    const vision = await ollama.supportsVision(model.id, signal).catch(() => undefined);
    probed.push({ id: model.id, vision: vision === true });
  }
  return probed;
}

/** The periodic switch's hint: the first reason it cannot be used, else where it runs. */
export function periodicHint(settings: Settings): string {
  if (!settings.awareness.enabled) return "Needs Desktop awareness on (to skip private apps).";
  if (settings.ai.visionModel === "") return "Pick a local vision model above first.";
  if (!settings.screen.enabled) return "Enable screenshots above first.";
  return PLATFORM_TEXTS.periodicScreenLocal;
}

export function periodicUsable(settings: Settings): boolean {
  return settings.screen.enabled && settings.awareness.enabled && settings.ai.visionModel !== "";
}
