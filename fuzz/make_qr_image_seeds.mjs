#!/usr/bin/env node
// Writes the crafted seeds of the qr_image fuzz target: pictures that keep the symbol search
// busy (at the size the target still searches: the time grows with the cube of the marks),
// or that take a path of their own through it. Run it again after changing a picture here:
// node fuzz/make_qr_image_seeds.mjs
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), 8 + data.length);
  return out;
}

// An 8-bit grayscale PNG whose pixel (x, y) is shade(x, y).
function grayPng(width, height, shade) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth; colour type 0 (gray), no interlace
  const rows = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) rows[y * (width + 1) + 1 + x] = shade(x, y);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// QR finder marks of `module` pixels a module, `gap` pixels apart.
function finderMarks(module, gap) {
  const cell = 7 * module + gap;
  return (x, y) => {
    const cx = x % cell, cy = y % cell;
    if (cx >= 7 * module || cy >= 7 * module) return 255;
    const mx = Math.floor(cx / module), my = Math.floor(cy / module);
    const ring = mx === 0 || my === 0 || mx === 6 || my === 6;
    const core = mx >= 2 && mx <= 4 && my >= 2 && my <= 4;
    return ring || core ? 0 : 255;
  };
}

// The pixels of an 8-bit grayscale PNG without interlacing, as the program writes them.
function readGrayPng(bytes) {
  const width = bytes.readUInt32BE(16), height = bytes.readUInt32BE(20);
  if (bytes[24] !== 8 || bytes[25] !== 0 || bytes[28] !== 0) throw new Error('not 8-bit gray');
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') {
      idat.push(bytes.subarray(at + 8, at + 8 + length));
    }
    at += 12 + length;
  }
  const rows = zlib.inflateSync(Buffer.concat(idat));
  const pixels = Buffer.alloc(width * height);
  const paeth = (a, b, c) => {
    const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  for (let y = 0; y < height; y++) {
    const filter = rows[y * (width + 1)];
    for (let x = 0; x < width; x++) {
      const raw = rows[y * (width + 1) + 1 + x];
      const a = x > 0 ? pixels[y * width + x - 1] : 0;
      const b = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      const predicted = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      pixels[y * width + x] = (raw + predicted) & 0xff;
    }
  }
  return { width, height, pixels };
}

const folder = path.join(path.dirname(new URL(import.meta.url).pathname), 'corpus', 'qr_image');

// The program's own picture (8 pixels a module) drawn again at 3 pixels a module: small
// enough to be searched, and not read by the fast path of the program's own pictures.
const own = readGrayPng(fs.readFileSync(path.join(folder, 'qr_code')));
const smallSide = (own.width / 8) * 3;
const smallQr = (x, y) =>
  own.pixels[(Math.floor(y / 3) * 8 + 4) * own.width + Math.floor(x / 3) * 8 + 4];

const seeds = {
  // A symbol the full search reads.
  qr_code_small: grayPng(smallSide, smallSide, smallQr),
  // Marks edge to edge, one pixel a module: minutes of searching in about a kilobyte. Too
  // large for the target to search; the end-to-end import test reads it within its budget.
  finder_marks: grayPng(256, 256, finderMarks(1, 0)),
  // The same at the largest size the target searches.
  finder_marks_small: grayPng(128, 128, finderMarks(1, 0)),
  // Larger marks with gaps: many candidate symbols.
  finder_marks_spaced: grayPng(128, 128, finderMarks(2, 2)),
  // Light on dark: the negated copy is searched too.
  finder_marks_negated: grayPng(128, 128, (x, y) => 255 - finderMarks(1, 1)(x, y)),
  // Longer than the search's side limit: the picture is shrunk first (to 1400 x 10).
  wide_strip: grayPng(4200, 32, (x, y) => ((x >> 3) + (y >> 3)) % 2 ? 0 : 255),
};

for (const [name, png] of Object.entries(seeds)) {
  fs.writeFileSync(path.join(folder, name), png);
  console.log(`${name}: ${png.length} bytes`);
}
