import { Resampler, SPEECH_SAMPLE_RATE } from "./resampler";

/** What push-to-talk needs of the recorder. */
export interface AudioRecorderLike {
  readonly recording: boolean;
  start(onLevel?: (level: number) => void, deviceId?: string): Promise<void>;
  stop(): Promise<Float32Array>;
  cancel(): void;
}

/** One push-to-talk clip through the browser's media recorder, decoded to 16 kHz. */
export class AudioRecorder implements AudioRecorderLike {
  private stream: MediaStream | null = null;
  private recorder: MediaRecorder | null = null;
  private chunks: Blob[] = [];
  /** Raw 16 kHz frames where the platform has no media recorder. */
  private pcm: { context: AudioContext; node: ScriptProcessorNode; frames: Float32Array[] } | null = null;
  private meter: AudioContext | null = null;
  private frame = 0;
  private opening: Promise<void> | null = null;
  /** Raised by every release, so a stream that arrives after one is let go. */
  private releases = 0;

  get recording(): boolean {
    return this.recorder?.state === "recording" || this.pcm !== null;
  }

  start(onLevel?: (level: number) => void, deviceId?: string): Promise<void> {
    if (this.recording) return Promise.resolve();
    // A second start while the device opens must not open a second stream
    // that nothing would ever stop.
    if (!this.opening) {
      const opening = this.open(onLevel, deviceId).finally(() => {
        if (this.opening === opening) this.opening = null;
      });
      this.opening = opening;
    }
    return this.opening;
  }

  private async open(onLevel?: (level: number) => void, deviceId?: string): Promise<void> {
    const releases = this.releases;
    const audio = { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: false };
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: deviceId ? { ...audio, deviceId: { exact: deviceId } } : audio,
    });
    if (releases !== this.releases) {
      for (const track of stream.getTracks()) track.stop();
      return;
    }
    this.stream = stream;
    this.chunks = [];
    try {
      const recorder = new MediaRecorder(stream);
      recorder.ondataavailable = (event) => {
        if (event.data.size > 0) this.chunks.push(event.data);
      };
      recorder.start(250);
      this.recorder = recorder;
    } catch {
      // WebKitGTK builds without GStreamer encoders refuse every format.
      this.recorder = null;
      await this.startPcm(stream);
      if (releases !== this.releases) {
        this.stopPcm();
        return;
      }
    }
    if (onLevel) this.meterLevel(stream, onLevel);
  }

  async stop(): Promise<Float32Array> {
    if (this.pcm) return this.stopPcm();
    const recorder = this.recorder;
    if (!recorder) return new Float32Array(0);
    const stopped = new Promise<void>((resolve) => recorder.addEventListener("stop", () => resolve(), { once: true }));
    if (recorder.state !== "inactive") recorder.stop();
    await stopped;
    const blob = new Blob(this.chunks, { type: recorder.mimeType });
    this.release();
    if (blob.size === 0) return new Float32Array(0);
    const context = new AudioContext({ sampleRate: SPEECH_SAMPLE_RATE });
    try {
      const decoded = await context.decodeAudioData(await blob.arrayBuffer());
      return decoded.getChannelData(0).slice();
    } finally {
      void context.close().catch(() => undefined);
    }
  }

  cancel(): void {
    if (this.recorder && this.recorder.state !== "inactive") this.recorder.stop();
    if (this.pcm) void this.stopPcm();
    this.release();
  }

  release(): void {
    this.releases++;
    this.opening = null;
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    void this.meter?.close().catch(() => undefined);
    this.meter = null;
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    this.stream = null;
    this.recorder = null;
    this.chunks = [];
  }

  private async startPcm(stream: MediaStream): Promise<void> {
    const context = new AudioContext();
    if (context.state === "suspended") await context.resume().catch(() => undefined);
    const node = context.createScriptProcessor(4096, 1, 1);
    const resampler = new Resampler(context.sampleRate, SPEECH_SAMPLE_RATE);
    const frames: Float32Array[] = [];
    node.onaudioprocess = (event) => frames.push(resampler.process(event.inputBuffer.getChannelData(0)));
    context.createMediaStreamSource(stream).connect(node);
    node.connect(context.destination);
    this.pcm = { context, node, frames };
  }

  private stopPcm(): Float32Array {
    const pcm = this.pcm;
    this.pcm = null;
    if (!pcm) return new Float32Array(0);
    pcm.node.disconnect();
    void pcm.context.close().catch(() => undefined);
    this.release();
    const out = new Float32Array(pcm.frames.reduce((sum, f) => sum + f.length, 0));
    let at = 0;
    for (const frame of pcm.frames) {
      out.set(frame, at);
      at += frame.length;
    }
    return out;
  }

  private meterLevel(stream: MediaStream, onLevel: (level: number) => void): void {
    const context = new AudioContext();
    this.meter = context;
    const analyser = context.createAnalyser();
    analyser.fftSize = 512;
    context.createMediaStreamSource(stream).connect(analyser);
    const data = new Uint8Array(analyser.fftSize);
    const tick = () => {
      analyser.getByteTimeDomainData(data);
      let sum = 0;
      for (const value of data) {
        const v = (value - 128) / 128;
        sum += v * v;
      }
      onLevel(Math.min(1, 4 * Math.sqrt(sum / data.length)));
      this.frame = requestAnimationFrame(tick);
    };
    this.frame = requestAnimationFrame(tick);
  }
}
