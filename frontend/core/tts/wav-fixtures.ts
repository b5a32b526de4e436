/** A WAV file as a synthesizer writes it; the samples are frames of channel values. */
export function makeWav(frames: number[][], options: { rate?: number; bits?: number; format?: number; extra?: boolean } = {}): ArrayBuffer {
  const { rate = 16000, bits = 16, format = 1, extra = false } = options;
  const channels = frames[0]?.length ?? 1;
  const bytesPer = bits / 8;
  const dataBytes = frames.length * channels * bytesPer;
  const pad = extra ? 10 : 0; // an odd-sized chunk before the data, with its pad byte
  const buffer = new ArrayBuffer(44 + pad + dataBytes);
  const v = new DataView(buffer);
  const put = (at: number, text: string) => [...text].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  put(0, "RIFF");
  v.setUint32(4, buffer.byteLength - 8, true);
  put(8, "WAVE");
  put(12, "fmt ");
  v.setUint32(16, 16, true);
  v.setUint16(20, format, true);
  v.setUint16(22, channels, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * channels * bytesPer, true);
  v.setUint16(32, channels * bytesPer, true);
  v.setUint16(34, bits, true);
  let at = 36;
  if (extra) {
    put(at, "LIST");
    v.setUint32(at + 4, 1, true);
    at += 10;
  }
  put(at, "data");
  v.setUint32(at + 4, dataBytes, true);
  at += 8;
  for (const frame of frames)
    for (const value of frame) {
      if (bits === 16) v.setInt16(at, Math.round(value * 32767), true);
      else v.setUint8(at, Math.round(value * 127 + 128));
      at += bytesPer;
    }
  return buffer;
}
