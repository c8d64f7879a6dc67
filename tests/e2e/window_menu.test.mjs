// The window's own menu: every Edit item does what its shortcut does, on the blocks outside a
// text field (Undo and Redo as the toolbar buttons do) and on the text inside one. The items
// are clicked through the test build's hook, which activates the real menu items.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import {
  CONTROL, SHIFT, buildChain, centreOf, click, clipboardText, dragFromTo, grabPointOf, openEditor, press,
} from './page_helpers.mjs';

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

// ---- Every Edit item against its shortcut -------------------------------------------

// Puts `text` on the system clipboard as a user does: selected in a field, and Ctrl+C.
async function putOnClipboard(app, text) {
  await app.execute(`const area = document.createElement('textarea'); area.id = 'scratch';
    area.value = arguments[0]; document.body.append(area); area.focus(); area.select();`, text);
  await press(app, 'c', [CONTROL]);
  await app.execute(`document.getElementById('scratch').remove();`);
}

const nextFrame = `new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))`;

// Two noun blocks, one and two; Blockly's clipboard holds one; the blocks' history holds an
// edit to undo and one to redo; two is selected with a click, as a user selects it. The
// system clipboard holds "outside".
async function selectBlock(app) {
  await putOnClipboard(app, 'outside');
  await app.execute(`Blockly.WidgetDiv.hide();
    projectManager.loadWorkspaceState({ blocks: { languageVersion: 0, blocks: [
      { type: 'tovali_noun', id: 'one', x: 40, y: 40, fields: { TEXT: 'one' } },
      { type: 'tovali_noun', id: 'two', x: 40, y: 200, fields: { TEXT: 'two' } }] } });
    const block = (id) => workspace.getBlockById(id);
    return ${nextFrame}
      .then(() => { block('one').setFieldValue('one edited', 'TEXT'); return ${nextFrame}; })
      .then(() => { block('two').setFieldValue('two edited', 'TEXT'); return ${nextFrame}; })
      .then(() => { workspace.undo(false); Blockly.clipboard.copy(block('one'));
        getSelection().removeAllRanges(); return ${nextFrame}; });`);
  await click(app, await grabPointOf(app, 'two'));
  await until(() => app.execute(`return Blockly.getSelected() === workspace.getBlockById('two');`), 'two selected');
}

// A field with a history: "alpha" typed, " beta" typed and undone, "lph" selected.
async function typeWithHistory(app, selector) {
  const found = await app.request('POST', '/element', { using: 'css selector', value: selector });
  const id = Object.values(found)[0];
  await app.execute(`const field = document.querySelector(arguments[0]); field.focus(); field.value = '';`, selector);
  await app.request('POST', `/element/${id}/value`, { text: 'alpha' });
  // A caret move ends the first typing: the second is a step of its own.
  await app.execute(`const field = document.querySelector(arguments[0]); field.setSelectionRange(0, 0);
    field.setSelectionRange(5, 5);`, selector);
  await app.request('POST', `/element/${id}/value`, { text: ' beta' });
  await press(app, 'z', [CONTROL]);
  await app.execute(`document.querySelector(arguments[0]).setSelectionRange(1, 4);`, selector);
}

// Where the focus is when the item is chosen: each sets up the same start every time.
const PLACES = {
  'a block selected': selectBlock,
  'the search field': async (app) => {
    await selectBlock(app);
    await click(app, await centreOf(app, '#projectSearch'));
    await typeWithHistory(app, '#projectSearch');
  },
  "a block's text editor": async (app) => {
    await selectBlock(app);
    await click(app, await app.execute(`const r = workspace.getBlockById('two').getField('TEXT').getSvgRoot()
      .getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`));
    await until(() => app.execute(`return document.activeElement.classList.contains('blocklyHtmlInput');`), 'the text editor');
    await typeWithHistory(app, '.blocklyHtmlInput');
  },
};

// What the user can see: the focused field's text and selection, the blocks (their texts,
// sorted), what Blockly would paste, which block is selected, the editor's history, whether
// page text is selected, and last (it takes the focus) the system clipboard.
async function observe(app) {
  // Blockly reports a change to its history on the next frame.
  const seen = await app.execute(`return ${nextFrame}.then(() => {
    const field = document.activeElement;
    const inField = field.tagName === 'INPUT' || field.tagName === 'TEXTAREA';
    const text = (b) => (b ? b.getFieldValue('TEXT') : null);
    const chosen = Blockly.getSelected();
    const data = Blockly.clipboard.getLastCopiedData();
    return {
      value: inField ? field.value : null,
      selection: inField ? [field.selectionStart, field.selectionEnd] : null,
      blocks: workspace.getAllBlocks(false).map(text).sort(),
      copied: data && data.blockState ? data.blockState.fields.TEXT : null,
      selected: chosen && (['one', 'two'].includes(chosen.id) ? chosen.id : 'a new block'),
      history: [workspace.getUndoStack().length, workspace.getRedoStack().length],
      pageSelection: !inField && String(getSelection()).length > 0,
    };
  });`);
  return { ...seen, clipboard: await clipboardText(app) };
}

// Chooses `item` from the menu; answers who did the work: the page, or the engine's
// editing command.
async function chooseFromMenu(app, item) {
  const edits = async () => (await app.events()).filter((event) => event.startsWith('edit '));
  const before = (await edits()).length;
  await app.clickMenu(item);
  const done = await until(async () => (await edits())[before], `the work of ${item}`);
  return done.split(' ')[2];
}

// [item, its shortcut, what the shortcut does with a block selected, and in a text field]
// (what it does not name stays as the start has it). A row that failed only from the menu
// would show the menu doing nothing, or acting on the blocks from inside a text field.
const ITEMS = [
  ['Edit/Undo', ['z', [CONTROL]], { blocks: ['one', 'two'], history: [0, 2] }, { value: '', selection: [0, 0] }],
  ['Edit/Redo', ['z', [CONTROL, SHIFT]], { blocks: ['one edited', 'two edited'], history: [2, 0] },
    { value: 'alpha beta', selection: [10, 10] }],
  ['Edit/Cut', ['x', [CONTROL]], { blocks: ['one edited'], copied: 'two', selected: 'one', history: [2, 0] },
    { value: 'aa', selection: [1, 1], clipboard: 'lph' }],
  ['Edit/Copy', ['c', [CONTROL]], { copied: 'two' }, { clipboard: 'lph' }],
  ['Edit/Paste', ['v', [CONTROL]], { blocks: ['one edited', 'one edited', 'two'], selected: 'a new block', history: [2, 0] },
    { value: 'aoutsidea', selection: [8, 8] }],
  // Ctrl+A in the block editor selects no page text: Blockly has no Select All, and the
  // engine's would take the whole window, controls and all.
  ['Edit/Select All', ['a', [CONTROL]], { pageSelection: false }, { selection: [0, 5] }],
];

appTest('every Edit item does what its shortcut does: on the blocks, and on the text in a text field', async (app) => {
  await openEditor(app);
  for (const [place, setUp] of Object.entries(PLACES)) {
    await setUp(app);
    const start = await observe(app);
    const inText = place !== 'a block selected';
    for (const [item, [key, modifiers], onBlocks, onText] of ITEMS) {
      const row = `${item}, ${place}`;
      await setUp(app);
      await press(app, key, modifiers);
      const byKey = await observe(app);
      const expected = { ...start, ...(inText ? onText : onBlocks) };
      // A block's text editor shows its text in the block as it is typed.
      if (place === "a block's text editor") expected.blocks = ['one edited', expected.value].sort();
      assert.deepEqual(byKey, expected, `${row}: the shortcut`);

      await setUp(app);
      const by = await chooseFromMenu(app, item);
      assert.deepEqual(await observe(app), byKey, `${row}: the menu`);
      // Blockly has no Select All: there the engine's acts, as for the key.
      assert.equal(by, inText || item === 'Edit/Select All' ? 'engine' : 'page', `${row}: who acted`);
    }
  }
}, { timeout: 300_000 });
