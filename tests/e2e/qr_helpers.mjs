// What the QR tests share: opening the dialog, reading its state, and the window size.
import { spawnSync } from 'node:child_process';
import zlib from 'node:zlib';

import { room, until } from './lib/app.mjs';
import { click } from './page_helpers.mjs';

// Clicks the element with `id` where it is drawn once its place has settled: after a resize
// of the window the dialog and its tabs still move for a few frames, and a place read a
// moment before would be a click on something else.
export async function pressInDialog(app, id) {
  const point = await until(() => app.execute(`
    const element = document.getElementById(arguments[0]);
    const place = () => {
      const r = element.getBoundingClientRect();
      return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
    };
    return new Promise((resolve) => {
      const before = place();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const after = place();
        const hit = document.elementFromPoint(after.x, after.y);
        const settled = after.x === before.x && after.y === before.y && !!hit && element.contains(hit);
        resolve(settled ? after : null);
      }));
    });`, id), `a settled place to click ${id}`);
  await click(app, point);
}

// Switches the dialog to its "generate" or "import" tab with a click on the tab, pressed again
// if a click landed while the window was still settling.
export async function showTab(app, tab) {
  const panel = tab === 'generate' ? 'qrPanelGenerate' : 'qrPanelImport';
  const shown = () => app.execute(`return document.getElementById(arguments[0]).style.display === 'block';`, panel);
  for (let attempt = 0; attempt < 5; attempt++) {
    await pressInDialog(app, tab === 'generate' ? 'qrTabGenerate' : 'qrTabImport');
    const pressed = performance.now();
    for (let polls = 0; polls < 40 || performance.now() - pressed < room(2000); polls++) {
      if (await shown()) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  throw new Error(`gave up waiting for the ${tab} tab`);
}

export async function openQrDialog(app) {
  await pressInDialog(app, 'btnQrShare');
  await until(() => app.execute(`return document.getElementById('qrShareModal').classList.contains('modal-visible');`),
    'the QR dialog');
}

// The message line's text while it shows, or null.
export function qrMessage(app) {
  return app.execute(`const line = document.getElementById('qrMessage');
    return line.style.display === 'block' ? line.textContent : null;`);
}

export function qrState(app) {
  return app.execute(`
    const image = document.getElementById('qrPreviewImage');
    return {
      imageShown: image.style.display === 'block' && image.complete && image.naturalWidth > 0,
      naturalWidth: image.naturalWidth,
      dataSize: document.getElementById('qrDataSize').textContent,
      saveDisabled: document.getElementById('btnSaveQr').disabled,
    };`);
}

// Resizes the window (its menu bar included) to `width` x `height` and waits until the
// page has been laid out again.
export async function resizeWindow(app, width, height) {
  await app.request('POST', '/window/rect', { width, height });
  await until(async () => {
    const rect = await app.request('GET', '/window/rect');
    return rect.width === width && rect.height === height
      && app.execute('return window.innerWidth === arguments[0];', width);
  }, `a ${width} x ${height} window`);
}

// A PNG of a payload record made by Debian's `qrencode` from the record's compact JSON,
// deflated and in base64: payloads this program would never write can be tested too.
export function payloadPng(file, record) {
  const text = zlib.deflateRawSync(Buffer.from(JSON.stringify(record)), { level: 9 }).toString('base64');
  const result = spawnSync('qrencode', ['-l', 'M', '-s', '8', '-m', '4', '-o', file, text]);
  if (result.status !== 0) throw new Error(`qrencode failed: ${result.stderr}`);
  return file;
}

// Imports the image at `file` through the scripted open dialog and waits until the dialog
// has shown the answer (the page's own calls are counted as they finish).
export async function importFile(app, file) {
  const count = () => app.execute(`
    const manager = qrShareManager;
    if (!manager.countedInvoke) {
      const inner = manager.invoke;
      manager.decodes = 0;
      manager.countedInvoke = (command, args) => inner(command, args).finally(() => {
        if (command === 'decode_qr_code') manager.decodes += 1;
      });
      manager.invoke = manager.countedInvoke;
    }
    return manager.decodes;`);
  const before = await count();
  await app.queueDialogs([file]);
  await pressInDialog(app, 'btnImportQr');
  await until(async () => (await count()) > before, `the import of ${file}`);
}

export function previewInfo(app) {
  return app.execute(`
    const box = document.getElementById('qrImportPreview');
    const dsl = box.querySelector('.qr-import-dsl');
    const legacy = box.querySelector('.qr-message-error');
    return {
      shown: box.style.display === 'block',
      fields: [...box.querySelectorAll('.qr-import-field')].map((f) => f.textContent),
      dsl: dsl ? dsl.textContent : null,
      legacy: legacy ? legacy.textContent : null,
      apply: !!document.getElementById('btnApplyImport'),
      markup: box.querySelectorAll('b, script, img').length,
    };`);
}
