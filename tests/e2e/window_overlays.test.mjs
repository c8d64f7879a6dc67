// What floats over the page at every window size: dialogs that fit the smallest window and
// stand over the favourites palette, the palette that starts clear of every control and stays
// inside the window, Blockly's menus.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, startDisplay, until } from './lib/app.mjs';
import {
  CONTROL, ESCAPE, buildChain, centreOf, click, dragFromTo, grabPointOf, openEditor, pointer, press,
  screenshotDir, setWindowSize,
} from './page_helpers.mjs';
import { dragWithPointer, pointerClick } from './pointer_helpers.mjs';
import { onScreen, xdotool } from './x_helpers.mjs';

// An X display of its own, for the test that drives the real pointer and keyboard.
const ownDisplay = await startDisplay();
after(() => ownDisplay.stop());
const { display } = ownDisplay;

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

// Every dialog of the page, opened as the user opens it: from the toolbar, or by its owner
// where it comes out of another dialog or a menu. Each stands over the favourites palette.
const PROJECT = '/tmp/overlays/Plan.tovali';
const DIALOGS = {
  exportModal: { click: '#btnExport' },
  qrShareModal: { click: '#btnQrShare' },
  lanShareModal: { click: '#btnLanShare' },
  wizardModal: { click: '#btnWizard' },
  colorThemeModal: { click: '#btnColorTheme' },
  apiKeyModal: { click: '#btnSettings' },
  aiCompareModal: { click: '#btnCompareAi' },
  colorThemeResetConfirmDialog: { script: 'colorThemeManager.showResetConfirmDialog();' },
  tagEditorModal: { script: 'projectSidebar.showTagEditor(arguments[0]);' },
  templateEditorModal: { script: 'templateManager.showTemplateEditor(window.overlayTemplate.id);' },
  categoryEditorModal: { script: 'categoryEditor.showModal();' },
  templateNameModal: { script: 'showTemplateNameModal(() => {});' },
  wizardEditorModal: { script: 'wizardEditor.showEditor();' },
  wizardImportModeModal: { script: 'wizardManager.askImportMode();' },
};

// What the user sees where the palette and the dialog's box overlap, and beside the box on
// the backdrop: the element on top there, and whether it belongs to the dialog.
const overlap = (app, id) => app.execute(`
  const overlay = document.getElementById(arguments[0]);
  const box = overlay.querySelector('.modal-content, .confirm-dialog').getBoundingClientRect();
  const palette = document.getElementById('floatingPalette').getBoundingClientRect();
  const left = Math.max(box.left, palette.left);
  const right = Math.min(box.right, palette.right);
  const top = Math.max(box.top, palette.top);
  const bottom = Math.min(box.bottom, palette.bottom);
  if (right - left < 4 || bottom - top < 4) return { overlap: false };
  const onTop = (x, y) => {
    const hit = document.elementFromPoint(x, y);
    return hit ? { dialog: overlay.contains(hit), palette: !!hit.closest('#floatingPalette') } : null;
  };
  // Where the palette reaches past the box, the backdrop covers it; a box wider than the
  // palette leaves it no part beside.
  const beside = palette.left < box.left ? onTop((palette.left + box.left) / 2, (top + bottom) / 2)
    : palette.right > box.right ? onTop((palette.right + box.right) / 2, (top + bottom) / 2) : { dialog: true, palette: false };
  return { overlap: true, box: onTop((left + right) / 2, (top + bottom) / 2), beside };`, id);

appTest('every dialog stands over the favourites palette at every size', async (app) => {
  await openEditor(app);
  // A prompt for the comparison, a template for its editor and a project for the tags.
  await buildChain(app, [['tovali_noun', '報告書'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 40, 40);
  await until(() => app.execute(`return !document.querySelector('#promptPreview .placeholder');`), 'the prompt');
  await app.execute(`window.overlayTemplate = templateManager.saveTemplate('Résumé', workspace.getTopBlocks(true)[0], {});
    projectIndex.addToIndex({ metadata: { name: 'Plan', tags: ['urgent'] } }, arguments[0]); projectSidebar.render();`, PROJECT);
  const shown = (id) => app.execute(`const o = document.getElementById(arguments[0]);
    return getComputedStyle(o).display !== 'none';`, id);
  // The colours change over a moment.
  const setLook = async (mode) => {
    await app.execute(`document.documentElement.setAttribute('data-theme', arguments[0]);`, mode);
    await until(() => app.execute('return document.getAnimations().every((a) => !(a instanceof CSSTransition));'),
      `the ${mode} colours`);
  };
  const openDialogs = () => app.execute(`return [...document.querySelectorAll('.modal-overlay, .confirm-dialog-overlay')]
    .filter((o) => getComputedStyle(o).display !== 'none').length;`);
  // The table holds every dialog of the page.
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('.modal-overlay, .confirm-dialog-overlay')]
    .map((o) => o.id).sort();`), Object.keys(DIALOGS).sort());

  const results = [];
  for (const [width, height] of [[800, 600], [1920, 1000]]) {
    await setWindowSize(app, width, height);
    // The user drags the palette by its title to the middle of the window, a little above
    // its centre: every dialog's box lies over that spot, those that stand at the top too.
    const spot = await app.execute('return { x: innerWidth / 2, y: innerHeight * 0.4 };');
    const title = await onScreen(app, await centreOf(app, '#floatingPalette .palette-title'));
    const target = await onScreen(app, await app.execute(`const p = document.getElementById('floatingPalette').getBoundingClientRect();
      const t = document.querySelector('#floatingPalette .palette-title').getBoundingClientRect();
      return { x: arguments[0].x - p.width / 2 + (t.left + t.width / 2 - p.left),
        y: arguments[0].y - p.height / 2 + (t.top + t.height / 2 - p.top) };`, spot));
    dragWithPointer(display, title, target);
    await until(() => app.execute(`const r = document.getElementById('floatingPalette').getBoundingClientRect();
      return r.left < arguments[0].x && r.right > arguments[0].x && r.top < arguments[0].y && r.bottom > arguments[0].y;`, spot),
    `the palette in the middle of the ${width} × ${height} window`);

    for (const [id, { click: opener, script }] of Object.entries(DIALOGS)) {
      const row = `${id} at ${width} × ${height}`;
      if (opener) {
        await app.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' });`, opener);
        await pointerClick(app, display, opener);
      } else {
        await app.execute(script, PROJECT);
      }
      await until(() => shown(id), row);
      results.push({ row, ...(await until(async () => {
        const seen = await overlap(app, id);
        // The box may still be filling in (the key settings, the comparison's cards).
        return seen.overlap && seen;
      }, `${row}: the box over the palette`)) });
      if (id === 'lanShareModal') {
        const picture = (mode) => path.join(screenshotDir, `palette-under-lan-${width}x${height}-${mode}.png`);
        await app.screenshot(picture('light'));
        await setLook('dark');
        await app.screenshot(picture('dark'));
        await setLook('light');
      }
      // Escape closes the dialog on top; the wizard's editor gives way to the wizard list.
      xdotool(display, 'key', 'Escape');
      await until(async () => !(await shown(id)), `${row}: closed`);
      for (let open = await openDialogs(); open > 0; open = await openDialogs()) {
        xdotool(display, 'key', 'Escape');
        await until(async () => (await openDialogs()) < open, `${row}: the dialog under it closed`);
      }
    }
  }
  assert.deepEqual(results, results.map(({ row }) => ({ row, overlap: true,
    box: { dialog: true, palette: false }, beside: { dialog: true, palette: false } })));
}, { display, timeout: 120_000 });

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
