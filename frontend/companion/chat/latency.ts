import { logNote, recordMetrics } from "../../core";

export type TimingMark = "firstToken" | "firstVisible" | "firstSpeak" | "firstAudio" | "generated" | "spoken";

/** Milliseconds since the turn began for each mark; a mark is set once. */
export class TurnTimings {
  readonly t0: number;
  readonly marks: Record<TimingMark, number | null> = {
    firstToken: null,
    firstVisible: null,
    firstSpeak: null,
    firstAudio: null,
    generated: null,
    spoken: null,
  };

  constructor(private readonly now: () => number = Date.now) {
    this.t0 = now();
  }

  mark(name: TimingMark): void {
    if (this.marks[name] === null) this.marks[name] = Math.round(this.now() - this.t0);
  }
}

const show = (ms: number | null) => (ms === null ? "–" : `${ms} ms`);

export function recordTurnLatency(timings: TurnTimings, canSpeak: boolean, underruns: number): void {
  const { firstToken, firstVisible, firstSpeak, firstAudio, generated, spoken } = timings.marks;
  const speechMs = canSpeak && spoken !== null && firstAudio !== null ? spoken - firstAudio : null;
  const toAudible = canSpeak && firstAudio !== null && firstSpeak !== null ? firstAudio - firstSpeak : null;
  recordMetrics({
    lastFirstTokenMs: firstToken ?? undefined,
    lastFirstVisibleMs: firstVisible ?? undefined,
    lastFirstAudioMs: firstAudio ?? undefined,
    ...(generated === null ? {} : { lastReplyMs: generated }),
    lastSpeechMs: speechMs ?? undefined,
    lastTtsStartMs: toAudible ?? undefined,
    lastSpeechUnderruns: underruns,
  });
  const voice = canSpeak
    ? `first phrase to voice ${show(firstSpeak)} (+${show(toAudible)} to audible) · first audio ${show(firstAudio)} · `
    : "voice off · ";
  logNote(
    "latency",
    `first token ${show(firstToken)} · first text ${show(firstVisible)} · ${voice}generated ${show(generated)} · speech ${show(speechMs)}` +
      (underruns > 0 ? ` · ${underruns} underruns` : ""),
  );
}
