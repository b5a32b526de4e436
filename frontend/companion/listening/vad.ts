import { SPEECH_SAMPLE_RATE } from "./resampler";

export interface VadOptions {
  endSilenceMs: number;
  minSpeechMs: number;
  maxSpeechMs: number;
}

export const VAD_DEFAULTS: VadOptions = { endSilenceMs: 1000, minSpeechMs: 300, maxSpeechMs: 20_000 };

const PRE_ROLL_FRAMES = 4;
const ECHO_WARMUP_FRAMES = 6;

const toMs = (samples: number) => (samples / SPEECH_SAMPLE_RATE) * 1000;

/**
 * Cuts a stream of 16 kHz frames into utterances by energy against an
 * adaptive noise floor; while the companion talks (echo mode) the threshold
 * follows the level of its own voice in the room instead.
 */
export class VoiceActivityDetector {
  floor = 0.004;
  speaking = false;
  speechFrames: Float32Array[] = [];
  speechSamples = 0;
  silenceSamples = 0;
  voicedSamples = 0;
  loudRun = 0;
  preRoll: Float32Array[] = [];
  echo = false;
  echoLevel = 0;
  echoWarmup = 0;
  onSpeechStart: () => void = () => undefined;
  onDiscard: () => void = () => undefined;

  constructor(
    private readonly onUtterance: (samples: Float32Array) => void,
    private readonly options: VadOptions = VAD_DEFAULTS,
  ) {}

  push(frame: Float32Array): void {
    let energy = 0;
    for (let i = 0; i < frame.length; i++) energy += frame[i] * frame[i];
    const rms = Math.sqrt(energy / Math.max(1, frame.length));
    const threshold = Math.max(this.floor * 3.5, 0.012, this.echo ? this.echoLevel * 2.5 : 0);
    const loud = rms > threshold;
    if (!this.speaking) {
      if (this.echo && this.echoWarmup > 0) {
        this.echoWarmup--;
        this.echoLevel = Math.max(this.echoLevel, rms);
        this.loudRun = 0;
        return;
      }
      if (this.echo) this.echoLevel = loud ? 0.98 * this.echoLevel + 0.02 * rms : 0.85 * this.echoLevel + 0.15 * rms;
      else this.floor = 0.97 * this.floor + 0.03 * Math.min(rms, 0.05);
      this.preRoll.push(frame);
      if (this.preRoll.length > PRE_ROLL_FRAMES) this.preRoll.shift();
      this.loudRun = loud ? this.loudRun + 1 : 0;
      if (this.loudRun >= (this.echo ? 3 : 2)) {
        this.speaking = true;
        this.speechFrames = [...this.preRoll];
        this.speechSamples = this.speechFrames.reduce((sum, f) => sum + f.length, 0);
        this.silenceSamples = 0;
        this.voicedSamples = frame.length;
        this.onSpeechStart();
      }
      return;
    }
    this.speechFrames.push(frame);
    this.speechSamples += frame.length;
    this.silenceSamples = loud ? 0 : this.silenceSamples + frame.length;
    if (loud) this.voicedSamples += frame.length;
    if (toMs(this.silenceSamples) >= this.options.endSilenceMs || toMs(this.speechSamples) >= this.options.maxSpeechMs) {
      const voiced = this.voicedSamples;
      const samples = new Float32Array(this.speechSamples);
      let at = 0;
      for (const f of this.speechFrames) {
        samples.set(f, at);
        at += f.length;
      }
      this.reset();
      if (toMs(voiced) >= this.options.minSpeechMs) this.onUtterance(samples);
      else this.onDiscard();
    }
  }

  setEcho(on: boolean): void {
    if (on && !this.echo) this.echoWarmup = ECHO_WARMUP_FRAMES;
    if (!on) this.echoLevel = 0;
    this.echo = on;
  }

  reset(): void {
    this.speaking = false;
    this.speechFrames = [];
    this.speechSamples = 0;
    this.silenceSamples = 0;
    this.voicedSamples = 0;
    this.loudRun = 0;
    this.preRoll = [];
  }
}
