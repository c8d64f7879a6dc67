// The X display as the user's hands and eyes meet it, for the tests that look past the web
// view: xdotool, and pictures of the screen itself (xwd), which show what GTK drew around and
// over the page. Such tests run on an Xvfb of their own (`startDisplay` in lib/app.mjs): keys
// and the pointer go to whatever window is under them or has the focus, so no other test's
// window may share the display.
import { execFileSync } from 'node:child_process';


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

// A picture of the whole screen: { width, height, pixel(x, y) -> 0xRRGGBB }. xwd writes a
// header of big-endian words, the window's name, a colour map and then the pixel rows, of
// three or four bytes a pixel.
export function screen(display) {
  const data = execFileSync('xwd', ['-root', '-silent'], { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20 });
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
