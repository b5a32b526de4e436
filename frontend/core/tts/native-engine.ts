import type { HostVoices } from "../host/host-api";
import type { AnalyserLike, AudioBufferLike, AudioContextLike, BufferSourceLike } from "./audio-types";
import { createWebAudioContext } from "./audio-types";
import { pickDefaultVoice } from "./pick-voice";
import type { EngineVoice, TtsCapabilities, TtsEngine, TtsSpeakOptions } from "./types";
import { parseWav, pauseAfter, trimSilence } from "./wav";
import { PLATFORM_TEXTS } from "../platform-texts";
import { errorText } from "../log";

export const PREFETCH_DEPTH = 2;
const MAX_SCHEDULED = 2;
const METER_MS = 25;
const UNDERRUN_MS = 50;
export const AUDIO_FAILED_NOTICE = "Mavo's audio output stopped working; trying again.";

type ItemState = "waiting" | "synthesizing" | "ready" | "failed";

interface QueueItem {
  text: string;
  opts: TtsSpeakOptions;
  generation: number;
  pauseAfter: number;
  state: ItemState;
  buffer: AudioBufferLike | null;
  requestedAt: number;
  resolve(): void;
}

interface PlayingClip {
  item: QueueItem;
  source: BufferSourceLike;
  startAt: number;
  started: boolean;
}

export interface PhraseTiming {
  chars: number;
  synthMs: number;
  audioMs: number;
}

export interface NativeEngineOptions {
  createContext?: () => AudioContextLike;
  /** Wall clock in milliseconds. */
  now?: () => number;
  onTiming?: (timing: PhraseTiming) => void;
  onNotice?: (text: string) => void;
  /**
   * Whether a stop also tells the host. The host keeps one cancelled
   * generation for every page, so only the page that owns Mavo's speech may
   * raise it; another page's stop just drops its own results.
   */
  cancelsAtHost?: boolean;
}

/** Speaks through the host's voices: WAV per phrase, decoded, trimmed and scheduled gap-free. */
export class NativeTtsEngine implements TtsEngine {
  readonly id = "native";
  readonly capabilities: TtsCapabilities = { prefetch: true, streamingAudio: false, inAppPlayback: true };
  underruns = 0;
  onTiming: ((timing: PhraseTiming) => void) | undefined;
  onNotice: ((text: string) => void) | undefined;

  /**
   * Follows the wall clock in milliseconds instead of counting from 1: the
   * host keeps the page's highest cancelled generation for the life of the
   * process, so a reloaded page counting from 1 again would find all its
   * speech stale.
   */
  private generation: number;
  private queue: QueueItem[] = [];
  private playing: PlayingClip[] = [];
  private nextAt = 0;
  private lastEndWall = 0;
  private paused = false;
  private ctx: AudioContextLike | null = null;
  private analyser: AnalyserLike | null = null;
  private meter: ReturnType<typeof setInterval> | null = null;
  private voiceList: Promise<EngineVoice[]> | null = null;
  private warnedVoice: string | null = null;
  private readonly createContext: () => AudioContextLike;
  private readonly now: () => number;
  private readonly levels = new Float32Array(1024);
  private readonly cancelsAtHost: boolean;

  constructor(
    private readonly host: HostVoices,
    options: NativeEngineOptions = {},
  ) {
    this.createContext = options.createContext ?? createWebAudioContext;
    this.now = options.now ?? (() => Date.now());
    this.generation = Math.max(1, Math.floor(this.now()));
    this.onTiming = options.onTiming;
    this.onNotice = options.onNotice;
    this.cancelsAtHost = options.cancelsAtHost ?? true;
  }

  get speaking(): boolean {
    return this.queue.length > 0 || this.playing.length > 0;
  }

  listVoices(): Promise<EngineVoice[]> {
    if (!this.voiceList) {
      const asked = this.host.voices().then((list) =>
        list.map((v) => ({ id: v.id, name: v.name || v.id, language: v.language, local: true })),
      );
      this.voiceList = asked;
      asked.catch(() => {
        if (this.voiceList === asked) this.voiceList = null;
      });
    }
    return this.voiceList;
  }

  speak(text: string, opts: TtsSpeakOptions = {}): Promise<void> {
    if (!text.trim()) return Promise.resolve();
    return new Promise<void>((resolve) => {
      this.queue.push({
        text,
        opts,
        generation: this.generation,
        pauseAfter: pauseAfter(text),
        state: "waiting",
        buffer: null,
        requestedAt: this.now(),
        resolve,
      });
      this.pump();
    });
  }

  stop(): void {
    this.generation = Math.max(this.generation + 1, Math.floor(this.now()));
    if (this.cancelsAtHost) this.host.cancel(this.generation).catch(() => undefined);
    const playing = this.playing;
    const queue = this.queue;
    this.playing = [];
    this.queue = [];
    for (const clip of playing) {
      clip.source.onended = null;
      try {
        clip.source.stop();
      } catch {
        // already ended
      }
      clip.item.opts.onActivity?.(0);
      clip.item.resolve();
    }
    for (const item of queue) item.resolve();
    if (this.paused) {
      this.paused = false;
      void this.ctx?.resume().catch(() => undefined);
    }
    this.goIdle();
  }

  pause(): void {
    if (!this.speaking || this.paused || !this.ctx) return;
    this.paused = true;
    void this.ctx.suspend().catch(() => undefined);
  }

  resume(): void {
    if (!this.paused) return;
    this.paused = false;
    void this.ctx?.resume().catch(() => undefined);
  }

  async warmUp(voice?: string): Promise<void> {
    this.context();
    const chosen = await this.resolveVoice(voice);
    await this.host.warmUp(chosen ?? null);
  }

  dispose(): void {
    this.stop();
    const ctx = this.ctx;
    this.forgetContext();
    void ctx?.close().catch(() => undefined);
  }

  private pump(): void {
    this.startSyntheses();
    while (this.queue.length > 0 && this.playing.length < MAX_SCHEDULED) {
      const head = this.queue[0]!;
      if (head.state !== "ready" && head.state !== "failed") break;
      this.queue.shift();
      if (head.state === "ready") this.schedule(head);
      else head.resolve();
    }
    this.startSyntheses();
    if (!this.speaking) this.goIdle();
  }

  private startSyntheses(): void {
    for (const item of this.queue.slice(0, PREFETCH_DEPTH)) if (item.state === "waiting") void this.synthesize(item);
  }

  private async synthesize(item: QueueItem): Promise<void> {
    item.state = "synthesizing";
    try {
      this.context();
      const voice = await this.resolveVoice(item.opts.voiceId);
      const wav = await this.host.synthesize(item.text, {
        voice: voice ?? null,
        rate: item.opts.rate ?? 1,
        pitch: item.opts.pitch ?? 1,
        generation: item.generation,
      });
      if (this.generation !== item.generation) return;
      const { sampleRate, samples } = parseWav(wav);
      const trimmed = trimSilence(samples, sampleRate);
      const buffer = this.context().createBuffer(1, Math.max(1, trimmed.length), sampleRate);
      buffer.getChannelData(0).set(trimmed);
      item.buffer = buffer;
      item.state = "ready";
      this.onTiming?.({
        chars: item.text.length,
        synthMs: Math.round(this.now() - item.requestedAt),
        audioMs: Math.round((trimmed.length / sampleRate) * 1000),
      });
    } catch (error) {
      if (this.generation !== item.generation) return;
      item.state = "failed";
      item.opts.onError?.(errorText(error));
    }
    this.pump();
  }

  private schedule(item: QueueItem): void {
    const ctx = this.context();
    const buffer = item.buffer!;
    const now = ctx.currentTime;
    const wall = this.now();
    if (this.playing.length === 0 && this.lastEndWall > 0 && item.requestedAt < this.lastEndWall && wall - this.lastEndWall > UNDERRUN_MS) {
      this.underruns++;
    }
    const startAt = Math.max(now + 0.01, this.nextAt);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(this.analyser);
    const clip: PlayingClip = { item, source, startAt, started: false };
    source.onended = () => this.clipEnded(clip);
    source.start(startAt);
    this.nextAt = startAt + buffer.duration + item.pauseAfter;
    this.lastEndWall = wall + (startAt + buffer.duration - now) * 1000;
    this.playing.push(clip);
    if (this.meter === null) this.meter = setInterval(() => this.measure(), METER_MS);
  }

  private clipEnded(clip: PlayingClip): void {
    const at = this.playing.indexOf(clip);
    if (at < 0) return;
    this.playing.splice(at, 1);
    if (!clip.started) {
      clip.started = true;
      clip.item.opts.onStart?.();
    }
    clip.item.opts.onActivity?.(0);
    clip.item.resolve();
    this.pump();
  }

  private measure(): void {
    const ctx = this.ctx;
    if (!ctx) return;
    let current: PlayingClip | null = null;
    for (const clip of this.playing) {
      if (ctx.currentTime < clip.startAt) continue;
      if (!clip.started) {
        clip.started = true;
        clip.item.opts.onStart?.();
      }
      current = clip;
    }
    if (!current || !this.analyser) return;
    this.analyser.getFloatTimeDomainData(this.levels);
    let sum = 0;
    for (const v of this.levels) sum += v * v;
    current.item.opts.onActivity?.(Math.min(1, 5 * Math.sqrt(sum / this.levels.length)));
  }

  private goIdle(): void {
    if (this.meter !== null) clearInterval(this.meter);
    this.meter = null;
    this.nextAt = 0;
    this.lastEndWall = 0;
  }

  private context(): AudioContextLike {
    if (this.ctx) return this.ctx;
    const ctx = this.createContext();
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 1024;
    analyser.connect(ctx.destination);
    this.ctx = ctx;
    this.analyser = analyser;
    if (ctx.state === "suspended") void ctx.resume().catch(() => undefined);
    ctx.onstatechange = () => {
      if (this.ctx === ctx && ctx.state === "suspended" && this.speaking && !this.paused) {
        void ctx.resume().catch(() => undefined);
      }
    };
    ctx.onerror = () => {
      if (this.ctx !== ctx) return;
      this.onNotice?.(AUDIO_FAILED_NOTICE);
      this.stop();
      this.forgetContext();
    };
    return ctx;
  }

  private forgetContext(): void {
    if (this.ctx) {
      this.ctx.onstatechange = null;
      this.ctx.onerror = null;
    }
    this.ctx = null;
    this.analyser = null;
  }

  private async resolveVoice(wanted: string | undefined): Promise<string | undefined> {
    const list = await this.listVoices().catch(() => [] as EngineVoice[]);
    if (wanted && list.some((v) => v.id === wanted)) return wanted;
    const chosen = pickDefaultVoice(list)?.id;
    if (wanted && wanted !== this.warnedVoice) {
      this.warnedVoice = wanted;
      this.onNotice?.(PLATFORM_TEXTS.missingVoice(wanted, chosen));
    }
    return chosen;
  }
}
