import type { HostVoices } from "../host/host-api";
import { NativeTtsEngine, type NativeEngineOptions } from "./native-engine";
import type { EngineVoice, TtsCapabilities, TtsEngine, TtsSpeakOptions } from "./types";
import { WebSpeechEngine } from "./web-speech-engine";

/** Picks the engine from the setting on every call; stops and disposes both. */
export class VoiceRouter implements TtsEngine {
  readonly id = "voice";

  constructor(
    private readonly native: NativeTtsEngine | null,
    private readonly web: WebSpeechEngine,
    private readonly setting: () => string,
  ) {}

  /** The web view's voices when asked for (and present) or when there are no host voices. */
  get active(): TtsEngine {
    if (!this.native) return this.web;
    return this.setting() === "webspeech" && this.web.available ? this.web : this.native;
  }

  get capabilities(): TtsCapabilities {
    return this.active.capabilities;
  }
  get underruns(): number {
    return this.active.underruns;
  }
  get speaking(): boolean {
    return this.web.speaking || (this.native?.speaking ?? false);
  }
  listVoices(): Promise<EngineVoice[]> {
    return this.active.listVoices();
  }
  speak(text: string, options?: TtsSpeakOptions): Promise<void> {
    return this.active.speak(text, options);
  }
  pause(): void {
    this.active.pause();
  }
  resume(): void {
    this.active.resume();
  }
  warmUp(voice?: string): Promise<void> {
    return this.active.warmUp(voice);
  }
  stop(): void {
    this.native?.stop();
    this.web.stop();
  }
  dispose(): void {
    this.native?.dispose();
    this.web.dispose();
  }
}

/**
 * The host's voices when it has them and the view's own speech, picked by the
 * setting `ttsEngine` on every call: what the companion speaks with and what
 * the voice page lists and previews.
 */
export function createVoiceRouter(
  voices: HostVoices | null,
  ttsEngine: () => string,
  options: NativeEngineOptions = {},
): { router: VoiceRouter; native: NativeTtsEngine | null } {
  const native = voices ? new NativeTtsEngine(voices, options) : null;
  const synthesis = typeof speechSynthesis === "undefined" ? null : speechSynthesis;
  return { router: new VoiceRouter(native, new WebSpeechEngine(synthesis), ttsEngine), native };
}
