// Working with project files as a user does: new, save, edit, save again, open another,
// and every question or file dialog cancelled.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import { CONTROL, SHIFT, buildChain, openEditor, press, setWindowSize } from './page_helpers.mjs';
import {
  editorSettled, exists, fieldTexts, folder, pressButton, readJson, title, titleCommands, waitForTitle,
} from './project_helpers.mjs';

const SAVE_DIALOG = { kind: 'save', title: 'Save Project', filters: [{ name: 'Tovali Project', extensions: ['tovali'] }] };
const UNSAVED = {
  kind: 'confirm', title: '未保存の変更', message: '未保存の変更があります。破棄しますか？', level: 'warning',
};

const dirty = (app) => app.execute('return projectManager.hasUnsavedChanges();');

appTest('new, save, edit, save again and open another project', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  await waitForTitle(app, 'Untitled - Tovali');

  // The first edit marks the title once; more edits send no further title.
  await buildChain(app, [['tovali_noun', 'Report'], ['tovali_verb_summarize', null]]);
  await waitForTitle(app, 'Untitled * - Tovali');
  const calls = await titleCommands(app);
  await buildChain(app, [['tovali_other', 'politely']], 0, 200);
  await editorSettled(app);
  assert.equal(await titleCommands(app), calls);

  // Save asks for a file, proposes the project's name, and names the project after it.
  const essay = path.join(dir, 'Essay plan');
  await app.queueDialogs([essay]);
  await press(app, 's', [CONTROL]);
  await waitForTitle(app, 'Essay plan - Tovali');
  assert.deepEqual((await app.dialogs()).at(-1), { ...SAVE_DIALOG, defaultName: 'Untitled.tovali', answer: essay });
  const saved = await readJson(`${essay}.tovali`);
  assert.equal(saved.metadata.name, 'Essay plan');
  assert.equal(saved.version, '1.0.0');
  assert.deepEqual(Object.keys(saved.settings), ['scrollX', 'scrollY', 'zoom']);
  assert.equal(saved.workspace.blocks.blocks.length, 2);
  assert.equal(await dirty(app), false);

  // An edit, then Save writes to the same file without asking.
  await app.execute(`workspace.getTopBlocks(true)[0].setFieldValue('Minutes', 'TEXT');`);
  await waitForTitle(app, 'Essay plan * - Tovali');
  const dialogsBefore = (await app.dialogs()).length;
  await pressButton(app, 'btnSave');
  await waitForTitle(app, 'Essay plan - Tovali');
  assert.equal((await app.dialogs()).length, dialogsBefore);
  assert.match(await fsp.readFile(`${essay}.tovali`, 'utf8'), /"TEXT": "Minutes"/);

  // Another project, zoomed and scrolled, saved as a second file.
  await pressButton(app, 'btnNew');
  await waitForTitle(app, 'Untitled - Tovali');
  assert.deepEqual(await fieldTexts(app), []);
  await buildChain(app, [['tovali_noun', 'Letter']], 40, 40);
  await editorSettled(app);
  const view = await app.execute(`
    workspace.setScale(1.5);
    workspace.scroll(-60, -30);
    const m = workspace.getMetrics();
    return { zoom: workspace.scale, left: m.viewLeft, top: m.viewTop };`);
  const letter = path.join(dir, 'letter.tovali');
  await app.queueDialogs([letter]);
  await press(app, 's', [CONTROL, SHIFT]);
  await waitForTitle(app, 'letter - Tovali');
  assert.deepEqual((await readJson(letter)).settings, { scrollX: view.left, scrollY: view.top, zoom: 1.5 });

  // Open the first file again: its blocks, its name, and no unsaved mark from the loading.
  await app.queueDialogs([`${essay}.tovali`]);
  await pressButton(app, 'btnOpen');
  await waitForTitle(app, 'Essay plan - Tovali');
  assert.deepEqual(await fieldTexts(app), ['Minutes', 'politely']);
  await until(async () => (await app.execute(`return document.getElementById('promptPreview').textContent;`)).includes('Minutes'));
  await editorSettled(app);
  assert.equal(await title(app), 'Essay plan - Tovali');
  assert.equal(await dirty(app), false);
  assert.equal(await app.execute('return projectManager.getCurrentFilePath();'), `${essay}.tovali`);

  // Open the second: the zoom and the visible area come back as they were saved.
  await app.queueDialogs([letter]);
  await press(app, 'o', [CONTROL]);
  await waitForTitle(app, 'letter - Tovali');
  const restored = await app.execute(`
    const m = workspace.getMetrics();
    return { zoom: workspace.scale, left: m.viewLeft, top: m.viewTop };`);
  assert.deepEqual(restored, view);
  await editorSettled(app);
  assert.equal(await dirty(app), false);
  // Undo has nothing to take back after an open.
  assert.equal(await app.execute(`return document.getElementById('btnUndo').disabled;`), true);
});

appTest('cancelling a question or a file dialog changes nothing', async (app) => {
  await openEditor(app);
  const dir = await folder(app);

  // New on a clean project asks nothing.
  await buildChain(app, [['tovali_noun', 'Kept']]);
  await waitForTitle(app, 'Untitled * - Tovali');

  // Save cancelled: no file, still unsaved.
  await app.queueDialogs([null]);
  assert.equal(await app.execute('return projectManager.saveProject(false);'), false);
  assert.equal((await app.dialogs()).at(-1).kind, 'save');
  assert.deepEqual(await fsp.readdir(dir), []);
  assert.equal(await title(app), 'Untitled * - Tovali');

  // New and Open on unsaved work, the user keeps it: nothing happens, no file dialog opens.
  for (const [action, button] of [['New', 'btnNew'], ['Open', 'btnOpen']]) {
    const shown = (await app.dialogs()).length;
    await app.queueDialogs(['cancel']);
    await pressButton(app, button);
    await until(async () => (await app.dialogs()).length === shown + 1, `the question on ${action}`);
    assert.deepEqual((await app.dialogs()).at(-1), { ...UNSAVED, answer: 'cancel' });
    await editorSettled(app);
    assert.equal((await app.dialogs()).length, shown + 1, `${action} opened a dialog after Cancel`);
    assert.deepEqual(await fieldTexts(app), ['Kept']);
    assert.equal(await title(app), 'Untitled * - Tovali');
  }

  // Open: the user discards, then cancels the file dialog; the work stays as it was.
  await app.queueDialogs(['ok', null]);
  assert.equal(await app.execute('return projectManager.loadProject();'), false);
  assert.deepEqual((await app.dialogs()).slice(-2).map((d) => d.kind), ['confirm', 'open']);
  assert.deepEqual(await fieldTexts(app), ['Kept']);
  assert.equal(await dirty(app), true);

  // New, discarding: an empty clean project that stays clean.
  await app.queueDialogs(['ok']);
  assert.equal(await app.execute('return projectManager.newProject();'), true);
  await editorSettled(app);
  assert.deepEqual(await fieldTexts(app), []);
  assert.equal(await title(app), 'Untitled - Tovali');
  assert.equal(await dirty(app), false);
});

appTest('a file that fails to open leaves the open project and its file as they were', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  const good = path.join(dir, 'good.tovali');
  await buildChain(app, [['tovali_noun', 'Good']]);
  // The editor hands over its events a frame later; saved before, the project would count
  // as changed again and the Open below would first ask to discard it.
  await editorSettled(app);
  await app.queueDialogs([good]);
  assert.equal(await app.execute('return projectManager.saveProject(false);'), true);
  assert.equal(await dirty(app), false);
  const goodText = await fsp.readFile(good, 'utf8');

  // A file the editor cannot load: its second chain has a block type that does not exist.
  const broken = path.join(dir, 'broken.tovali');
  const project = JSON.parse(goodText);
  project.metadata.name = 'broken';
  project.workspace.blocks.blocks.push({ type: 'tovali_noun', x: 0, y: 200, fields: { TEXT: 'Partial' } });
  project.workspace.blocks.blocks.push({ type: 'no_such_block', x: 0, y: 400 });
  await fsp.writeFile(broken, JSON.stringify(project));
  const brokenText = await fsp.readFile(broken, 'utf8');

  for (const [file, reason] of [[broken, /no_such_block|Invalid block|Unknown/i], [path.join(dir, 'missing.tovali'), /File not found/]]) {
    const shown = (await app.dialogs()).length;
    await app.queueDialogs([file]);
    assert.equal(await app.execute('return projectManager.loadProject();'), false);
    const alert = await until(async () => (await app.dialogs()).slice(shown).find((d) => d.kind === 'message'), 'the alert');
    assert.ok(alert.message.startsWith('プロジェクトの読み込みに失敗しました: '), alert.message);
    assert.match(alert.message, reason);
    await editorSettled(app);
    assert.deepEqual(await fieldTexts(app), ['Good']);
    assert.equal(await title(app), 'good - Tovali');
    assert.equal(await app.execute('return projectManager.getCurrentFilePath();'), good);
  }

  // The editor still works as before: an edit can be undone, and Save goes to the old file.
  await app.execute(`workspace.getTopBlocks(true)[0].setFieldValue('Better', 'TEXT');`);
  await waitForTitle(app, 'good * - Tovali');
  assert.equal(await app.execute(`return workspace.getUndoStack().length > 0;`), true);
  assert.equal(await app.execute('return projectManager.saveProject(false);'), true);
  assert.equal(await fsp.readFile(broken, 'utf8'), brokenText);
  assert.match(await fsp.readFile(good, 'utf8'), /"TEXT": "Better"/);
  assert.equal(await exists(path.join(dir, 'missing.tovali')), false);
});

appTest('a project saved in a larger window opens with all its blocks in view', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  // Laid out in a 1920 × 1080 window: one chain at the top, one below it.
  await setWindowSize(app, 1920, 1080);
  await buildChain(app, [['tovali_noun', 'top'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 0, 0);
  await buildChain(app, [['tovali_noun', 'bottom'], ['tovali_particle_ga', null]], 200, 380);
  await editorSettled(app);
  const file = path.join(dir, 'Wide');
  await app.queueDialogs([file]);
  await press(app, 's', [CONTROL]);
  await waitForTitle(app, 'Wide - Tovali');
  await pressButton(app, 'btnNew');
  await waitForTitle(app, 'Untitled - Tovali');

  for (const [width, height] of [[800, 600], [1280, 720]]) {
    await setWindowSize(app, width, height);
    await app.execute('workspace.setScale(1); workspace.scroll(0, 0);');
    await app.queueDialogs([`${file}.tovali`]);
    await pressButton(app, 'btnOpen');
    await waitForTitle(app, 'Wide - Tovali');
    const outside = await app.execute(`const c = workspace.getParentSvg().getBoundingClientRect();
      const toolbox = document.querySelector('.blocklyToolbox').getBoundingClientRect();
      return workspace.getTopBlocks(true).filter((b) => { const r = b.getSvgRoot().getBoundingClientRect();
        return r.left < Math.max(c.left, toolbox.right) || r.right > c.right || r.top < c.top || r.bottom > c.bottom; })
        .map((b) => b.getFieldValue('TEXT'));`);
    assert.deepEqual(outside, [], `${width} × ${height}`);
    await pressButton(app, 'btnNew');
    await waitForTitle(app, 'Untitled - Tovali');
  }
});
