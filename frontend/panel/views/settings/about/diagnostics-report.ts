// The plain-text report the About page offers for bug reports. It is built
// from what the page already shows; keys never reach the page, so none can leak.
import { formatBytes, providerInfo, type DiagnosticEntry, type Metrics, type Settings, type SystemInfo } from "../../../../core";

export interface ReportInput {
  kind: string;
  info?: SystemInfo;
  processMemory?: number;
  settings: Settings;
  metrics: Metrics;
  diagnostics: readonly DiagnosticEntry[];
}

/** Milliseconds as seconds with one decimal, or "—". */
export function seconds(ms: number | undefined): string {
  return ms === undefined || !Number.isFinite(ms) ? "—" : `${(ms / 1000).toFixed(1)} s`;
}

function iso(ms: number | undefined): string | undefined {
  if (ms === undefined || !Number.isFinite(ms)) return undefined;
  return new Date(ms).toISOString();
}

export function awarenessState(settings: Settings): "paused" | "on" | "off" {
  const { enabled, paused } = settings.awareness;
  return enabled ? (paused ? "paused" : "on") : "off";
}

// A switch as the report says it: the words the awareness state uses too, never a raw true or false.
const onOff = (on: boolean) => (on ? "on" : "off");
const yesNo = (yes: boolean) => (yes ? "yes" : "no");

const entryLine = (d: DiagnosticEntry) => `${iso(d.at) ?? "?"} [${d.source}] ${d.message}`;

export function diagnosticsReport({ kind, info, processMemory, settings, metrics, diagnostics }: ReportInput): string {
  const errors = diagnostics.filter((d) => d.kind !== "note");
  const notes = diagnostics.filter((d) => d.kind === "note");
  const id = settings.ai.provider;
  const model = settings.ai.providers[id as keyof Settings["ai"]["providers"]]?.model ?? "";
  const gpus =
    info && info.gpus.length > 0
      ? info.gpus.map((g) => `${g.name} (${formatBytes(g.dedicatedVramBytes)})`).join(", ")
      : "none detected";
  const granted = settings.tools.granted.length > 0 ? settings.tools.granted.join(", ") : "none";
  const lines = [
    `Mavo ${info?.appVersion ?? "?"} (${kind})`,
    `OS: ${info?.os ?? "?"}`,
    `RAM: ${info ? formatBytes(info.totalMemoryBytes) : "?"} · CPUs: ${info?.cpuCount ?? "?"}`,
    `GPU: ${gpus}`,
    `AI: ${providerInfo(id)?.label ?? id} · model ${model || "(none)"} · device ${settings.ai.device} · ctx ${settings.ai.contextSize}`,
    `Voice: tts ${onOff(settings.voice.ttsEnabled)} · muted ${yesNo(settings.voice.muted)} · stt ${settings.voice.sttEngine} · wake ${onOff(settings.voice.wakeWord)}`,
    `Permissions: awareness ${awarenessState(settings)} · screen ${onOff(settings.screen.enabled)} · periodic screen ${onOff(settings.screen.periodic)} · actions ${granted}`,
    `Mode: check-ins ${settings.proactive.mode} · idle ${settings.companion.idle.mode} · performance ${settings.companion.performance}`,
    `Last reply: ${seconds(metrics.lastReplyMs)} (first word ${seconds(metrics.lastFirstTokenMs)}) · last reminder ${iso(metrics.lastReminderAt) ?? "never"}`,
    `Mavo process memory: ${formatBytes(processMemory)} (WebView processes not included)`,
    `Avatar: ${metrics.avatarFps ?? "—"} frames/s rendered (checked ${metrics.avatarAt !== undefined ? new Date(metrics.avatarAt).toLocaleString() : "never"})`,
    "",
    "Recent errors (secrets redacted):",
    ...errors.slice(0, 10).map(entryLine),
  ];
  // What went as it should (timings, a model ready) is no error: listed apart, when there is any.
  if (notes.length > 0) lines.push("", "Recent notes:", ...notes.slice(0, 10).map(entryLine));
  return lines.join("\n");
}
