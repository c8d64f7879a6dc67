// What floats over the page at every window size: dialogs that fit the smallest window,
// the favourites palette that starts clear of every control and stays inside it, Blockly's menus.
import assert from 'node:assert/strict';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import {
  CONTROL, ESCAPE, buildChain, centreOf, click, dragFromTo, grabPointOf, openEditor, pointer, press,
  screenshotDir, setWindowSize,
} from './page_helpers.mjs';

// The minimum, two common laptop screens and the window's own default size.
const SIZES = [[800, 600], [1280, 720], [1366, 768], [1920, 1000]];

appTest('every dialog fits the smallest window, its buttons in reach and its body scrolling', async (app) => {
  await openEditor(app);
  await setWindowSize(app, 800, 600);
  const fits = (id, buttons) => app.execute(`
    const box = document.querySelector('#' + arguments[0] + ' .modal-content').getBoundingClientRect();
    const body = document.querySelector('#' + arguments[0] + ' .modal-body');
    const reachable = arguments[1].every((buttonId) => {
      const r = document.getElementById(buttonId).getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return r.width > 0 && r.bottom <= box.bottom && !!hit && hit.id === buttonId;
    });
    // Scrolled to its end, the body shows its last part inside the box.
    body.scrollTop = body.scrollHeight;
    const last = body.lastElementChild.getBoundingClientRect();
    return { inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
      reachable, endShown: last.bottom <= body.getBoundingClientRect().bottom + 1 };`, id, buttons);
  const dialogs = [
    ['exportModal', '#btnExport', ['btnCancelExport', 'btnConfirmExport', 'btnCloseExportModal']],
    ['colorThemeModal', '#btnColorTheme', ['btnResetColorTheme', 'btnCancelColorTheme', 'btnApplyColorTheme']],
  ];
  for (const mode of ['light', 'dark']) {
    for (const [id, opener, buttons] of dialogs) {
      await click(app, await centreOf(app, opener));
      await until(() => app.execute(`return document.getElementById(arguments[0]).classList.contains('modal-visible');`, id));
      assert.deepEqual(await fits(id, buttons), { inside: true, reachable: true, endShown: true }, `${id} ${mode}`);
      await app.screenshot(path.join(screenshotDir, `dialog-800x600-${id}-${mode}.png`));
      await press(app, ESCAPE);
    }
    await click(app, await centreOf(app, '#btnTheme'));
    await app.execute('return new Promise((resolve) => setTimeout(() => resolve(true), 600));');
  }
});

const paletteBox = (app) => app.execute(`
  const p = document.getElementById('floatingPalette');
  const r = p.getBoundingClientRect();
  return { shown: p.style.display !== 'none', left: Math.round(r.left), top: Math.round(r.top),
    inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };`);

// The controls under the palette: points across it, looked up with the palette out of the way.
const coveredControls = (app) => app.execute(`
  const palette = document.getElementById('floatingPalette');
  const r = palette.getBoundingClientRect();
  palette.style.visibility = 'hidden';
  const controls = new Set();
  const kinds = 'button, select, input, textarea, a[href], .blocklyToolboxCategory, .blocklyFlyout, '
    + '.blocklyScrollbarHandle, .blocklyZoom, .blocklyTrash';
  for (let y = r.top + 1; y < r.bottom; y += 6) {
    for (let x = r.left + 1; x < r.right; x += 6) {
      const hit = document.elementFromPoint(x, y);
      const control = hit && hit.closest(kinds);
      if (control) controls.add(control.id || control.getAttribute('class'));
    }
  }
  palette.style.visibility = '';
  return [...controls];`);

appTest('the favourites palette starts where it covers no control and stays inside the window', async (app) => {
  await openEditor(app);
  // The first place, at each size, on a first start.
  for (const [width, height] of SIZES) {
    await setWindowSize(app, width, height);
    const box = await paletteBox(app);
    assert.deepEqual([box.shown, box.inside], [true, true], `${width}x${height}`);
    assert.deepEqual(await coveredControls(app), [], `${width}x${height}`);
  }

  // Dropped over the preview, it stays there: the place is the user's.
  const dropOn = async (target) => {
    const from = await paletteBox(app);
    const header = await centreOf(app, '#floatingPalette .palette-title');
    await dragFromTo(app, header, { x: header.x + target.x - from.left, y: header.y + target.y - from.top });
    return paletteBox(app);
  };
  const over = await app.execute(`const r = document.getElementById('promptPreview').getBoundingClientRect();
    return { x: Math.round(r.left + 20), y: Math.round(r.top + 20) };`);
  const moved = await dropOn(over);
  assert.deepEqual([moved.left, moved.top], [over.x, over.y]);
  assert.deepEqual(await app.execute('return blockFavoritesManager.getPaletteState().position;'), over);

  // The user's own place, at the bottom of the largest window's canvas, where it covers
  // nothing: kept as it is.
  const free = await app.execute(`const c = document.getElementById('blocklyDiv').getBoundingClientRect();
    const p = document.getElementById('floatingPalette').getBoundingClientRect();
    return { x: Math.round(c.left + c.width / 2 - p.width / 2), y: Math.round(c.bottom - p.height - 40) };`);
  const chosen = await dropOn(free);
  assert.deepEqual([chosen.left, chosen.top], [free.x, free.y]);

  // Shrinking keeps it inside; so do Ctrl+B and a minimised palette opened again.
  await setWindowSize(app, 1280, 720);
  assert.equal((await paletteBox(app)).inside, true);
  await setWindowSize(app, 800, 600);
  assert.equal((await paletteBox(app)).inside, true);
  await press(app, 'b', [CONTROL]);
  assert.equal((await paletteBox(app)).shown, false);
  await press(app, 'b', [CONTROL]);
  assert.deepEqual(await paletteBox(app).then((b) => [b.shown, b.inside]), [true, true]);
  await click(app, await centreOf(app, '#floatingPalette .palette-btn-minimize'));
  await click(app, await centreOf(app, '#floatingPalette .palette-btn-minimize'));
  assert.equal((await paletteBox(app)).inside, true);

  // Hidden in a large window, the window made small, shown again with Ctrl+B: inside.
  await setWindowSize(app, 1920, 1000);
  await press(app, 'b', [CONTROL]);
  await setWindowSize(app, 800, 600);
  await press(app, 'b', [CONTROL]);
  assert.deepEqual(await paletteBox(app).then((b) => [b.shown, b.inside]), [true, true]);

  // The window grown again: back at the user's place, which was kept.
  await setWindowSize(app, 1920, 1000);
  assert.deepEqual(await paletteBox(app).then((b) => [b.left, b.top]), [chosen.left, chosen.top]);
}, { timeout: 120_000 });

appTest("a block's menu of four items shows them all without a scroll bar", async (app) => {
  await openEditor(app);
  const [id] = await buildChain(app, [['tovali_noun', 'menu']], 40, 40);
  const at = await grabPointOf(app, id);
  await pointer(app, [
    { type: 'pointerMove', x: Math.round(at.x), y: Math.round(at.y) },
    { type: 'pointerDown', button: 2 },
    { type: 'pointerUp', button: 2 },
  ]);
  const menu = await until(() => app.execute(`
    const menu = document.querySelector('.blocklyContextMenu');
    return menu && { items: menu.querySelectorAll('.blocklyMenuItem').length,
      overflow: menu.scrollHeight - menu.clientHeight };`), 'the block menu');
  assert.deepEqual(menu, { items: 4, overflow: 0 });
});
