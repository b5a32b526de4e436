// The voice card's list of voices and its preview: the host's voices through
// tts_voices and tts_synthesize, or the web view's own speech synthesis.
import type { HostApi } from "../../../../core";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

export interface PageVoice {
  id: string;
  name: string;
  language: string;
  local: boolean;
}

export const PREVIEW_TEXT = "Hi, I'm Mavo. This is how I sound.";

function webSpeech(): SpeechSynthesis | null {
  return typeof speechSynthesis === "undefined" ? null : speechSynthesis;
}

/** The host's voices unless the player is the web view's speech, which then lists its own. */
function nativeVoices(host: HostApi, ttsEngine: string) {
  return ttsEngine === "webspeech" ? null : host.voices;
}

export async function listVoices(host: HostApi, ttsEngine: string): Promise<PageVoice[]> {
  const voices = nativeVoices(host, ttsEngine);
  if (voices) {
    return (await voices.voices()).map((v) => ({ id: v.id, name: v.id, language: v.language, local: true }));
  }
  const synthesis = webSpeech();
  if (!synthesis) return [];
  return synthesis.getVoices().map((v) => ({ id: v.name, name: v.name, language: v.lang, local: v.localService }));
}

export interface PreviewOptions {
  ttsEngine: string;
  voiceName: string;
  rate: number;
  pitch: number;
}

/** Plays one preview at a time; a new one or `stop` ends the last. */
export class VoicePreview {
  private audio: AudioContext | null = null;
  private source: AudioBufferSourceNode | null = null;
  // Above any generation either page has stopped, across reloads too. A stop
  // drops the preview here and does not cancel at the host, so the companion's
  // speech never counts as stopped by the panel.
  private generation = 0;

  constructor(private readonly host: HostApi) {}

  async speak(options: PreviewOptions): Promise<void> {
    this.stop();
    const generation = (this.generation = Math.max(this.generation + 1, Date.now()));
    const voices = nativeVoices(this.host, options.ttsEngine);
    if (!voices) return this.speakInView(options);
    const wav = await voices.synthesize(PREVIEW_TEXT, {
      voice: options.voiceName === "" ? null : options.voiceName,
      rate: options.rate,
      pitch: options.pitch,
      generation,
    });
    if (generation !== this.generation) return;
    this.audio ??= new AudioContext();
    const buffer = await this.audio.decodeAudioData(wav.slice(0));
    if (generation !== this.generation) return;
    const source = this.audio.createBufferSource();
    source.buffer = buffer;
    source.connect(this.audio.destination);
    source.start();
    this.source = source;
  }

  private speakInView(options: PreviewOptions): void {
    const synthesis = webSpeech();
    if (!synthesis) throw new Error("This window has no speech synthesis.");
    const utterance = new SpeechSynthesisUtterance(PREVIEW_TEXT);
    const voice = synthesis.getVoices().find((v) => v.name === options.voiceName);
    if (voice) utterance.voice = voice;
    utterance.rate = options.rate;
    utterance.pitch = options.pitch;
    synthesis.speak(utterance);
  }

  stop(): void {
    this.generation += 1;
    try {
      this.source?.stop();
    } catch {
      // Already ended.
    }
    this.source = null;
    webSpeech()?.cancel();
  }

  dispose(): void {
    this.stop();
    void this.audio?.close().catch(() => undefined);
    this.audio = null;
  }
}

export function listAudioInputs(): Promise<MediaDeviceInfo[]> {
  const devices = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  if (!devices?.enumerateDevices) return Promise.resolve([]);
  return devices.enumerateDevices().then((all) => all.filter((d) => d.kind === "audioinput"));
}

/** The system default, then each real input by its label or its place among them. */
export function microphoneOptions(inputs: readonly MediaDeviceInfo[]): { value: string; label: string }[] {
  const real = inputs.filter((d) => d.deviceId !== "" && d.deviceId !== "default");
  return [
    { value: "", label: PLATFORM_TEXTS.defaultMicrophone },
    ...real.map((d, i) => ({ value: d.deviceId, label: d.label || `Microphone ${i + 1}` })),
  ];
}

/** English voices (by a language starting with "en", any case), then the rest. */
export function groupVoices(voices: readonly PageVoice[]): { english: PageVoice[]; other: PageVoice[] } {
  const english = voices.filter((v) => v.language.toLowerCase().startsWith("en"));
  return { english, other: voices.filter((v) => !english.includes(v)) };
}

export const voiceLabel = (v: PageVoice) => `${v.name} (${v.language}) · ${v.local ? "local" : "online"}`;
