#!/usr/bin/env node
// Writes the crafted seeds of the qr_image fuzz target: pictures that once kept the symbol
// search busy for minutes, or that take a path of their own through it. Run it again after
// changing a picture here: node fuzz/make_qr_image_seeds.mjs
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

const seeds = {
  // Marks edge to edge, one pixel a module: minutes of searching in about a kilobyte.
  finder_marks: grayPng(256, 256, finderMarks(1, 0)),
  // Larger marks with gaps: a fraction of a second, many candidate symbols.
  finder_marks_spaced: grayPng(256, 256, finderMarks(2, 2)),
  // Light on dark: the negated copy is searched too.
  finder_marks_negated: grayPng(128, 128, (x, y) => 255 - finderMarks(1, 1)(x, y)),
  // Longer than the search's side limit: the picture is shrunk first.
  wide_strip: grayPng(4200, 40, (x, y) => ((x >> 3) + (y >> 3)) % 2 ? 0 : 255),
};

const folder = path.join(path.dirname(new URL(import.meta.url).pathname), 'corpus', 'qr_image');
for (const [name, png] of Object.entries(seeds)) {
  fs.writeFileSync(path.join(folder, name), png);
  console.log(`${name}: ${png.length} bytes`);
}
