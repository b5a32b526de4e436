// The Ollama setup's rules, apart from the view: which model to pick, where a
// loaded model sits, what a download asks and what a test reports.
import {
  isWeakChatModel,
  recommendModel,
  type BenchmarkResult,
  type LocalModelInfo,
  type ModelInfo,
  type RunningModel,
  type SystemInfo,
} from "../../../../core";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

export const CONTEXT_SIZES = [1024, 2048, 4096, 8192, 16384] as const;

export const KEEP_ALIVE_OPTIONS = [
  { value: "0", label: "Unload right after each reply (least memory)" },
  { value: "5m", label: "5 minutes (default)" },
  { value: "30m", label: "30 minutes" },
  { value: "-1", label: "Keep loaded until Mavo closes" },
] as const;

// The download page picks the installer for the visitor's system.
export const GET_OLLAMA_URL = "https://ollama.com/download";
export const OLLAMA_SITE = "ollama.com";

export const PAUSED_DOWNLOAD = "Download paused. Start it again to resume.";

/** A start the host made that Ollama never answered. */
export function startedButSilent(waitedMs: number): string {
  return `Mavo started Ollama, but it didn't answer within ${Math.round(waitedMs / 1000)} seconds.`;
}

const GIB = 1024 ** 3;

export function contextLabel(size: number): string {
  return `${size.toLocaleString()} tokens`;
}

/** The model to select after a refresh, or null to leave the setting as it is. */
export function modelToSelect(models: readonly ModelInfo[], current: string, recommendedTag: string): string | null {
  if (current !== "" && models.some((m) => m.id === current)) return null;
  const usable = models.filter((m) => !isWeakChatModel(m.id));
  const pick = usable.find((m) => m.id.startsWith(recommendedTag)) ?? usable[0];
  return pick ? pick.id : null;
}

export interface MachineMemory {
  totalGB?: number;
  freeGB?: number;
  vramGB?: number;
}

export function machineMemory(info: SystemInfo | undefined): MachineMemory {
  if (!info) return {};
  const vram = info.gpus.length > 0 ? Math.max(...info.gpus.map((g) => g.dedicatedVramBytes)) / GIB : undefined;
  return { totalGB: info.totalMemoryBytes / GIB, freeGB: info.availableMemoryBytes / GIB, vramGB: vram };
}

/** The catalog entry for this machine: sized by its total and its free memory. */
export function recommendedModel(memory: MachineMemory): LocalModelInfo {
  return recommendModel(memory.totalGB, memory.freeGB);
}

export function catalogDescription(memory: MachineMemory): string {
  const machine =
    memory.totalGB === undefined ? "" : `${PLATFORM_TEXTS.machineMemory(memory.totalGB.toFixed(0), memory.vramGB?.toFixed(0))} `;
  return `${PLATFORM_TEXTS.modelCatalog} ${machine}Sizes are approximate; licences are set by each model's creator.`;
}

/** "fully on GPU", "on CPU", a split, or "" when the size does not tell. */
export function placement(model: RunningModel): string {
  if (!model.sizeBytes) return "";
  const p = Math.round(((model.sizeVramBytes ?? 0) / model.sizeBytes) * 100);
  if (p >= 99) return "fully on GPU";
  if (p <= 1) return "on CPU";
  return `${p}% GPU / ${100 - p}% CPU`;
}

export function isInstalled(tag: string, models: readonly ModelInfo[]): boolean {
  return models.some((m) => m.id === tag || m.id === `${tag}:latest`);
}

/** A tag typed by the user; only these characters reach Ollama. */
export function customTag(text: string): string | null {
  const tag = text.trim();
  return /^[A-Za-z0-9_./:-]+$/.test(tag) ? tag : null;
}

export function downloadQuestion(tag: string, sizeGB?: number, memoryGB?: number): { title: string; body: string } {
  const parts = [
    sizeGB !== undefined ? `Download size: about ${sizeGB} GB.` : "The size will be shown once the download starts.",
    memoryGB !== undefined ? `Needs roughly ${memoryGB} GB of free RAM/VRAM while Mavo is replying.` : "",
    "Ollama downloads the model from its registry and stores it in its own folder. You can remove it later here.",
  ];
  return { title: `Download ${tag}?`, body: parts.filter(Boolean).join(" ") };
}

export type TestState = { state: "idle" | "running" | "ok" | "err"; text: string };

export function testOutcome(result: BenchmarkResult): TestState {
  if (!result.text) return { state: "err", text: "The model returned an empty reply." };
  const seconds = ((result.firstTokenMs ?? 0) / 1000).toFixed(1);
  return { state: "ok", text: `“${result.text}” — first word after ${seconds}s` };
}
