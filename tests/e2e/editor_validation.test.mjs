// The validation panel and the pattern suggestions, as a user meets them: a chain with a
// grammar fault shows the finding on the faulty block, its fix button inserts the missing
// block, and the suggested patterns are built and completed in the editor.
import assert from 'node:assert/strict';
import path from 'node:path';

import { after } from 'node:test';

import { appTest, startDisplay, until } from './lib/app.mjs';
import { buildChain, centreOf, click, grabPointOf, openEditor, previewState, screenshotDir, setWindowSize } from './page_helpers.mjs';
import { pointerClick } from './pointer_helpers.mjs';
import { onScreen, xdotool } from './x_helpers.mjs';

// The suggestions of an emptied chain are tested with the real pointer and keys: a display
// of this file's own.
const screen = await startDisplay();
after(() => screen.stop());

// The types of every chain, top block first, in the editor's order.
const chains = (app) => app.execute(`
  return workspace.getTopBlocks(true).map((top) => {
    const types = [];
    for (let b = top; b; b = b.getNextBlock()) types.push(b.type);
    return types;
  });`);

const marked = (app) => app.execute(`
  return workspace.getAllBlocks(false)
    .filter((b) => b.getSvgRoot().classList.contains('validation-block-error'))
    .map((b) => b.id);`);

async function useLanguage(app, locale) {
  await app.execute('setLocale(arguments[0]);', locale);
  await until(() => app.execute('return !!window.workspace && getLocale() === arguments[0];', locale));
}

// Each chain holds blocks that write no word or several words before the faulty block, so
// a word position read as a block index would land on the wrong block.
const FAULTS = [
  {
    locale: 'ja',
    chain: [['tovali_noun', '月次 報告書'], ['tovali_particle_wo', null], ['tovali_particle_wo', null],
      ['tovali_verb_summarize', null]],
    faulty: 2, // the second を: words 月次 報告書 を を → word 3
    summary: '\u2717 1 エラー, 1 警告',
    fix: '名詞を追加',
    fixed: ['tovali_noun', 'tovali_particle_wo', 'tovali_noun', 'tovali_particle_wo', 'tovali_verb_summarize'],
  },
  {
    locale: 'en',
    chain: [['tovali_noun', 'quarterly report'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null],
      ['tovali_article_the', null]],
    faulty: 3, // "the" is word 3; the object particle writes nothing in English
    summary: '\u2717 1 error',
    fix: 'Add noun',
    fixed: ['tovali_noun', 'tovali_particle_wo', 'tovali_verb_summarize', 'tovali_article_the', 'tovali_noun'],
  },
  {
    locale: 'fr',
    chain: [['tovali_verb_update', null], ['tovali_article_the', null], ['tovali_punct_period', null]],
    faulty: 1, // "mettre à jour" is three words, so "le" is word 3
    summary: '\u2717 1 erreur',
    fix: 'Ajouter un nom',
    fixed: ['tovali_verb_update', 'tovali_article_the', 'tovali_noun', 'tovali_punct_period'],
  },
];

for (const fault of FAULTS) {
  appTest(`${fault.locale}: a grammar fault is shown on its block and its fix inserts the missing block`, async (app) => {
    await openEditor(app);
    await useLanguage(app, fault.locale);
    const ids = await buildChain(app, fault.chain, 40, 40);

    const summary = await until(() => app.execute(`
      const s = document.querySelector('#validationResult.validation-error .validation-summary');
      return s && s.textContent;`));
    assert.equal(summary, fault.summary);
    assert.deepEqual(await until(async () => { const m = await marked(app); return m.length && m; }),
      [ids[fault.faulty]]);

    const buttons = await app.execute(
      `return [...document.querySelectorAll('.validation-fix-btn')].map((b) => b.textContent);`);
    const index = buttons.indexOf(fault.fix);
    assert.ok(index >= 0, JSON.stringify(buttons));
    if (fault.locale === 'en') {
      await app.screenshot(path.join(screenshotDir, 'validation-panel.png'));
    }
    await click(app, await centreOf(app, '.validation-fix-btn', index));
    await until(async () => JSON.stringify(await chains(app)) === JSON.stringify([fault.fixed]),
      'the chain with the inserted block');
  });
}

// Each block of the first chain, in order: [warning text or null, mark classes].
const blockMarks = (app) => app.execute(`
  const marks = [];
  for (let b = workspace.getTopBlocks(true)[0]; b; b = b.getNextBlock()) {
    const icon = b.getIcon(Blockly.icons.IconType.WARNING);
    marks.push([icon ? icon.getText() : null,
      ['validation-block-error', 'validation-block-warning'].filter((c) => b.getSvgRoot().classList.contains(c))]);
  }
  return marks;`);

const FIRST_PARTICLE = ['助詞「を」の前に名詞がありません', ['validation-block-error']];
const DOUBLED_PARTICLE = ['助詞「を」が連続しています', ['validation-block-error']];
const NO_SUBJECT = ['主語がありません（「が」がありません）', ['validation-block-warning']];
const STRAY_FULL_STOP = ['句点「。」は動詞の後でのみ使用できます', ['validation-block-error']];
const NONE = [null, []];

// Each step edits the chain; the marks then follow the findings exactly.
const MARK_STEPS = [
  { what: 'built', edit: '', marks: [FIRST_PARTICLE, DOUBLED_PARTICLE, NONE, NONE, NO_SUBJECT] },
  // The second を keeps its icon, whose text changes.
  { what: 'first block removed', edit: 'chain[0].dispose(true);',
    marks: [FIRST_PARTICLE, NONE, NONE, NO_SUBJECT] },
  // A finding that disappears takes its icon and class with it.
  { what: 'noun put in front', edit: `const n = add('tovali_noun');
      n.nextConnection.connect(chain[0].previousConnection);`,
    marks: [NONE, NONE, NONE, NONE, NO_SUBJECT] },
  { what: 'full stop after the verb', edit: `chain.at(-1).nextConnection.connect(add('tovali_punct_kuten').previousConnection);`,
    marks: [NONE, NONE, NONE, NONE, NO_SUBJECT, NONE] },
  // A new last block gets its own mark, and the panel one new item: the others stay.
  { what: 'second full stop', edit: `chain.at(-1).nextConnection.connect(add('tovali_punct_kuten').previousConnection);`,
    marks: [NONE, NONE, NONE, NONE, NO_SUBJECT, NONE, STRAY_FULL_STOP], newItems: 1 },
];

appTest('block marks follow each change of the findings and are drawn as a full drawing draws them', async (app) => {
  await openEditor(app);
  await buildChain(app, [['tovali_particle_wo', null], ['tovali_particle_wo', null], ['tovali_noun', '報告書'],
    ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 40, 40);
  for (const step of MARK_STEPS) {
    await app.execute(`
      const chain = [];
      for (let b = workspace.getTopBlocks(true)[0]; b; b = b.getNextBlock()) chain.push(b);
      const add = (type) => { const b = workspace.newBlock(type); b.initSvg(); b.render(); return b; };
      ${step.edit}`);
    await until(async () => JSON.stringify(await blockMarks(app)) === JSON.stringify(step.marks),
      `the marks once the chain is ${step.what}`).catch(async (error) => {
      assert.deepEqual(await blockMarks(app), step.marks, step.what);
      throw error;
    });
    // The chain as drawn matches a drawing of the whole chain from scratch.
    const drawings = await app.execute(`
      await Blockly.renderManagement.finishQueuedRenders();
      const root = workspace.getTopBlocks(true)[0];
      const shown = root.getSvgRoot().outerHTML;
      for (const b of root.getDescendants(false)) b.queueRender();
      await Blockly.renderManagement.finishQueuedRenders();
      return [shown, root.getSvgRoot().outerHTML];`);
    assert.equal(drawings[0], drawings[1], `the chain as drawn once ${step.what}`);
    // The panel as shown matches one built from scratch for the same findings.
    const panel = await app.execute(`
      await previewSettled();
      const container = document.getElementById('validationResult');
      const result = await window.__TOVALI_INTERNALS__.invoke('validate_dsl_sequence',
        { input: getWorkspaceCode(), locale: getLocale() });
      const fresh = container.cloneNode(false);
      container.replaceWith(fresh);
      validationUI.displayResult(result);
      fresh.replaceWith(container);
      const items = [...container.querySelectorAll('li')];
      const added = items.filter((item) => !item.seenBefore).length;
      items.forEach((item) => { item.seenBefore = true; });
      return { shown: container.outerHTML, fresh: fresh.outerHTML, added };`);
    assert.equal(panel.shown, panel.fresh, `the panel once ${step.what}`);
    if (step.newItems !== undefined) assert.equal(panel.added, step.newItems, `items drawn once ${step.what}`);
  }
});

appTest('findings are plain text, and an entry with a fix shows no suggestion', async (app) => {
  await openEditor(app);
  await app.execute(`validationUI.displayResult({ isValid: false, errorCount: 2, warningCount: 1, errors: [
    { position: 0, severity: 'error', message: '<img src=x onerror="window.hit=1">',
      suggestion: 'hidden', autofix: { label: '<b>fix</b>', actionType: 'insert_after', blockType: 'tovali_noun', targetPosition: 9 } },
    { position: 1, severity: 'error', message: 'm2', suggestion: '<i>s</i>' },
    { position: 2, severity: 'warning', message: 'm3' } ] });`);
  const shown = await app.execute(`
    const r = document.getElementById('validationResult');
    return { text: r.textContent, markup: r.querySelectorAll('img, b, i').length, hit: !!window.hit,
      items: [...r.querySelectorAll('li')].map((li) => li.className) };`);
  assert.deepEqual(shown, {
    text: '\u2717 2 エラー, 1 警告<img src=x onerror="window.hit=1"><b>fix</b>m2 \u2192 <i>s</i>m3',
    markup: 0, hit: false,
    items: ['validation-item validation-error', 'validation-item validation-error', 'validation-item validation-warning'],
  });
  // A fix whose target is beyond the chain leaves the new block on its own at (50, 50).
  await click(app, await centreOf(app, '.validation-fix-btn'));
  const placed = await until(() => app.execute(`
    const b = workspace.getTopBlocks(true)[0];
    return b && { type: b.type, xy: [b.getRelativeToSurfaceXY().x, b.getRelativeToSurfaceXY().y] };`));
  assert.deepEqual(placed, { type: 'tovali_noun', xy: [50, 50] });
});

appTest('the best pattern is suggested, completed from the suggestion and built from the list', async (app) => {
  await openEditor(app);
  await buildChain(app, [['tovali_noun', '報告書'], ['tovali_particle_wo', null]], 40, 40);

  const suggestions = () => app.execute(`
    return [...document.querySelectorAll('#patternSuggestions .suggestion-item')].map((item) => [
      item.querySelector('.suggestion-name').textContent, item.querySelector('.suggestion-score').textContent,
      !!item.querySelector('.suggestion-apply-btn'), !!item.querySelector('.suggestion-badge')]);`);
  const first = await until(async () => (await suggestions())[0]);
  assert.deepEqual(first, ['目的語-動詞文型', '67%', true, false]);
  assert.ok((await suggestions()).length <= 3);

  // Completing keeps the user's blocks and adds only the verb the pattern lacks.
  await click(app, await centreOf(app, '.suggestion-apply-btn'));
  await until(async () => JSON.stringify(await chains(app))
    === JSON.stringify([['tovali_noun', 'tovali_particle_wo', 'tovali_verb_summarize']]), 'the completed chain');
  assert.equal(await app.execute(`return workspace.getTopBlocks(true)[0].getFieldValue('TEXT');`), '報告書');
  await until(async () => { const s = await suggestions(); return s[0] && s[0][3] && s[0][1] === '100%'; },
    'the complete badge');

  // A verb alone gets the pattern's first four blocks in front of it.
  await app.execute('workspace.clear();');
  await buildChain(app, [['tovali_verb_analyze', null]], 40, 40);
  await app.execute(`patternUI.completePattern({ blocks: [{ blockType: 'tovali_noun' }, { blockType: 'tovali_particle_ga' },
    { blockType: 'tovali_noun' }, { blockType: 'tovali_particle_wo' }, { blockType: 'tovali_verb_analyze' }] });`);
  assert.deepEqual(await chains(app), [['tovali_noun', 'tovali_particle_ga', 'tovali_noun', 'tovali_particle_wo',
    'tovali_verb_analyze']]);

  // Building from the list replaces everything with the pattern, at (50, 50).
  const names = await app.execute(
    `return [...document.querySelectorAll('#patternTemplates .pattern-name')].map((n) => n.textContent);`);
  const item = names.indexOf('トピック文型（について）');
  await app.execute(`document.querySelectorAll('.pattern-apply-btn')[arguments[0]].scrollIntoView({ block: 'center' });`, item);
  // It replaces unsaved work: the question Open asks comes first.
  await app.queueDialogs(['ok']);
  await click(app, await centreOf(app, '.pattern-apply-btn', item));
  await until(async () => (await app.dialogs()).length === 1, 'the unsaved-changes question');
  await until(async () => JSON.stringify(await chains(app))
    === JSON.stringify([['tovali_noun', 'tovali_other', 'tovali_verb_analyze']]), 'the built pattern');
  assert.deepEqual(await app.execute(`const top = workspace.getTopBlocks(true)[0];
    return [top.getRelativeToSurfaceXY().x, top.getRelativeToSurfaceXY().y, top.getNextBlock().getFieldValue('TEXT')];`),
  [50, 50, 'について']);
});

// The suggestions shown: [name, score, has Apply] of each.
const suggestionsShown = (app) => app.execute(`
  return [...document.querySelectorAll('#patternSuggestions .suggestion-item')].map((item) => [
    item.querySelector('.suggestion-name').textContent, item.querySelector('.suggestion-score').textContent,
    !!item.querySelector('.suggestion-apply-btn')]);`);

// Every block deleted as a user deletes them: a click on the last block of the chain and the
// Delete key, until the canvas is empty. From the bottom up, so that the last block is a
// noun, which has suggestions of its own (a lone particle has none: its update would clear
// them before the chain is empty).
async function deleteEveryBlock(app) {
  for (;;) {
    const id = await app.execute(`const [top] = workspace.getTopBlocks(true);
      let last = top;
      while (last && last.getNextBlock()) last = last.getNextBlock();
      return last ? last.id : null;`);
    if (!id) return;
    const count = await app.execute('return workspace.getAllBlocks(false).length;');
    if (count === 1) {
      await until(async () => JSON.stringify((await suggestionsShown(app))[0]) === JSON.stringify(['目的語-動詞文型', '33%', true]),
        'the suggestions of the last block');
    }
    const at = await onScreen(app, await grabPointOf(app, id));
    xdotool(screen.display, 'mousemove', String(at.x), String(at.y), 'click', '1');
    await until(() => app.execute('return Blockly.getSelected() === workspace.getBlockById(arguments[0]);', id),
      'the block selected');
    xdotool(screen.display, 'key', 'Delete');
    await until(() => app.execute('return workspace.getAllBlocks(false).length < arguments[0];', count), 'the block deleted');
  }
}

// [how the chain goes, the user's steps]
const EMPTIED = [
  // The chain is unsaved work: New asks first, and the user agrees.
  ['New from the toolbar', async (app) => {
    await until(() => app.execute('return projectManager.hasUnsavedChanges();'), 'the chain as unsaved work');
    const asked = (await app.dialogs()).length;
    await app.queueDialogs(['ok']);
    await pointerClick(app, screen.display, '#btnNew');
    await until(async () => (await app.dialogs()).length > asked, 'the unsaved-changes question');
  }],
  ['every block deleted with the Delete key', deleteEveryBlock],
];

appTest('an emptied chain shows no pattern suggestions: after New, and after every block is deleted', async (app) => {
  await openEditor(app);
  for (const [row, empty] of EMPTIED) {
    await buildChain(app, [['tovali_noun', '報告書'], ['tovali_particle_wo', null]], 40, 40);
    const shown = await until(async () => (await suggestionsShown(app))[0], `${row}: the suggestions of the chain`);
    assert.deepEqual(shown, ['目的語-動詞文型', '67%', true], row);
    await empty(app);
    await until(async () => (await previewState(app)).placeholder, `${row}: the empty prompt`);
    await app.execute('return previewSettled();');
    assert.deepEqual({ suggestions: await suggestionsShown(app), panel: await app.execute(`
      const panel = document.getElementById('patternSuggestions');
      return { children: panel.children.length, height: panel.getBoundingClientRect().height };`) },
    { suggestions: [], panel: { children: 0, height: 0 } }, row);
  }
  // Pictures: the preview pane of the emptied work, in each size and look.
  for (const mode of ['light', 'dark']) {
    await app.execute(`if (document.documentElement.getAttribute('data-theme') !== arguments[0]) toggleTheme();`, mode);
    for (const size of [[1920, 1000], [800, 600]]) {
      await setWindowSize(app, ...size);
      await app.screenshot(path.join(screenshotDir, `suggestions-emptied-${size.join('x')}-${mode}.png`));
    }
  }
}, { display: screen.display, timeout: 120_000 });

// A pattern whose build fails, clicked with the pointer and the discard agreed: nothing
// lands. The blocks, the undo list (its last step the user's own), the unsaved flag and the
// title stay as they were.
appTest('a pattern whose build fails lands nothing', async (app) => {
  await openEditor(app);
  await buildChain(app, [['tovali_noun', '報告書'], ['tovali_particle_wo', null]], 40, 40);
  await until(() => app.execute('return projectManager.hasUnsavedChanges();'), 'the chain as unsaved work');
  const work = () => app.execute(`return { blocks: JSON.stringify(Blockly.serialization.workspaces.save(workspace)),
    undo: workspace.getUndoStack().length, last: JSON.stringify(workspace.getUndoStack().at(-1).toJson()),
    dirty: projectManager.hasUnsavedChanges(), title: document.title };`);
  const before = await work();

  // The build breaks at its first block, as with a block the editor cannot make (once: the
  // blocks put back after it are made as ever).
  await app.execute(`const make = workspace.newBlock.bind(workspace);
    workspace.newBlock = (type, id) => {
      if (window.buildFails) {
        window.buildFails = false;
        throw new Error('no such block: ' + type);
      }
      return make(type, id);
    };
    window.buildFails = true;
    document.querySelector('.pattern-apply-btn').scrollIntoView({ block: 'center' });`);
  const asked = (await app.dialogs()).length;
  await app.queueDialogs(['ok']);
  await pointerClick(app, screen.display, '.pattern-apply-btn');
  await until(async () => (await app.dialogs()).length > asked, 'the unsaved-changes question');
  await app.execute('return previewSettled();');
  assert.deepEqual(await work(), before);

  assert.equal(await app.execute('return window.buildFails;'), false, 'the build was tried');
}, { display: screen.display });
