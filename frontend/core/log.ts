import { cutText } from "./text";
import { redactSecrets } from "./providers/errors";

export interface DiagnosticEntry {
  at: number;
  source: string;
  message: string;
  /** "note" for what went as it should (a measurement, a model ready); absent for a fault. */
  kind?: "note";
}

/** The latest measurements; each writer replaces only its own members. */
export interface Metrics {
  lastReplyMs?: number;
  lastFirstTokenMs?: number;
  lastReplyAt?: number;
  lastFirstVisibleMs?: number;
  lastFirstAudioMs?: number;
  lastSpeechMs?: number;
  lastTtsStartMs?: number;
  lastSpeechUnderruns?: number;
  lastTtsPhraseMs?: number;
  lastReminderAt?: number;
  avatarFps?: number;
  avatarAt?: number;
  /** The GL renderer that draws the character, and whether it is software; written as the character loads. */
  avatarRenderer?: string;
  avatarSoftware?: boolean;
  sttMs?: number;
  sttThreads?: number;
}

/** A failure as the sentence it carries: an Error's message, anything else as text. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const DIAGNOSTICS_KEY = "mavo.diagnostics";
const METRICS_KEY = "mavo.metrics";
const MAX_ENTRIES = 30;
const MAX_MESSAGE = 500;

export function readDiagnostics(): DiagnosticEntry[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(DIAGNOSTICS_KEY) ?? "[]");
    return Array.isArray(parsed) ? (parsed as DiagnosticEntry[]) : [];
  } catch {
    return [];
  }
}

/** A fault, for the report's recent errors. Never fails: a diagnostics line must not become another error. */
export function logDiagnostic(source: string, message: string): void {
  store(source, message);
}

/** Something that went as it should but is worth a line (a measurement, a model ready); never listed as an error. */
export function logNote(source: string, message: string): void {
  store(source, message, "note");
}

function store(source: string, message: string, kind?: "note"): void {
  try {
    const entry: DiagnosticEntry = { at: Date.now(), source, message: cutText(redactSecrets(message), MAX_MESSAGE) };
    if (kind) entry.kind = kind;
    const list = [entry, ...readDiagnostics()];
    // Over the limit the oldest note goes first: a line per reply must not push the errors out.
    while (list.length > MAX_ENTRIES) {
      const note = list.findLastIndex((e) => e.kind === "note");
      list.splice(note >= 0 ? note : list.length - 1, 1);
    }
    localStorage.setItem(DIAGNOSTICS_KEY, JSON.stringify(list));
  } catch {
    // Storage unavailable or full: the entry is dropped.
  }
}

export function clearDiagnostics(): void {
  try {
    localStorage.removeItem(DIAGNOSTICS_KEY);
  } catch {
    // Nothing to clear where there is no storage.
  }
}

export function readMetrics(): Metrics {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(METRICS_KEY) ?? "{}");
    return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Metrics) : {};
  } catch {
    return {};
  }
}

export function recordMetrics(patch: Partial<Metrics>): void {
  try {
    localStorage.setItem(METRICS_KEY, JSON.stringify({ ...readMetrics(), ...patch }));
  } catch {
    // A lost measurement is harmless.
  }
}
