/** The parts of Web Audio the native engine uses, so tests can hand in a fake. */
export interface AudioBufferLike {
  readonly duration: number;
  readonly length: number;
  getChannelData(channel: number): Float32Array;
}

export interface AudioNodeLike {
  connect(destination: unknown): unknown;
}

export interface AnalyserLike extends AudioNodeLike {
  fftSize: number;
  getFloatTimeDomainData(data: Float32Array<ArrayBuffer>): void;
}

export interface BufferSourceLike extends AudioNodeLike {
  buffer: AudioBufferLike | null;
  onended: (() => void) | null;
  start(when?: number): void;
  stop(): void;
}

export interface AudioContextLike {
  readonly currentTime: number;
  readonly state: string;
  readonly destination: unknown;
  onstatechange: (() => void) | null;
  onerror?: ((event: unknown) => void) | null;
  createAnalyser(): AnalyserLike;
  createBuffer(channels: number, length: number, sampleRate: number): AudioBufferLike;
  createBufferSource(): BufferSourceLike;
  resume(): Promise<void>;
  suspend(): Promise<void>;
  close(): Promise<void>;
}

export function createWebAudioContext(): AudioContextLike {
  return new AudioContext({ latencyHint: "interactive" }) as unknown as AudioContextLike;
}
