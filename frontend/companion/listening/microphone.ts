import { Resampler, SPEECH_SAMPLE_RATE } from "./resampler";
import { PLATFORM_TEXTS } from "../../core/platform-texts";
import { pagePath } from "../../core/pages";

const NO_MICROPHONE = `No microphone was found. Plug one in or choose another in ${pagePath("voice")}.`;

const MIC_TEXTS: Record<string, string> = {
  NotAllowedError: PLATFORM_TEXTS.microphoneBlocked,
  SecurityError: PLATFORM_TEXTS.microphoneBlocked,
  NotFoundError: NO_MICROPHONE,
  OverconstrainedError: NO_MICROPHONE,
  NotReadableError: "The microphone is busy or unavailable (another app may be using it).",
  AbortError: "The microphone is busy or unavailable (another app may be using it).",
};

/** The sentence shown for a microphone failure. */
export function micErrorText(error: unknown): string {
  const name = error && typeof error === "object" && "name" in error ? String((error as { name: unknown }).name) : "";
  if (MIC_TEXTS[name]) return MIC_TEXTS[name];
  if (error instanceof Error || (error && typeof error === "object" && "message" in error)) {
    return String((error as { message: unknown }).message);
  }
  return String(error);
}

function mediaDevices(): MediaDevices | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
}

/** A microphone stream; a chosen device that is gone falls back to the default microphone once. */
export async function openMicrophone(deviceId: string, devices = mediaDevices()): Promise<MediaStream> {
  if (!devices?.getUserMedia) throw new Error("This system has no microphone support.");
  const base = { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true };
  try {
    return await devices.getUserMedia({ audio: deviceId ? { ...base, deviceId: { exact: deviceId } } : base });
  } catch (error) {
    const name = (error as { name?: string } | null)?.name;
    if (deviceId && (name === "OverconstrainedError" || name === "NotFoundError")) {
      return devices.getUserMedia({ audio: base });
    }
    throw new Error(micErrorText(error));
  }
}

export async function listAudioInputs(devices = mediaDevices()): Promise<MediaDeviceInfo[]> {
  try {
    return (await devices!.enumerateDevices()).filter((d) => d.kind === "audioinput");
  } catch {
    return [];
  }
}

/** What the hands-free listener needs of the microphone. */
export interface MicStreamLike {
  paused: boolean;
  onLost: () => void;
  readonly active: boolean;
  start(deviceId?: string): Promise<void>;
  stop(): void;
}

const BLOCK_SAMPLES = 4096;

/** The live microphone as 16 kHz frames of about 85 ms. */
export class MicStream implements MicStreamLike {
  paused = false;
  onLost: () => void = () => undefined;
  private stream: MediaStream | null = null;
  private context: AudioContext | null = null;
  private node: ScriptProcessorNode | null = null;
  private opening: Promise<void> | null = null;
  /** Raised by every stop, so an open that was waiting for the device knows it came too late. */
  private stops = 0;

  constructor(private readonly onFrame: (samples: Float32Array) => void) {}

  get active(): boolean {
    return this.stream !== null;
  }

  start(deviceId = ""): Promise<void> {
    if (this.active) return Promise.resolve();
    // A second start while the first waits for the device must not open a
    // second stream that nothing would ever stop.
    if (!this.opening) {
      const opening = this.open(deviceId).finally(() => {
        if (this.opening === opening) this.opening = null;
      });
      this.opening = opening;
    }
    return this.opening;
  }

  private async open(deviceId: string): Promise<void> {
    const stops = this.stops;
    const stream = await openMicrophone(deviceId);
    if (stops !== this.stops) {
      // Stopped while the device was opening: let it go at once.
      for (const track of stream.getTracks()) track.stop();
      return;
    }
    this.stream = stream;
    for (const track of stream.getAudioTracks()) track.addEventListener("ended", () => this.onLost());
    const context = new AudioContext();
    this.context = context;
    if (context.state === "suspended") await context.resume().catch(() => undefined);
    if (stops !== this.stops) return;
    const source = context.createMediaStreamSource(stream);
    // A script node keeps this working where audio worklets are not offered.
    const node = context.createScriptProcessor(BLOCK_SAMPLES, 1, 1);
    const resampler = new Resampler(context.sampleRate, SPEECH_SAMPLE_RATE);
    node.onaudioprocess = (event) => {
      const frame = resampler.process(event.inputBuffer.getChannelData(0));
      if (!this.paused) this.onFrame(frame);
    };
    source.connect(node);
    node.connect(context.destination);
    this.node = node;
  }

  stop(): void {
    this.stops++;
    this.opening = null;
    this.node?.disconnect();
    this.node = null;
    void this.context?.close().catch(() => undefined);
    this.context = null;
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    this.stream = null;
  }
}
