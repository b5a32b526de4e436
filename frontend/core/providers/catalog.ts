import type { ProviderId } from "../settings/settings";

export const OLLAMA_DEFAULT_URL = "http://127.0.0.1:11434";
export const OPENAI_DEFAULT_URL = "https://api.openai.com/v1";
export const ANTHROPIC_DEFAULT_URL = "https://api.anthropic.com/v1";
export const GEMINI_DEFAULT_URL = "https://generativelanguage.googleapis.com/v1beta";

export interface ProviderInfo {
  id: ProviderId;
  label: string;
  kind: "local" | "cloud";
  defaultBaseUrl: string;
  needsKey: boolean | "optional";
  customEndpoint: boolean;
  costNote?: string;
  docsUrl: string;
  keyHelpUrl?: string;
  /** Tried in order by `suggestModel`. */
  suggestedModels: readonly RegExp[];
}

export const PROVIDERS: readonly ProviderInfo[] = [
  {
    id: "ollama",
    label: "Ollama (local)",
    kind: "local",
    defaultBaseUrl: OLLAMA_DEFAULT_URL,
    needsKey: false,
    customEndpoint: true,
    docsUrl: "https://github.com/ollama/ollama/blob/main/docs/api.md",
    suggestedModels: [],
  },
  {
    id: "openai",
    label: "OpenAI",
    kind: "cloud",
    defaultBaseUrl: OPENAI_DEFAULT_URL,
    needsKey: true,
    customEndpoint: false,
    costNote: "OpenAI bills your account per token. Mavo never pays for or proxies your usage.",
    docsUrl: "https://platform.openai.com/docs/api-reference",
    keyHelpUrl: "https://platform.openai.com/api-keys",
    suggestedModels: [/^gpt-5-mini$/, /^gpt-4o-mini$/, /^gpt-5\.\d+-mini$/, /^gpt-4\.1-mini$/],
  },
  {
    id: "anthropic",
    label: "Anthropic Claude",
    kind: "cloud",
    defaultBaseUrl: ANTHROPIC_DEFAULT_URL,
    needsKey: true,
    customEndpoint: false,
    costNote: "Anthropic bills your account per token. Mavo never pays for or proxies your usage.",
    docsUrl: "https://docs.anthropic.com/en/api/messages",
    keyHelpUrl: "https://console.anthropic.com/settings/keys",
    suggestedModels: [/haiku/, /sonnet/],
  },
  {
    id: "gemini",
    label: "Google Gemini",
    kind: "cloud",
    defaultBaseUrl: GEMINI_DEFAULT_URL,
    needsKey: true,
    customEndpoint: false,
    costNote:
      "Google may bill your account or apply free-tier limits; free-tier data may be used by Google per its terms.",
    docsUrl: "https://ai.google.dev/gemini-api/docs",
    keyHelpUrl: "https://aistudio.google.com/app/apikey",
    suggestedModels: [/flash(?!.*(image|tts|audio|live|lite))/, /flash/],
  },
  {
    id: "openai-compatible",
    label: "OpenAI-compatible endpoint",
    kind: "cloud",
    defaultBaseUrl: "http://127.0.0.1:1234/v1",
    needsKey: "optional",
    customEndpoint: true,
    costNote: "Compatibility varies by server. Costs depend on whoever runs the endpoint.",
    docsUrl: "https://platform.openai.com/docs/api-reference/chat",
    suggestedModels: [],
  },
];

export function providerInfo(id: string): ProviderInfo | undefined {
  return PROVIDERS.find((p) => p.id === id);
}

export interface LocalModelInfo {
  tag: string;
  name: string;
  params: string;
  approxDownloadGB: number;
  approxMemoryGB: number;
  vision: boolean;
  license: string;
  licenseUrl: string;
  tier: "tiny" | "small" | "medium";
  notes: string;
}

const GEMMA_TERMS = { license: "Gemma Terms of Use", licenseUrl: "https://ai.google.dev/gemma/terms" };
const LLAMA_32 = {
  license: "Llama 3.2 Community License",
  licenseUrl: "https://github.com/meta-llama/llama-models/blob/main/models/llama3_2/LICENSE",
};

export const LOCAL_MODEL_CATALOG: readonly LocalModelInfo[] = [
  {
    tag: "gemma3:1b",
    name: "Gemma 3 1B",
    params: "1B",
    approxDownloadGB: 0.8,
    approxMemoryGB: 1.5,
    vision: false,
    ...GEMMA_TERMS,
    tier: "tiny",
    notes: "Fastest option. Fine for casual chat on older laptops; weaker at reasoning.",
  },
  {
    tag: "llama3.2:1b",
    name: "Llama 3.2 1B",
    params: "1B",
    approxDownloadGB: 1.3,
    approxMemoryGB: 2,
    vision: false,
    ...LLAMA_32,
    tier: "tiny",
    notes: "Very light; good for CPU-only machines.",
  },
  {
    tag: "qwen2.5:3b",
    name: "Qwen 2.5 3B",
    params: "3B",
    approxDownloadGB: 1.9,
    approxMemoryGB: 3,
    vision: false,
    license: "Qwen Research License",
    licenseUrl: "https://github.com/QwenLM/Qwen2.5/blob/main/LICENSE",
    tier: "small",
    notes: "Good instruction following for its size. Check the licence for commercial use.",
  },
  {
    tag: "llama3.2:3b",
    name: "Llama 3.2 3B",
    params: "3B",
    approxDownloadGB: 2,
    approxMemoryGB: 3.5,
    vision: false,
    ...LLAMA_32,
    tier: "small",
    notes: "Balanced default for conversation; runs well on 8 GB of memory or more.",
  },
  {
    tag: "phi4-mini",
    name: "Phi-4 mini 3.8B",
    params: "3.8B",
    approxDownloadGB: 2.5,
    approxMemoryGB: 4,
    vision: false,
    license: "MIT",
    licenseUrl: "https://opensource.org/license/mit",
    tier: "small",
    notes: "Strong reasoning for the size; permissive licence.",
  },
  {
    tag: "gemma3:4b",
    name: "Gemma 3 4B (vision)",
    params: "4B",
    approxDownloadGB: 3.3,
    approxMemoryGB: 5.5,
    vision: true,
    ...GEMMA_TERMS,
    tier: "medium",
    notes: "Understands screenshots. Needs ~6 GB free RAM/VRAM; slower on CPU.",
  },
];

export const RECOMMENDED_TAG = "llama3.2:3b";

/** The first pattern with any match wins; within it the shortest id. */
export function suggestModel(providerId: string, models: readonly { id: string }[]): string | undefined {
  for (const pattern of providerInfo(providerId)?.suggestedModels ?? []) {
    let best: string | undefined;
    for (const { id } of models) {
      if (pattern.test(id) && (best === undefined || id.length < best.length)) best = id;
    }
    if (best !== undefined) return best;
  }
  return undefined;
}

const WEAK_NAMES = /^(tinyllama|smollm|orca-mini)/;
const WEAK_PHI = /^phi(:|$)/;
const WEAK_SIZE = /(^|[:-])(135m|360m|0\.5b)\b/;

/** Models too small to follow classifier prompts reliably. */
export function isWeakChatModel(id: string): boolean {
  const text = id.trim().toLowerCase();
  return WEAK_NAMES.test(text) || WEAK_PHI.test(text) || WEAK_SIZE.test(text);
}

/** The catalog entry that fits this machine's memory, in GB. */
export function recommendModel(totalMemoryGB?: number, freeMemoryGB?: number): LocalModelInfo {
  const budget = Math.max(freeMemoryGB ?? 0, (totalMemoryGB ?? 8) / 2);
  const candidates = LOCAL_MODEL_CATALOG.filter((m) => !m.vision && m.approxMemoryGB <= budget);
  return (
    candidates.find((m) => m.tag === RECOMMENDED_TAG) ?? candidates[candidates.length - 1] ?? LOCAL_MODEL_CATALOG[0]!
  );
}

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

export function formatBytes(bytes?: number | null): string {
  if (bytes === undefined || bytes === null || !Number.isFinite(bytes)) return "—";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value >= 10 || unit === 0 ? value.toFixed(0) : value.toFixed(1);
  return `${text} ${UNITS[unit]}`;
}
