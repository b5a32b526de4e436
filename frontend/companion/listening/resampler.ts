/** The rate of every sample array the microphone pipeline hands on. */
export const SPEECH_SAMPLE_RATE = 16_000;

function sinc(x: number): number {
  if (x === 0) return 1;
  const y = Math.PI * x;
  return Math.sin(y) / y;
}

/**
 * Windowed-sinc rate conversion of a continuous stream: each `process` call
 * returns the continuation of the output, so blocks join without a seam.
 */
export class Resampler {
  private readonly step: number;
  private readonly cutoff: number;
  private readonly half: number;
  private carried: Float32Array;
  private position: number;

  constructor(inRate: number, outRate: number, taps = 16) {
    this.step = inRate / outRate;
    this.cutoff = Math.min(1, outRate / inRate) * 0.92;
    this.half = Math.ceil(taps * Math.max(1, this.step));
    this.carried = new Float32Array(this.half);
    this.position = this.half;
  }

  process(input: Float32Array): Float32Array {
    if (this.step === 1) return input.slice();
    const half = this.half;
    const x = new Float32Array(this.carried.length + input.length);
    x.set(this.carried);
    x.set(input, this.carried.length);
    const out: number[] = [];
    let position = this.position;
    while (position + half < x.length) {
      const l = Math.floor(position);
      const f = position - l;
      let sum = 0;
      let weights = 0;
      for (let p = -half + 1; p <= half; p++) {
        const c = p - f;
        const w = (0.5 + 0.5 * Math.cos((Math.PI * c) / half)) * sinc(this.cutoff * c);
        sum += x[l + p] * w;
        weights += w;
      }
      out.push(sum / weights);
      position += this.step;
    }
    const keepFrom = Math.max(0, Math.floor(position) - half);
    this.carried = x.slice(keepFrom);
    this.position = position - keepFrom;
    return Float32Array.from(out);
  }
}
