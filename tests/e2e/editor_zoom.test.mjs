// The canvas's zoom across work the program places: a zoom-out made to show a wizard's
// chain in a small window lasts only while it is needed and while that work is shown, a
// zoom the user chose with the editor's buttons stays theirs, and a file keeps the user's.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, startDisplay, until } from './lib/app.mjs';
import { buildChain, centreOf, openEditor, screenshotDir, setWindowSize } from './page_helpers.mjs';
import { dragNounWithPointer, dragWithPointer, pointerClick } from './pointer_helpers.mjs';
import { editorSettled, exists, folder, readJson, waitForTitle } from './project_helpers.mjs';
import { itemPoint, projectText } from './sidebar_helpers.mjs';
import { isOpen, press, translationWizard } from './wizard_helpers.mjs';
import { onScreen, xdotool } from './x_helpers.mjs';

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
  await translationWizard(app);
  await press(app, 'btnWizardApply');
  await until(async () => !(await isOpen(app, 'wizardModal')), 'the wizard to close');
  await editorSettled(app);
  return seen(app);
}

// The canvas's scale, and whether every chain shows whole on the canvas.
function seen(app) {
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

// Keys typed on the window, with the pointer resting on the canvas: the display gives the
// keyboard to the window under the pointer.
async function typeKeys(app, keys) {
  const at = await onScreen(app, await centreOf(app, '.blocklyMainBackground'));
  xdotool(screen.display, 'mousemove', String(at.x), String(at.y), 'key', keys);
}

const blockCount = (app) => app.execute('return workspace.getAllBlocks(false).length;');

// The canvas empty and its removals reported.
async function emptied(app) {
  await until(async () => (await blockCount(app)) === 0, 'the empty canvas');
  await editorSettled(app);
}

// A drag of the stored template's block from "My Templates" onto the canvas, with the real
// pointer; done once the template has become its chain.
async function dragTemplate(app, templateId) {
  await pointerClick(app, screen.display, '#catMyTemplates');
  const from = await onScreen(app, await until(() => app.execute(`
    const flyout = workspace.getFlyout();
    const block = flyout.isVisible() && flyout.getWorkspace().getTopBlocks(false)
      .find((b) => b.type === 'tovali_template_' + arguments[0]);
    if (!block) return null;
    const r = block.getSvgRoot().getBoundingClientRect();
    return { x: r.x + 8, y: r.y + 12 };`, templateId), 'the template block'));
  dragWithPointer(screen.display, from, await onScreen(app, await centreOf(app, '#blocklyDiv')));
  await until(() => app.execute(`return workspace.getAllBlocks(false).some((b) => b.type === 'tovali_noun'
    && b.getFieldValue('TEXT') === 'templated');`), 'the template\'s chain');
  await editorSettled(app);
}

// A project file's text: noun blocks [text, x, y] and the saved view `settings`.
function projectOf(name, nouns, settings) {
  return JSON.stringify({
    version: '1.0.0',
    metadata: { name, createdAt: '2025-01-01T00:00:00Z', modifiedAt: '2025-01-01T00:00:00Z' },
    workspace: {
      blocks: { languageVersion: 0, blocks: nouns.map(([text, x, y]) => ({ type: 'tovali_noun', x, y, fields: { TEXT: text } })) },
    },
    settings,
  });
}

appTest('a zoom-out made to show work ends when that work is no longer shown: the next blocks come at the user\'s scale', async (app) => {
  await openEditor(app);
  await setWindowSize(app, ...SMALL);
  const own = await zoomButton(app, 'In');
  assert.equal(own, 1.2);
  const dir = await folder(app);
  const small = path.join(dir, 'small.tovali');
  const wide = path.join(dir, 'wide.tovali');
  await fsp.writeFile(small, projectText({ name: 'Small', modifiedAt: '2025-01-02T00:00:00Z' }));
  // Two chains far apart: shown smaller in the small window, down to the smallest scale
  // work is fitted at.
  await fsp.writeFile(wide, projectOf('Wide', [['near', 0, 0], ['far', 2400, 1600]], { scrollX: 0, scrollY: 0, zoom: own }));
  // A file that keeps no view of its own.
  const plain = path.join(dir, 'plain.tovali');
  await fsp.writeFile(plain, projectOf('Plain', [['plain', 0, 0]], null));
  const [top] = await buildChain(app, [['tovali_noun', 'templated']]);
  const templateId = await app.execute(`const id = templateManager.saveTemplate('T', workspace.getBlockById(arguments[0])).id;
    projectIndex.addToIndex({ metadata: { name: 'Small' } }, arguments[1]);
    projectSidebar.render();
    return id;`, top, small);

  const wizard = async (row) => {
    const shown = await applyWizardAt(app, SMALL);
    assert.ok(shown.scale < own, `${row}: zoomed out to show the chain (${shown.scale})`);
  };
  const newProject = async (keys) => {
    if (keys) await typeKeys(app, keys);
    else await pointerClick(app, screen.display, '#btnNew');
    await waitForTitle(app, 'Untitled - Tovali');
    await emptied(app);
  };
  // The sidebar opened or closed with its button, once its column has stopped moving.
  const sidebarShown = async (open) => {
    const shown = () => app.execute('return projectSidebar.isShownOpen();');
    if (await shown() !== open) {
      await pointerClick(app, screen.display, '#btnToggleSidebar');
    }
    await until(async () => (await shown()) === open, `the sidebar ${open ? 'open' : 'closed'}`);
    await centreOf(app, '#recentProjectsList');
  };
  const placeBlock = () => dragNounWithPointer(app, screen.display);
  const placeTemplate = () => dragTemplate(app, templateId);
  // A pattern built from the list in place of the blocks, with the pointer on its Apply.
  const buildPattern = async (row) => {
    const item = await app.execute(`const names = [...document.querySelectorAll('#patternTemplates .pattern-name')];
      const item = names.findIndex((name) => name.textContent === 'トピック文型（について）');
      document.querySelectorAll('.pattern-apply-btn')[item].scrollIntoView({ block: 'center' });
      return item;`);
    const at = await onScreen(app, await centreOf(app, '.pattern-apply-btn', item));
    xdotool(screen.display, 'mousemove', String(at.x), String(at.y), 'click', '1');
    await until(() => app.execute(`const tops = workspace.getTopBlocks(true);
      return tops.length === 1 && tops[0].getNextBlock() && tops[0].getNextBlock().getFieldValue('TEXT') === 'について';`),
    `${row}: the pattern's chain`);
    await editorSettled(app);
  };
  // [route, what zooms out, what ends the work it was made for, what the user places next]
  const rows = [
    ['New from the toolbar', wizard, () => newProject(), placeBlock],
    ['New with Ctrl+N', wizard, () => newProject('ctrl+n'), placeTemplate],
    ['a large project opened, then New', async (row) => {
      await app.queueDialogs([wide]);
      await pointerClick(app, screen.display, '#btnOpen');
      await waitForTitle(app, 'Wide - Tovali');
      await editorSettled(app);
      assert.equal(await scale(app), 0.5, `${row}: shown smaller`);
    }, () => newProject('ctrl+n'), placeTemplate],
    ['Ctrl+Z back to the empty canvas', wizard, async () => {
      await typeKeys(app, 'ctrl+z');
      await emptied(app);
    }, placeBlock],
    // The blocks before the replacement were the user's own, shown at their scale.
    ['Ctrl+Z back to the blocks before the wizard', async (row) => {
      await placeBlock();
      await wizard(row);
    }, async () => {
      await typeKeys(app, 'ctrl+z');
      await until(async () => (await blockCount(app)) === 1, 'the block before the wizard');
      await editorSettled(app);
    }, placeBlock],
    ['a pattern built in place of the work', wizard, buildPattern, placeBlock],
    ['a project without a saved view opened', wizard, async () => {
      await app.queueDialogs([plain]);
      await pointerClick(app, screen.display, '#btnOpen');
      await waitForTitle(app, 'Plain - Tovali');
      await editorSettled(app);
    }, placeBlock],
    // The open sidebar leaves a small window's canvas no room: it is opened in a large one.
    ['a project that fits opened from the sidebar', wizard, async () => {
      await setWindowSize(app, ...LARGE);
      await sidebarShown(true);
      const at = await onScreen(app, await itemPoint(app, 'recentProjectsList', 'Small'));
      xdotool(screen.display, 'mousemove', String(at.x), String(at.y), 'click', '1');
      await waitForTitle(app, 'Small - Tovali');
      await sidebarShown(false);
      await setWindowSize(app, ...SMALL);
      await editorSettled(app);
    }, placeBlock],
  ];
  for (const [row, zoomOut, end, place] of rows) {
    // From an empty canvas at the user's scale, without unsaved work to ask about.
    await app.execute('projectManager.newProject(false);');
    await emptied(app);
    await zoomOut(row);
    await app.execute('projectManager.resetDirtyState();');
    await end(row);
    assert.equal(await scale(app), own, `${row}: the user's scale again`);
    await place();
    assert.deepEqual(await seen(app), { scale: own, shown: true }, `${row}: placed at the user's scale`);
    // The editor marks the placed work as changed once it has settled; the next row's New
    // comes after that, as a person's would.
    await until(() => app.execute('return projectManager.hasUnsavedChanges();'), `${row}: the placed work marked`);
  }
}, { display: screen.display, timeout: 300_000 });

appTest('a save while work is shown smaller keeps the user\'s own scale and view in the file', async (app) => {
  await openEditor(app);
  await setWindowSize(app, ...SMALL);
  const own = await zoomButton(app, 'In');
  const dir = await folder(app);
  // Two chains above the origin, too tall for the small window at the user's scale; the
  // saved view shows them from their top left.
  const tall = path.join(dir, 'Tall.tovali');
  await fsp.writeFile(tall, projectOf('Tall', [['top', -100, -600], ['bottom', -100, -100]],
    { scrollX: -120 * own, scrollY: -620 * own, zoom: own }));

  // [route, what shows the work smaller, the file it is saved to, its name]
  const rows = [
    ['a wizard\'s chain', () => applyWizardAt(app, SMALL), path.join(dir, 'chain.tovali'), 'chain'],
    ['a tall project opened', async () => {
      await app.queueDialogs([tall]);
      await pointerClick(app, screen.display, '#btnOpen');
      await waitForTitle(app, 'Tall - Tovali');
      await editorSettled(app);
      return seen(app);
    }, tall, 'Tall'],
  ];
  const open = async (file, name) => {
    await app.queueDialogs([file]);
    await pointerClick(app, screen.display, '#btnOpen');
    await waitForTitle(app, `${name} - Tovali`);
    await editorSettled(app);
    return seen(app);
  };
  const newProject = async () => {
    await typeKeys(app, 'ctrl+n');
    await waitForTitle(app, 'Untitled - Tovali');
    await emptied(app);
  };
  for (const [row, zoomOut, file, name] of rows) {
    await setWindowSize(app, ...SMALL);
    const zoomedOut = await zoomOut();
    assert.ok(zoomedOut.scale < own && zoomedOut.shown, `${row}: shown smaller (${zoomedOut.scale})`);
    // Saved with the shortcut, into a new file when the work has none.
    const written = async () => (await exists(file)) && (await readJson(file)).metadata.modifiedAt;
    const before = await written();
    if (!before) await app.queueDialogs([file.replace(/\.tovali$/, '')]);
    await typeKeys(app, 'ctrl+s');
    await until(async () => (await written()) !== before, `${row}: the file written`);
    await waitForTitle(app, `${name} - Tovali`);
    assert.equal((await readJson(file)).settings.zoom, own, `${row}: the file's zoom`);

    // Opened again in the small window it is shown smaller as before, and New comes back
    // to the user's scale; in a large window it shows at the user's scale where it was.
    await newProject();
    assert.deepEqual(await open(file, name), zoomedOut, `${row}: opened again in the small window`);
    await newProject();
    assert.equal(await scale(app), own, `${row}: New after the open`);
    await setWindowSize(app, ...LARGE);
    assert.deepEqual(await open(file, name), { scale: own, shown: true }, `${row}: opened in a large window`);
    await newProject();
  }
}, { display: screen.display, timeout: 180_000 });
