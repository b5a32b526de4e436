import { pickDefaultVoice } from "./pick-voice";
import type { EngineVoice, TtsCapabilities, TtsEngine, TtsSpeakOptions } from "./types";

export const NO_WEB_SPEECH = "This view has no speech synthesis of its own, so its voices can't speak.";
const VOICES_WAIT_MS = 1500;

/** The web platform's speech synthesis, as much of it as the engine uses. */
export interface SpeechSynthesisLike {
  getVoices(): SpeechSynthesisVoice[];
  speak(utterance: SpeechSynthesisUtterance): void;
  cancel(): void;
  pause(): void;
  resume(): void;
  addEventListener(type: "voiceschanged", listener: () => void): void;
  removeEventListener(type: "voiceschanged", listener: () => void): void;
}

export type UtteranceFactory = (text: string) => SpeechSynthesisUtterance;

/** Speaks with the web view's own voices. */
export class WebSpeechEngine implements TtsEngine {
  readonly id = "web-speech";
  readonly capabilities: TtsCapabilities = { prefetch: false, streamingAudio: false, inAppPlayback: false };
  readonly underruns = 0;
  private active = 0;
  private paused = false;

  constructor(
    private readonly synthesis: SpeechSynthesisLike | null | undefined,
    private readonly makeUtterance: UtteranceFactory = (text) => new SpeechSynthesisUtterance(text),
  ) {}

  get available(): boolean {
    return !!this.synthesis;
  }

  get speaking(): boolean {
    return this.active > 0;
  }

  async listVoices(): Promise<EngineVoice[]> {
    const synthesis = this.synthesis;
    if (!synthesis) return [];
    let voices = synthesis.getVoices();
    if (voices.length === 0) {
      await new Promise<void>((resolve) => {
        const done = () => {
          clearTimeout(timer);
          synthesis.removeEventListener("voiceschanged", done);
          resolve();
        };
        const timer = setTimeout(done, VOICES_WAIT_MS);
        synthesis.addEventListener("voiceschanged", done);
      });
      voices = synthesis.getVoices();
    }
    return voices.map((v) => ({ id: v.name, name: v.name, language: v.lang, local: v.localService }));
  }

  speak(text: string, opts: TtsSpeakOptions = {}): Promise<void> {
    const synthesis = this.synthesis;
    if (!text.trim()) return Promise.resolve();
    if (!synthesis) {
      opts.onError?.(NO_WEB_SPEECH);
      return Promise.resolve();
    }
    return new Promise<void>((resolve) => {
      const voices = synthesis.getVoices();
      const voice = voices.find((v) => v.name === opts.voiceId) ?? pickDefaultVoice(voices.map((v) => ({ v, name: v.name, language: v.lang })))?.v;
      const utterance = this.makeUtterance(text);
      if (voice) utterance.voice = voice;
      utterance.lang = voice?.lang ?? (opts.language === "hi" ? "hi-IN" : "en-US");
      const rate = opts.rate ?? 1;
      utterance.rate = rate;
      utterance.pitch = opts.pitch ?? 1;
      let finished = false;
      let guard: ReturnType<typeof setTimeout> | undefined;
      const finish = () => {
        if (finished) return;
        finished = true;
        clearTimeout(guard);
        this.active = Math.max(0, this.active - 1);
        opts.onActivity?.(0);
        resolve();
      };
      const guardMs = Math.max(4000, (text.length * 85) / rate) + 4000;
      const check = () => {
        if (this.paused) guard = setTimeout(check, 2000);
        else finish();
      };
      utterance.onstart = () => {
        opts.onStart?.();
        opts.onActivity?.(0.7);
      };
      utterance.onboundary = () => opts.onActivity?.(0.55 + Math.random() * 0.45);
      utterance.onend = finish;
      utterance.onerror = (event: SpeechSynthesisErrorEvent) => {
        if (event.error !== "interrupted" && event.error !== "canceled") opts.onError?.(`speech engine error: ${event.error}`);
        finish();
      };
      this.active++;
      synthesis.speak(utterance);
      guard = setTimeout(check, guardMs);
    });
  }

  stop(): void {
    this.active = 0;
    this.paused = false;
    this.synthesis?.cancel();
  }

  pause(): void {
    if (this.active === 0 || this.paused || !this.synthesis) return;
    this.paused = true;
    this.synthesis.pause();
  }

  resume(): void {
    if (!this.paused) return;
    this.paused = false;
    this.synthesis?.resume();
  }

  async warmUp(): Promise<void> {
    // Nothing to prepare: the web view loads its voices on first use.
  }

  dispose(): void {
    this.stop();
  }
}
