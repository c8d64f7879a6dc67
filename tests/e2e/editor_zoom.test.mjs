// The canvas's zoom across work the program places: a zoom-out made to show a wizard's
// chain in a small window lasts only while it is needed, and a zoom the user chose with the
// editor's buttons stays theirs.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, startDisplay, until } from './lib/app.mjs';
import { openEditor, screenshotDir, setWindowSize } from './page_helpers.mjs';
import { editorSettled } from './project_helpers.mjs';
import { answer, clickText, isOpen, openWizard, press } from './wizard_helpers.mjs';
import { xdotool } from './x_helpers.mjs';

// The zoom buttons are clicked with the real pointer: a display of this file's own.
const screen = await startDisplay();
after(() => screen.stop());

const SMALL = [800, 600];
const LARGE = [1920, 1000];

const scale = (app) => app.execute('return workspace.scale;');

// The translation wizard's chain in place of the blocks, applied in a window of `size`;
// answers the canvas's scale after it, and whether the chain shows whole on the canvas.
async function applyWizardAt(app, size) {
  await setWindowSize(app, ...size);
  await app.execute('projectManager.resetDirtyState();');
  await openWizard(app);
  await clickText(app, '.wizard-card', '翻訳ウィザード');
  await answer(app, 'テキスト');
  await answer(app, '中国語');
  await press(app, 'btnWizardApply');
  await until(async () => !(await isOpen(app, 'wizardModal')), 'the wizard to close');
  await editorSettled(app);
  return app.execute(`const c = document.getElementById('blocklyDiv').getBoundingClientRect();
    const shown = workspace.getTopBlocks(false).every((b) => { const r = b.getSvgRoot().getBoundingClientRect();
      return r.left >= c.left && r.right <= c.right && r.top >= c.top && r.bottom <= c.bottom; });
    return { scale: workspace.scale, shown };`);
}

// A click of the real pointer on the editor's zoom button `which` ('In' or 'Out'); answers
// the scale it chose.
async function zoomButton(app, which) {
  const before = await scale(app);
  const at = await app.execute(`
    const image = document.querySelector('#blocklyDiv .blocklyZoom' + arguments[0] + ' image');
    const id = /url\\(["']?#([^"')]+)/.exec(image.getAttribute('clip-path'))[1];
    const r = document.getElementById(id).querySelector('rect');
    const m = image.getScreenCTM();
    const p = new DOMPoint(r.x.baseVal.value + r.width.baseVal.value / 2, r.y.baseVal.value + r.height.baseVal.value / 2)
      .matrixTransform(m);
    return { x: Math.round(p.x + screenX), y: Math.round(p.y + screenY + outerHeight - innerHeight) };`, which);
  xdotool(screen.display, 'mousemove', String(at.x), String(at.y), 'click', '1');
  return until(async () => {
    const now = await scale(app);
    return now !== before && now;
  }, `the zoom button ${which}`);
}

appTest('a zoom-out made to show placed work comes back when it is no longer needed; a zoom the user chose stays', async (app) => {
  await openEditor(app);
  let own = await scale(app);
  // [row, the zoom buttons the user presses first in the large window, the one pressed in
  // the small window after the wizard]
  const rows = [
    ['nothing', [], null],
    ['zooms in', ['In'], null],
    ['zooms out over the zoom-out', [], 'Out'],
    ['zooms in over the zoom-out', ['Reset', 'In'], 'In'],
  ];
  for (const [row, first, inSmall] of rows) {
    await setWindowSize(app, ...LARGE);
    for (const which of first) {
      own = await zoomButton(app, which);
    }
    const small = await applyWizardAt(app, SMALL);
    assert.equal(small.shown, true, `${row}: the chain shown in the small window`);
    assert.ok(small.scale < own, `${row}: zoomed out to show the chain (${small.scale} against ${own})`);
    if (inSmall) {
      own = await zoomButton(app, inSmall);
    }
    if (row === rows[0][0]) await app.screenshot(path.join(screenshotDir, 'zoom-wizard-800x600.png'));
    const large = await applyWizardAt(app, LARGE);
    assert.deepEqual(large, { scale: own, shown: true }, `${row}: the user's own scale in the large window`);
    if (row === rows[0][0]) await app.screenshot(path.join(screenshotDir, 'zoom-wizard-1920x1000.png'));
  }
}, { display: screen.display, timeout: 300_000 });
