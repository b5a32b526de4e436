import type { HostApi } from "../host/host-api";
import { logNote, recordMetrics } from "../log";
import { BrowserWhisperEngine } from "./browser-engine";
import { ENGLISH_ONLY, nativeModelFor, type SttDevice, type SttEngine, type SttResult } from "./engines";
import { cleanTranscript, MIN_ENGINE_SAMPLES, preGain } from "./transcript";

const WARM_UP_SAMPLES = 16_000;

/** Chooses the engine from the settings on every call: the host's whisper, the cloud, or the in-view one. */
export class SpeechRecognizer implements SttEngine {
  size: string;
  device: SttDevice | null = null;
  readonly browser: SttEngine;

  constructor(
    private readonly host: HostApi,
    size: string,
    browser?: SttEngine,
  ) {
    this.size = size;
    this.browser = browser ?? new BrowserWhisperEngine(size);
  }

  get engine(): string {
    return this.host.settings.get().voice.sttEngine;
  }

  get localIsNative(): boolean {
    return this.host.speech !== null && this.engine !== "whisper-local";
  }

  setModel(size: string): void {
    this.size = size;
    this.browser.setModel(size);
  }

  async isReady(): Promise<boolean> {
    if (!this.localIsNative || !this.host.speech) return this.browser.isReady();
    return (await this.host.speech.status(nativeModelFor(this.size))).downloaded;
  }

  async prepare(onProgress: (fraction: number, detail: string) => void): Promise<void> {
    const speech = this.host.speech;
    if (!this.localIsNative || !speech) return this.browser.prepare(onProgress);
    const model = nativeModelFor(this.size);
    if (!(await speech.status(model)).downloaded) {
      logNote("voice", `downloading native speech model ${model}`);
      await speech.download(model, (received, total) => onProgress(total > 0 ? received / total : 0, model));
    }
    await speech.transcribe(model, new Float32Array(WARM_UP_SAMPLES));
    logNote("voice", `native speech model ${model} ready`);
  }

  async transcribe(samples: Float32Array, language: string, options: { allowCloud?: boolean } | AbortSignal = {}): Promise<SttResult> {
    if (language !== "en") throw new Error(ENGLISH_ONLY);
    const speech = this.host.speech;
    const allowCloud = !(options instanceof AbortSignal) && options.allowCloud === true;
    const cloud = this.engine === "openai" && allowCloud && speech !== null;
    if (!speech || (!cloud && !this.localIsNative)) {
      const result = await this.browser.transcribe(samples, language);
      this.device = "wasm";
      return result;
    }
    const boosted = preGain(samples);
    if (boosted.length < MIN_ENGINE_SAMPLES) return { text: "", language };
    const result = cloud ? await speech.cloudTranscribe(boosted) : await speech.transcribe(nativeModelFor(this.size), boosted);
    this.device = cloud ? "cloud" : "native";
    recordMetrics({ sttMs: result.ms, sttThreads: result.threads });
    return { text: cleanTranscript(result.text), language };
  }

  dispose(): void {
    this.browser.dispose();
    void this.host.speech?.unload().catch(() => undefined);
  }
}
