// Draws Mavo's icon (a round friendly face) at every size the program ships,
// from nothing but geometry. Run: node scripts/make-icons.mjs
import { writeFileSync, mkdirSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "config", "icons");

function crc32(buf) {
  let c, crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

function png(size, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  const raw = Buffer.alloc((size * 4 + 1) * size);
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0;
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Coverage of a shape at a pixel, by 4x4 supersampling.
function draw(size) {
  const px = Buffer.alloc(size * size * 4);
  const S = 4;
  const layers = [
    // [inside(x, y) in unit coordinates, colour]
    [(x, y) => (x - 0.5) ** 2 + (y - 0.52) ** 2 < 0.44 ** 2, [38, 166, 154]],
    [(x, y) => (x - 0.5) ** 2 + (y - 0.47) ** 2 < 0.36 ** 2, [77, 208, 192]],
    [(x, y) => ((x - 0.37) / 0.055) ** 2 + ((y - 0.44) / 0.085) ** 2 < 1, [20, 40, 52]],
    [(x, y) => ((x - 0.63) / 0.055) ** 2 + ((y - 0.44) / 0.085) ** 2 < 1, [20, 40, 52]],
    [(x, y) => {
      const d = Math.hypot(x - 0.5, y - 0.54);
      return y > 0.58 && d > 0.16 && d < 0.215;
    }, [20, 40, 52]],
  ];
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < S; sy++) {
        for (let sx = 0; sx < S; sx++) {
          const u = (x + (sx + 0.5) / S) / size, v = (y + (sy + 0.5) / S) / size;
          let colour = null;
          for (const [inside, c] of layers) if (inside(u, v)) colour = c;
          if (colour) { r += colour[0]; g += colour[1]; b += colour[2]; a += 1; }
        }
      }
      const i = (y * size + x) * 4;
      if (a) { px[i] = r / a; px[i + 1] = g / a; px[i + 2] = b / a; }
      px[i + 3] = Math.round((a / (S * S)) * 255);
    }
  }
  return png(size, px);
}

function ico(images) {
  const header = Buffer.alloc(6);
  header.writeUInt16LE(0, 0); header.writeUInt16LE(1, 2); header.writeUInt16LE(images.length, 4);
  const dir = Buffer.alloc(16 * images.length);
  let offset = 6 + dir.length;
  images.forEach(([size, data], i) => {
    const e = i * 16;
    dir[e] = size >= 256 ? 0 : size; dir[e + 1] = size >= 256 ? 0 : size;
    dir.writeUInt16LE(1, e + 4); dir.writeUInt16LE(32, e + 6);
    dir.writeUInt32LE(data.length, e + 8); dir.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([header, dir, ...images.map(([, d]) => d)]);
}

mkdirSync(out, { recursive: true });
writeFileSync(join(out, "32x32.png"), draw(32));
writeFileSync(join(out, "128x128.png"), draw(128));
writeFileSync(join(out, "128x128@2x.png"), draw(256));
writeFileSync(join(out, "icon.ico"), ico([16, 24, 32, 48, 64, 256].map((s) => [s, draw(s)])));
console.log("icons written to", out);
