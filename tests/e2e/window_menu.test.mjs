// The window's own menu: Edit ▸ Undo and Redo act on the block editor outside a text field,
// as the toolbar buttons do, and on the text inside one. The items are clicked through the
// test build's hook, which activates the real menu items.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import { buildChain, centreOf, click, dragFromTo, grabPointOf, openEditor } from './page_helpers.mjs';

const state = (app, id) => app.execute(`
  const at = workspace.getBlockById(arguments[0]).getRelativeToSurfaceXY();
  return { x: Math.round(at.x), y: Math.round(at.y), field: document.getElementById('projectSearch').value,
    undo: !document.getElementById('btnUndo').disabled, redo: !document.getElementById('btnRedo').disabled };`, id);

appTest('Edit ▸ Undo and Redo undo and redo a block move, and act on the text in a text field', async (app) => {
  await openEditor(app);
  const [id] = await buildChain(app, [['tovali_noun', 'menu']], 40, 40);
  // Only the move is the user's: the editor's history starts after the block is there.
  await app.execute('return new Promise((resolve) => setTimeout(() => { workspace.clearUndo(); updateUndoRedoButtons(); resolve(true); }, 100));');
  const from = await grabPointOf(app, id);
  await dragFromTo(app, from, { x: from.x + 150, y: from.y + 100 });
  const moved = await until(async () => {
    const s = await state(app, id);
    return s.x !== 40 && s.undo && s;
  }, 'the moved block');

  await app.clickMenu('Edit/Undo');
  await until(async () => {
    const s = await state(app, id);
    return s.x === 40 && s.y === 40 && !s.undo && s.redo;
  }, 'the move undone');

  await app.clickMenu('Edit/Redo');
  await until(async () => {
    const s = await state(app, id);
    return s.x === moved.x && s.y === moved.y && s.undo && !s.redo;
  }, 'the move done again');

  // In a text field the menu undoes the typing and leaves the blocks alone.
  await click(app, await centreOf(app, '#projectSearch'));
  const field = await app.request('POST', '/element', { using: 'css selector', value: '#projectSearch' });
  await app.request('POST', `/element/${Object.values(field)[0]}/value`, { text: 'abc' });
  assert.equal((await state(app, id)).field, 'abc');
  await app.clickMenu('Edit/Undo');
  await until(async () => (await state(app, id)).field === '', 'the typing undone');
  assert.deepEqual(await state(app, id), { x: moved.x, y: moved.y, field: '', undo: true, redo: false });
});
