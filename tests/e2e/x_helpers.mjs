// The X display as the user's hands and eyes meet it, for the tests that look past the web
// view: xdotool, and pictures of the screen itself (xwd), which show what GTK drew around and
// over the page. Such tests run on an Xvfb of their own (`startDisplay` in lib/app.mjs): keys
// and the pointer go to whatever window is under them or has the focus, so no other test's
// window may share the display.
import { execFileSync } from 'node:child_process';
import zlib from 'node:zlib';


// Runs xdotool on `display`; answers its output.
export function xdotool(display, ...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', env: { ...process.env, DISPLAY: display } }).trim();
}

// The ids of the shown windows whose name matches the regular expression `name`.
export function shownWindows(display, name) {
  try {
    return xdotool(display, 'search', '--onlyvisible', '--name', name).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool fails when it finds none
  }
}

// A picture of the whole screen, or of the window with the X id `window`: { width, height,
// pixel(x, y) -> 0xRRGGBB }. The screen's picture shows a popup of GTK's (a select's open
// list) black under Xvfb: take the popup's own. xwd writes a header of big-endian words, the
// window's name, a colour map and then the pixel rows, of three or four bytes a pixel.
export function screen(display, window = null) {
  const target = window === null ? ['-root'] : ['-id', String(window)];
  const data = execFileSync('xwd', [...target, '-silent'], { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20 });
  const word = (index) => data.readUInt32BE(index * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, colours] =
    [word(0), word(4), word(5), word(7), word(11), word(12), word(19)];
  if (bitsPerPixel !== 24 && bitsPerPixel !== 32) throw new Error(`xwd: ${bitsPerPixel} bits a pixel`);
  const size = bitsPerPixel / 8;
  const start = headerSize + colours * 12;
  // The colour is in the pixel's low three bytes.
  const read = byteOrder === 0 ? (offset) => data.readUIntLE(offset, 3) : (offset) => data.readUIntBE(offset + size - 3, 3);
  return {
    width,
    height,
    pixel: (x, y) => read(start + y * bytesPerLine + x * size),
  };
}

// How many pixels of the rectangle differ between two pictures.
export function differingPixels(before, after, { x, y, width, height }) {
  let count = 0;
  for (let row = y; row < y + height; row += 1) {
    for (let column = x; column < x + width; column += 1) {
      if (before.pixel(column, row) !== after.pixel(column, row)) count += 1;
    }
  }
  return count;
}

// The point of the screen where the page's point `{ x, y }` is shown (the window's menu bar
// lies between the window's top and the page).
export function onScreen(app, { x, y }) {
  return app.execute(`return { x: Math.round(arguments[0] + screenX),
    y: Math.round(arguments[1] + screenY + outerHeight - innerHeight) };`, x, y);
}

// The screen's picture with a window's own laid over it at { x, y }.
export function withWindow(picture, window, at) {
  const inside = (x, y) => x >= at.x && y >= at.y && x < at.x + window.width && y < at.y + window.height;
  return { width: picture.width, height: picture.height,
    pixel: (x, y) => (inside(x, y) ? window.pixel(x - at.x, y - at.y) : picture.pixel(x, y)) };
}

// The colour that most pixels of the rectangle have: a box's background under its text.
export function mostCommonColour(picture, { x, y, width, height }) {
  const counts = new Map();
  for (let row = y; row < y + height; row += 1) {
    for (let column = x; column < x + width; column += 1) {
      const colour = picture.pixel(column, row);
      counts.set(colour, (counts.get(colour) ?? 0) + 1);
    }
  }
  return [...counts].reduce((best, entry) => (entry[1] > best[1] ? entry : best), [0, -1])[0];
}

// Relative luminance of 0xRRGGBB, 0 (black) to 1 (white).
export function luminance(colour) {
  const channel = (shift) => {
    const s = ((colour >> shift) & 0xff) / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The picture (or the part `rect` of it) as a PNG file's bytes, for a look by eye.
export function pngOf(picture, rect = { x: 0, y: 0, width: picture.width, height: picture.height }) {
  const rows = Buffer.alloc((rect.width * 3 + 1) * rect.height);
  let at = 0;
  for (let row = rect.y; row < rect.y + rect.height; row += 1) {
    rows[at++] = 0; // no filter
    for (let column = rect.x; column < rect.x + rect.width; column += 1) {
      const colour = picture.pixel(column, row);
      rows[at++] = (colour >> 16) & 0xff;
      rows[at++] = (colour >> 8) & 0xff;
      rows[at++] = colour & 0xff;
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(rect.width, 0);
  header.writeUInt32BE(rect.height, 4);
  header[8] = 8; // bits a channel
  header[9] = 2; // RGB
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}
