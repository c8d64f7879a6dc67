// Block templates in the editor as a user meets them: a chain saved from the block menu,
// listed in "My Templates", dropped into the workspace where it becomes its chain again
// (one Undo removes it), and the block limit when a template is dropped or inserted.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import {
  CONTROL, ENTER, ESCAPE, buildChain, centreOf, click, counterState, openEditor, press,
} from './page_helpers.mjs';
import {
  blockCount, blockMenu, chains, dragTemplateBlock, flyoutItems, isOpen, openMyTemplates, runSaveAsTemplate,
  storedTemplates, typeInto,
} from './templates_helpers.mjs';

const RULE = '\u2500'.repeat(10);

appTest('a chain saved from the block menu is dropped from My Templates as its chain; one Undo removes it', async (app) => {
  await openEditor(app);
  // Away from the origin, where Blockly would bump a chain dropped next to it.
  const ids = await buildChain(app, [['tovali_noun', '週報'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 300, 200);

  // With nothing saved, the category holds the empty text and the management buttons.
  await openMyTemplates(app);
  assert.deepEqual(await flyoutItems(app), [['label', '保存されたテンプレートはありません'], ['label', RULE],
    ['button', 'カテゴリ管理'], ['button', 'テンプレートをインポート']]);

  // Every way of closing the dialog saves nothing, and a later opening starts empty.
  const cancels = [
    () => press(app, ESCAPE),
    async () => click(app, await centreOf(app, '#btnCancelTemplateName')),
    async () => click(app, await centreOf(app, '#btnCloseTemplateNameModal')),
    () => click(app, { x: 5, y: 300 }),
    // Escape with the focus outside the field reaches the page's own Escape handling.
    async () => {
      await app.execute(`document.getElementById('templateNameInput').blur();`);
      await press(app, ESCAPE);
    },
  ];
  for (const cancel of cancels) {
    await runSaveAsTemplate(app, ids[0]);
    assert.equal(await app.execute('return document.activeElement.id;'), 'templateNameInput');
    assert.equal(await app.execute(`return document.getElementById('templateNameInput').value;`), '');
    await typeInto(app, '#templateNameInput', 'not saved');
    await cancel();
    await until(async () => !(await isOpen(app, 'templateNameModal')), 'the dialog to close');
  }
  // A name of spaces stores nothing.
  await runSaveAsTemplate(app, ids[0]);
  await typeInto(app, '#templateNameInput', '   ');
  await press(app, ENTER);
  await until(async () => !(await isOpen(app, 'templateNameModal')));
  assert.deepEqual(await storedTemplates(app), []);

  // Save stores the trimmed name, once.
  await runSaveAsTemplate(app, ids[0]);
  await typeInto(app, '#templateNameInput', '  週報の要約  ');
  await click(app, await centreOf(app, '#btnSaveTemplateName'));
  const [template] = await until(async () => {
    const list = await storedTemplates(app);
    return list.length === 1 ? list : null;
  }, 'the saved template');
  assert.equal(template.name, '週報の要約');
  assert.equal(template.blockCount, 3);
  assert.equal(template.previewText, '週報');
  assert.equal((await storedTemplates(app)).length, 1);

  // Listed as one block (no headings: one category), a rule, its three buttons and the rest.
  await openMyTemplates(app);
  const label = ': \u{1F4E6} 週報の要約';
  assert.deepEqual(await flyoutItems(app), [['block', `tovali_template_${template.id}`], ['label', RULE],
    ['button', `編集${label}`], ['button', `エクスポート${label}`], ['button', `削除${label}`],
    ['label', RULE], ['button', 'カテゴリ管理'], ['button', 'テンプレートをインポート']]);
  assert.deepEqual(await app.execute(`
    const block = workspace.getFlyout().getWorkspace().getTopBlocks(false)[0];
    const item = Blockly.ContextMenuRegistry.registry.getItem('save_as_template');
    return [block.getColour(), block.tooltip, block._templateId, item.preconditionFn({ block })];`),
  [await app.execute('return Blockly.utils.colour.hueToHex(330);'), '\u{1F4E6} 週報の要約 (3 ブロック)', template.id, 'hidden']);

  // Dropped on the canvas: the three blocks, centred on the origin, and no template block.
  await app.execute('projectManager.resetDirtyState();');
  const undoBefore = await app.execute('return workspace.getUndoStack().length;');
  await dragTemplateBlock(app, template.id, await centreOf(app, '#blocklyDiv'));
  await until(async () => (await blockCount(app)) === 6, 'the expanded chain');
  assert.deepEqual(await chains(app), [
    ['tovali_noun:週報', 'tovali_particle_wo', 'tovali_verb_summarize'],
    ['tovali_noun:週報', 'tovali_particle_wo', 'tovali_verb_summarize'],
  ]);
  // Measured without the validation's warning marks, which widen the blocks once drawn.
  const centred = await app.execute(`
    const top = workspace.getTopBlocks(true).find((b) => b.id !== arguments[0]);
    for (const block of top.getDescendants(false)) block.setWarningText(null);
    Blockly.renderManagement.triggerQueuedRenders(workspace);
    const xy = top.getRelativeToSurfaceXY();
    const size = top.getHeightWidth();
    return [Math.round(xy.x + size.width / 2), Math.round(xy.y + size.height / 2)];`, ids[0]);
  assert.deepEqual(centred, [0, 0]);
  await until(async () => (await app.execute(`return document.getElementById('promptPreview').textContent;`))
    .split('週報').length === 3, 'the preview of both chains');
  await until(() => app.execute('return workspace.getUndoStack().length === arguments[0] + 1;', undoBefore), 'one undo step');
  assert.equal(await app.execute('return projectManager.hasUnsavedChanges();'), true);

  // One Undo removes the whole chain, Redo brings it back.
  await press(app, 'z', [CONTROL]);
  await until(async () => (await blockCount(app)) === 3, 'the undone chain');
  assert.deepEqual(await app.execute('return workspace.getUndoStack().length;'), undoBefore);
  await press(app, 'y', [CONTROL]);
  await until(async () => (await blockCount(app)) === 6, 'the redone chain');
  assert.equal(await app.execute('return workspace.getAllBlocks(false).some((b) => b.type.startsWith("tovali_template_"));'), false);

  // Last, since WebDriver's pointer no longer reaches the editor after Blockly's menu: the
  // item is in a workspace block's menu, before "Add to Favorites".
  const items = await blockMenu(app, ids[0]);
  assert.ok(items.indexOf('テンプレートとして保存') >= 0 && items.indexOf('テンプレートとして保存') < items.indexOf('お気に入りに追加'),
    JSON.stringify(items));
}, { timeout: 120_000 });

appTest('a template of an unknown block type is refused whole; a drop between two blocks; the block limit at 99, 98 + 5, 100 and 95 + 10', async (app) => {
  await openEditor(app);
  // A template holding a block type the editor does not know is refused before anything changes.
  await app.execute(`localStorage.setItem('tovali-xel-templates', JSON.stringify([{ id: 'odd', name: 'Odd', version: '2',
    color: 0, icon: 'nope', category: 'default', description: '', blockCount: 2, previewText: '',
    blocks: { type: 'tovali_noun', fields: { TEXT: 'x' }, next: { block: { type: 'tovali_gadget' } } } }]));`);
  await buildChain(app, [['tovali_noun', 'Mine']], 40, 40);
  await openMyTemplates(app);
  // Colour 0 is red, and an icon that is not in the table shows the parcel.
  assert.deepEqual(await app.execute(`
    const block = workspace.getFlyout().getWorkspace().getTopBlocks(false)[0];
    return [block.getColour(), block.inputList[0].fieldRow[0].getText()];`),
  [await app.execute('return Blockly.utils.colour.hueToHex(0);'), '\u{1F4E6} Odd']);
  await app.queueDialogs(['ok', 'ok']);
  await dragTemplateBlock(app, 'odd', await centreOf(app, '#blocklyDiv'));
  const alert = await until(async () => (await app.dialogs()).find((d) => d.kind === 'message'), 'the refusal');
  assert.equal(alert.message, 'このテンプレートには、このエディタにないブロックが含まれています: tovali_gadget');
  // Nothing changed: the refused template block went again, nothing is left to undo, and
  // the editor still records events.
  await until(async () => (await blockCount(app)) === 1, 'the refused template block to go');
  assert.deepEqual(await chains(app), [['tovali_noun:Mine']]);
  assert.equal(await app.execute(
    'return workspace.getUndoStack().every((e) => !e.blockId || !!workspace.getBlockById(e.blockId));'), true);
  assert.equal(await app.execute('return Blockly.Events.isEnabled() && Blockly.Events.getRecordUndo();'), true);
  await app.execute(`workspace.getButtonCallback('insert_template_odd')();`);
  await until(async () => (await app.dialogs()).filter((d) => d.kind === 'message').length === 2, 'the second refusal');
  assert.equal(await blockCount(app), 1);

  // The next part starts from an empty workspace and no templates.
  await app.execute(`localStorage.removeItem('tovali-xel-templates'); workspace.clear(); workspace.clearUndo();
    templateManager.refreshToolbox(); updateBlockCounter();`);

  // Dropping a template block between two blocks leaves that chain whole.
  const ids = await buildChain(app, [['tovali_noun', 'A'], ['tovali_noun', 'B']], 40, 40);
  const template = await app.execute(`return templateManager.saveTemplate('T',
    workspace.newBlock('tovali_other'));`);
  await openMyTemplates(app);
  // Onto the lower block's top edge: it snaps between A and B.
  const target = await app.execute(`const r = workspace.getBlockById(arguments[0]).getSvgRoot().getBoundingClientRect();
    return { x: r.x + 8, y: r.y + 6 };`, ids[1]);
  await dragTemplateBlock(app, template.id, target);
  await until(async () => (await chains(app)).length === 3 && !(await app.execute(
    'return workspace.getAllBlocks(false).some((b) => b.type.startsWith("tovali_template_"));')), 'the expansion');
  const rows = await chains(app);
  assert.ok(rows.some((r) => JSON.stringify(r) === JSON.stringify(['tovali_noun:A', 'tovali_noun:B'])), JSON.stringify(rows));
  assert.ok(rows.some((r) => JSON.stringify(r) === JSON.stringify(['tovali_other:text'])), JSON.stringify(rows));

  // The next part starts from an empty workspace and no templates.
  await app.execute(`localStorage.removeItem('tovali-xel-templates'); workspace.clear(); workspace.clearUndo();
    templateManager.refreshToolbox(); updateBlockCounter();`);

  // The block limit: a drop at 99 is refused, and at 98 a template of 5 too (it would make
  // 103); insertion at 100 and 95 + 10.
  const five = await app.execute(`
    const data = { type: 'tovali_noun', fields: { TEXT: 'n1' } };
    let last = data;
    for (let i = 2; i <= 5; i += 1) { last.next = { block: { type: 'tovali_noun', fields: { TEXT: 'n' + i } } }; last = last.next.block; }
    const block = Blockly.serialization.blocks.append(data, workspace);
    const t = templateManager.saveTemplate('Five', block);
    workspace.clear();
    return t;`);
  const fill = (count) => app.execute(`workspace.clear(); workspace.clearUndo();
    const rows = Array.from({ length: arguments[0] }, (_, i) => ({ type: 'tovali_other', fields: { TEXT: 'w' + i } }));
    for (let i = 0; i < rows.length - 1; i += 1) rows[i].next = { block: rows[i + 1] };
    if (rows.length) Blockly.serialization.blocks.append({ ...rows[0], x: 300, y: 300 }, workspace);
    updateBlockCounter();`, count);

  // 99 blocks and the dropped template block make 100: refused, with the limit notice.
  await fill(99);
  await openMyTemplates(app);
  await dragTemplateBlock(app, five.id, await centreOf(app, '#blocklyDiv'));
  await until(async () => (await blockCount(app)) === 99
    && (await counterState(app)).tooltip !== null, 'the refused drop');
  assert.equal(await app.execute('return workspace.getUndoStack().length;'), 0);

  // 98 blocks: the template's five would pass the limit: refused whole, with the notice.
  await fill(98);
  await openMyTemplates(app);
  await dragTemplateBlock(app, five.id, await centreOf(app, '#blocklyDiv'));
  await until(async () => (await blockCount(app)) === 98
    && (await counterState(app)).tooltip !== null, 'the refused expansion');
  assert.equal(await app.execute('return workspace.getUndoStack().length;'), 0);

  // Insertion (the insert button's own action) at 100 adds nothing.
  const insert = (id) => app.execute(`workspace.getButtonCallback('insert_template_' + arguments[0])();`, id);
  await fill(100);
  await insert(five.id);
  assert.equal(await blockCount(app), 100);
  assert.notEqual((await counterState(app)).tooltip, null);

  // 95 and ten more make 105: exactly the ten new blocks go, the user's undo steps stay.
  const ten = await app.execute(`
    const rows = Array.from({ length: 10 }, (_, i) => ({ type: 'tovali_noun', fields: { TEXT: 't' + i } }));
    for (let i = 0; i < 9; i += 1) rows[i].next = { block: rows[i + 1] };
    const block = Blockly.serialization.blocks.append(rows[0], workspace);
    const t = templateManager.saveTemplate('Ten', block);
    block.dispose(false);
    return t;`);
  await fill(94);
  await app.execute(`const b = workspace.newBlock('tovali_other'); b.initSvg(); b.render();`);
  await until(() => app.execute('return workspace.getUndoStack().length === 1;'), 'the user\'s own undo step');
  const before = await app.execute('return workspace.getAllBlocks(false).map((b) => b.id).sort();');
  await app.execute(`document.getElementById('blockCounter').querySelectorAll('.block-limit-tooltip').forEach((t) => t.remove());`);
  await insert(ten.id);
  assert.deepEqual(await app.execute('return workspace.getAllBlocks(false).map((b) => b.id).sort();'), before);
  assert.notEqual((await counterState(app)).tooltip, null);
  // Once the editor has reported its queued events (on a zero-delay timer): still one step.
  assert.equal(await app.execute(
    'return new Promise((resolve) => setTimeout(() => resolve(workspace.getUndoStack().length), 0));'), 1);

  // 90 and ten: placed at the centre of the view; one Undo removes the ten, Redo restores them.
  await fill(90);
  await insert(ten.id);
  assert.equal(await blockCount(app), 100);
  await until(() => app.execute('return workspace.getUndoStack().length === 1;'), 'the insertion\'s undo step');
  await press(app, 'z', [CONTROL]);
  await until(async () => (await blockCount(app)) === 90, 'the undone insertion');
  await press(app, 'y', [CONTROL]);
  await until(async () => (await blockCount(app)) === 100, 'the redone insertion');
}, { timeout: 240_000 });
