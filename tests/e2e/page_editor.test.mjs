// Building chains in the block editor: the Zerv text, the live prompt and validation from
// the back end, the block limit, and changes of language that keep the user's blocks.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import {
  ARROW_UP, ENTER, buildChain, centreOf, click, counterState, dragFromTo, dragFromToolbox, grabPointOf,
  openEditor, press, previewState,
} from './page_helpers.mjs';

const LIMIT_TEXT = 'ブロック数の上限（100）に達しました。追加するには既存のブロックを削除してください。';
const LIMIT_TEXT_EN = 'Block limit (100) reached. Remove existing blocks to add more.';
const THRESHOLD_TEXT = 'ブロック数が多くなっています。プロンプトの簡略化を検討してください。';

// Stands in for the validation panel and records what the page hands it.
const RECORDING_VALIDATION_PANEL = `
  window.seen = [];
  window.validationUI = {
    displayResult: (result) => seen.push(['display', result]),
    buildBlockPositions: () => { seen.push(['positions']); return 'block positions'; },
    highlightBlocks: (result, positions) => seen.push(['highlight', positions]),
    clear: () => seen.push(['clear']),
    showWarning: (text) => seen.push(['warning', text]),
  };`;

const code = (app) => app.execute('return getWorkspaceCode();');

function waitForPreview(app, text) {
  return until(async () => (await previewState(app)).text === text);
}

appTest('a chain built in the editor shows its prompt and its validation from the back end', async (app) => {
  await openEditor(app);
  await app.execute(RECORDING_VALIDATION_PANEL);

  await buildChain(app, [['tovali_noun', '報告書'], ['tovali_particle_wo', null],
    ['tovali_verb_summarize', null], ['tovali_punct_kuten', null]]);
  await waitForPreview(app, '報告書 (NOUN) を 要約して 。\n');
  assert.equal(await code(app), '_N:報告書 を _V:要約して 。');

  // The panel gets the back end's own verdict for the current language, then the blocks
  // to mark.
  const seen = await until(async () => {
    const calls = await app.execute('return seen;');
    return calls.some(([kind]) => kind === 'highlight') && calls;
  });
  const expected = await app.invoke('validate_dsl_sequence', { input: '_N:報告書 を _V:要約して 。', locale: 'ja' });
  for (let i = 0; i < seen.length; i += 3) {
    assert.deepEqual(seen.slice(i, i + 3).map(([kind]) => kind), ['display', 'positions', 'highlight']);
    assert.equal(seen[i + 2][1], 'block positions');
  }
  assert.deepEqual(seen.at(-3)[1], expected.value);

  // A second chain above the first comes first in the text; one below comes after it.
  await buildChain(app, [['tovali_other', '丁寧に']], 0, 300);
  await buildChain(app, [['tovali_article_please', null]], 0, -300);
  await waitForPreview(app, 'please 報告書 (NOUN) を 要約して 。 丁寧に\n');
  assert.equal(await code(app), 'please _N:報告書 を _V:要約して 。 丁寧に');

  // Typed markup stays text.
  await app.execute(`workspace.getTopBlocks(true)[1].setFieldValue('<b>x</b> & y', 'TEXT');`);
  await waitForPreview(app, 'please <b>x</b> (NOUN) & y を 要約して 。 丁寧に\n');
  assert.equal((await previewState(app)).elements, 0);

  // An empty editor shows the placeholder again and clears the panel.
  await app.execute('seen.length = 0; workspace.clear();');
  await until(async () => (await previewState(app)).placeholder);
  assert.deepEqual(await previewState(app), {
    text: '生成されたプロンプトがここに表示されます。', placeholder: true, error: false, elements: 1,
  });
  const cleared = await app.execute('return seen;');
  assert.ok(cleared.length > 0 && cleared.every(([kind]) => kind === 'clear'), JSON.stringify(cleared));
  assert.deepEqual(await counterState(app), { count: '0', classes: [], tooltip: null });
});

appTest('a failing command shows its error in the preview, and the next change recovers', async (app) => {
  await openEditor(app);
  await app.execute(RECORDING_VALIDATION_PANEL);
  // The bridge as the page uses it, with validation failing the way a command fails.
  await app.execute(`
    window.realInvoke = invoke;
    window.invoke = (command, args) => command === 'validate_dsl_sequence'
      ? Promise.reject('validation unavailable') : realInvoke(command, args);`);
  const [id] = await buildChain(app, [['tovali_noun', 'User']]);
  await until(async () => (await previewState(app)).error);
  assert.deepEqual(await previewState(app),
    { text: 'Error: validation unavailable', placeholder: false, error: true, elements: 1 });
  // The panel got no result; a "clear" from an earlier update of the empty editor (the
  // project manager's start clears it) may still arrive.
  assert.deepEqual(await app.execute('return seen.filter(([kind]) => kind !== "clear");'), []);

  await app.execute(`
    window.invoke = (command, args) => command === 'generate_prompt_from_text'
      ? Promise.reject('no prompt <today>') : realInvoke(command, args);
    workspace.getBlockById(arguments[0]).setFieldValue('Admin', 'TEXT');`, id);
  await waitForPreview(app, 'Error: no prompt <today>');
  assert.equal((await previewState(app)).elements, 1);

  await app.execute(`window.invoke = realInvoke;
    workspace.getBlockById(arguments[0]).setFieldValue('Guest', 'TEXT');`, id);
  await waitForPreview(app, 'Guest (NOUN)\n');
  assert.equal((await app.execute('return seen;'))[0][0], 'display');
});

appTest('a chain dragged together with the mouse, then undone and redone from the toolbar', async (app) => {
  await openEditor(app);
  const view = await app.execute(`
    const r = document.querySelector('#blocklyDiv .blocklyMainBackground').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 3 };`);
  await dragFromToolbox(app, 0, 'tovali_noun', view);
  await waitForPreview(app, 'User (NOUN)\n');

  // The action block, dropped just below the noun, snaps into the chain.
  const noun = await app.execute('return workspace.getTopBlocks(true)[0].id;');
  const below = await app.execute(`
    const r = workspace.getBlockById(arguments[0]).getSvgRoot().getBoundingClientRect();
    return { x: r.x + 10, y: r.bottom + 14 };`, noun);
  await dragFromToolbox(app, 2, 'tovali_verb_create', below);
  await waitForPreview(app, 'User (NOUN) 作成して\n');
  assert.equal(await code(app), '_N:User _V:作成して');
  assert.equal(await app.execute('return workspace.getTopBlocks().length;'), 1);
  assert.deepEqual(await counterState(app), { count: '2', classes: [], tooltip: null });

  // Moving the chain by its first block keeps it whole.
  const grab = await grabPointOf(app, noun);
  const nounX = () => app.execute('return workspace.getBlockById(arguments[0]).getRelativeToSurfaceXY().x;', noun);
  const before = await nounX();
  await dragFromTo(app, grab, { x: grab.x - 150, y: grab.y + 60 });
  await until(async () => (await nounX()) < before - 100, 'the chain moved to the left');
  assert.equal(await code(app), '_N:User _V:作成して');
  // The editor reports the move on a timer: on a busy machine it reaches the undo list later.
  await until(() => app.execute(`const stack = workspace.getUndoStack(); const last = stack[stack.length - 1];
    return !!last && last.type === Blockly.Events.BLOCK_MOVE && last.blockId === arguments[0];`, noun), 'the move on the undo list');

  const buttons = () => app.execute(`return {
    undo: document.getElementById('btnUndo').disabled,
    redo: document.getElementById('btnRedo').disabled };`);
  assert.deepEqual(await buttons(), { undo: false, redo: true });
  await click(app, await centreOf(app, '#btnUndo')); // the move
  await click(app, await centreOf(app, '#btnUndo')); // the action block
  await waitForPreview(app, 'User (NOUN)\n');
  // The buttons follow the stacks once Blockly has reported the undo.
  await until(async () => { const b = await buttons(); return !b.undo && !b.redo; }, 'undo and redo enabled');
  await click(app, await centreOf(app, '#btnRedo'));
  await waitForPreview(app, 'User (NOUN) 作成して\n');
});

appTest('the block limit: a warning at 50, the limit at 100, and the block past it removed alone', async (app) => {
  await openEditor(app);
  await app.execute(RECORDING_VALIDATION_PANEL);
  const warnings = () => app.execute(`return seen.filter(([kind]) => kind === 'warning');`);
  const addSingles = (count, y) => app.execute(`
    for (let i = 0; i < arguments[0]; i += 1) {
      const block = workspace.newBlock('tovali_punct_comma');
      block.initSvg(); block.render(); block.moveBy(400 + (i % 10) * 40, arguments[1] + Math.floor(i / 10) * 40);
    }`, count, y);
  const counted = (count) => until(async () => (await counterState(app)).count === String(count));

  const chain = await buildChain(app, [['tovali_noun', 'A'], ['tovali_noun', 'B'], ['tovali_noun', 'C']], -200, -200);
  await addSingles(45, -200);
  await counted(48);
  assert.deepEqual(await counterState(app), { count: '48', classes: [], tooltip: null });

  // A chain inserted at once jumps from 48 to 52: the counter turns amber, no notice.
  await app.execute(`Blockly.serialization.blocks.append({ type: 'tovali_other', x: -200, y: 200,
    next: { block: { type: 'tovali_other', next: { block: { type: 'tovali_other',
    next: { block: { type: 'tovali_other' } } } } } } }, workspace);`);
  await counted(52);
  assert.deepEqual((await counterState(app)).classes, ['warning']);
  await app.execute(`workspace.getTopBlocks(true).find((b) => b.type === 'tovali_other').dispose();`);
  await counted(48);
  assert.deepEqual((await counterState(app)).classes, []);

  // Creating the 50th block, one at a time, shows the notice once.
  await addSingles(1, 300);
  await counted(49);
  await addSingles(1, 340);
  await counted(50);
  assert.deepEqual(await warnings(), [['warning', THRESHOLD_TEXT]]);
  assert.deepEqual(await counterState(app), { count: '50', classes: ['warning'], tooltip: null });

  // At 100 the counter turns red with its notice, and nothing is removed.
  await addSingles(50, 400);
  await counted(100);
  assert.deepEqual(await counterState(app), { count: '100', classes: ['danger'], tooltip: LIMIT_TEXT });
  assert.equal((await warnings()).length, 1);

  // The 101st block, dragged from the toolbox between A and B, is taken away when dropped;
  // A, B and C stay one chain.
  const between = await app.execute(`
    const r = workspace.getBlockById(arguments[0]).getSvgRoot().getBoundingClientRect();
    return { x: r.x + 10, y: r.bottom + 4 };`, chain[0]);
  await dragFromToolbox(app, 2, 'tovali_verb_teach', between);
  await until(() => app.execute(`return !workspace.getAllBlocks().some((b) => b.type === 'tovali_verb_teach')
    && !Blockly.getMainWorkspace().isDragging();`));
  await counted(100);
  assert.deepEqual(await app.execute(`
    const a = workspace.getBlockById(arguments[0]);
    return [a.id, a.getNextBlock() && a.getNextBlock().id,
      a.getNextBlock() && a.getNextBlock().getNextBlock() && a.getNextBlock().getNextBlock().id];`, chain[0]),
  chain);
  assert.deepEqual(await counterState(app), { count: '100', classes: ['danger'], tooltip: LIMIT_TEXT });
  assert.equal(await app.execute('return workspace.getAllBlocks().length;'), 100);

  // Edits at the limit leave the notice in place rather than fading it in again each time;
  // a change of language gives it the new language's text.
  await app.execute(`window.shownNotice = document.querySelector('#blockCounter .block-limit-tooltip');`);
  for (const text of ['A2', 'A3']) {
    await app.execute(`workspace.getBlockById(arguments[0]).setFieldValue(arguments[1], 'TEXT');`, chain[0], text);
    await until(() => app.execute(`return document.getElementById('promptPreview').textContent.includes(arguments[0]);`, text),
      `the preview after the edit to ${text}`);
    assert.equal(await app.execute(`return document.querySelector('#blockCounter .block-limit-tooltip') === shownNotice;`),
      true, `the notice after ${text}`);
  }
  await app.execute(`setLocale('en');`);
  await until(async () => (await counterState(app)).tooltip === LIMIT_TEXT_EN, 'the notice in English');
  assert.equal(await app.execute(`return document.querySelectorAll('#blockCounter .block-limit-tooltip').length;`), 1);
});

const CHAIN = [['tovali_noun', 'User'], ['tovali_particle_ga', null], ['tovali_verb_create', null],
  ['tovali_verb_custom', null], ['tovali_punct_kuten', null]];

// Every block with its place: where its chain starts (blocks inside a chain follow the
// heights of the labels above them, which differ between languages), what follows it, and
// its text.
function layout(app) {
  return app.execute(`return workspace.getAllBlocks(true).map((b) => ({
    id: b.id, type: b.type, next: b.getNextBlock() && b.getNextBlock().id,
    xy: b.getParent() ? null : b.getRelativeToSurfaceXY().x + ',' + b.getRelativeToSurfaceXY().y,
    text: b.getFieldValue('TEXT') }));`);
}

appTest('switching the language keeps the chain and speaks the new language', async (app) => {
  await openEditor(app);
  await buildChain(app, CHAIN, -100, -80);
  await waitForPreview(app, 'User (NOUN) が 作成して 作成して 。\n');
  const before = await layout(app);

  const rows = [
    // [language after the click, Zerv text, label of the create block, categories]
    ['en', '_N:User _V:create _V:作成して .', 'create', 7],
    ['fr', '_N:User _V:créer _V:作成して .', 'créer', 7],
    ['ja', '_N:User が _V:作成して _V:作成して 。', '作成して', 6],
  ];
  for (const [lang, text, label, categories] of rows) {
    await click(app, await centreOf(app, '#btnLang'));
    await until(async () => (await code(app)) === text);
    assert.deepEqual(await layout(app), before, lang);
    assert.deepEqual(await app.execute(`return {
      lang: getLocale(), stored: localStorage.getItem('tovali-lang'),
      label: workspace.getAllBlocks(true)[2].inputList[0].fieldRow[0].getText(),
      categories: document.querySelectorAll('.blocklyToolboxCategory').length,
      undo: document.getElementById('btnUndo').disabled,
      redo: document.getElementById('btnRedo').disabled,
      placeholder: !!document.querySelector('#blocklyDiv > .placeholder'),
      editors: document.querySelectorAll('#blocklyDiv .injectionDiv').length };`),
    { lang, stored: lang, label, categories, undo: true, redo: true, placeholder: false, editors: 1 });
  }
  await waitForPreview(app, 'User (NOUN) が 作成して 作成して 。\n');

  // The new editor still takes changes, and undo follows them.
  const [first] = before;
  const grab = await grabPointOf(app, first.id);
  await dragFromTo(app, grab, { x: grab.x + 120, y: grab.y + 40 });
  await until(() => app.execute(`return !document.getElementById('btnUndo').disabled;`));
});

// What the page holds of its editors: Blockly's workspaces (the editor's own, its toolbox's
// flyout's and its trash can's) and the page's elements, with what the panels show.
function editorHoldings(app) {
  return app.execute(`return {
    workspaces: Blockly.Workspace.getAll().length,
    elements: document.getElementsByTagName('*').length,
    preview: document.getElementById('promptPreview').textContent,
    validation: document.getElementById('validationResult').textContent };`);
}

appTest('switching the language again and again leaves no old editor behind', async (app) => {
  await openEditor(app);
  await buildChain(app, CHAIN, -100, -80);
  await waitForPreview(app, 'User (NOUN) が 作成して 作成して 。\n');
  const before = await until(async () => {
    const held = await editorHoldings(app);
    return held.validation !== '' && held;
  }, 'the chain validated');

  // Two rounds through the three languages, each switch by the button, back to Japanese.
  for (let i = 0; i < 6; i++) {
    const old = await app.execute('return workspace.id;');
    await click(app, await centreOf(app, '#btnLang'));
    await until(() => app.execute('return workspace.id !== arguments[0];', old), 'the editor rebuilt');
  }
  // The panels show the chain as before, the one editor included.
  const after = await until(async () => {
    const held = await editorHoldings(app);
    return held.preview === before.preview && held.validation === before.validation && held;
  }, 'the chain shown as before');
  assert.equal(await app.execute('return getLocale();'), 'ja');
  assert.deepEqual(after, before);
});

appTest('when the editor cannot be rebuilt in the new language, the blocks stay', async (app) => {
  await openEditor(app);
  await buildChain(app, CHAIN, -100, -80);
  await waitForPreview(app, 'User (NOUN) が 作成して 作成して 。\n');
  const before = await layout(app);

  const failures = [
    // [what breaks once, language after the click]
    ['Blockly.inject', 'en'],
    ['Blockly.serialization.workspaces.load', 'fr'],
  ];
  for (const [name, lang] of failures) {
    await app.execute(`
      const path = arguments[0].split('.');
      const key = path.pop();
      const owner = path.reduce((object, name) => object[name], window);
      const real = owner[key];
      owner[key] = function () { owner[key] = real; throw new Error('broken ' + arguments.length); };`,
    name);
    await click(app, await centreOf(app, '#btnLang'));
    assert.equal(await app.execute('return getLocale();'), lang);
    assert.deepEqual(await layout(app), before, name);
    assert.equal(await app.execute(`return document.querySelectorAll('#blocklyDiv .injectionDiv').length;`), 1);
  }
  // The next change of language builds the editor as usual, with the same blocks.
  await click(app, await centreOf(app, '#btnLang'));
  await until(async () => (await code(app)) === '_N:User が _V:作成して _V:作成して 。');
  assert.deepEqual(await layout(app), before);
});

appTest('deleting every block from the canvas menu asks nothing, and one undo brings them back', async (app) => {
  await openEditor(app);
  await buildChain(app, [['tovali_noun', 'A'], ['tovali_particle_ga', null]], -200, -150);
  await buildChain(app, [['tovali_verb_create', null]], -200, 50);
  await waitForPreview(app, 'A (NOUN) が 作成して\n');

  // The secondary button on an empty part of the canvas opens Blockly's menu (the first
  // such point that nothing, the favourites palette included, covers).
  const empty = await app.execute(`
    const background = document.querySelector('#blocklyDiv .blocklyMainBackground');
    const r = background.getBoundingClientRect();
    const points = [[r.right - 150, r.top + 60], [r.right - 150, r.bottom - 80], [r.left + r.width / 2, r.bottom - 80]]
      .map(([x, y]) => ({ x: Math.round(x), y: Math.round(y) }));
    return points.find((p) => document.elementFromPoint(p.x, p.y) === background);`);
  assert.ok(empty, 'an empty point of the canvas');
  await app.request('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', ...empty }, { type: 'pointerDown', button: 2 },
        { type: 'pointerUp', button: 2 }],
    }],
  });
  // Its last item deletes the three blocks; it is chosen with the keyboard (under
  // WebDriver the pointer reaches an open menu only as a bare click event).
  const items = await until(() => app.execute(`
    const items = [...document.querySelectorAll('.blocklyContextMenu .blocklyMenuItem')];
    return items.length > 0 && items.map((e) => e.textContent);`));
  assert.equal(items.at(-1), '3個のブロックを削除');
  await press(app, ARROW_UP);
  await press(app, ENTER);
  await until(async () => (await previewState(app)).placeholder);
  assert.equal(await app.execute('return workspace.getAllBlocks().length;'), 0);
  // No native question was shown.
  assert.deepEqual(await app.dialogs(), []);

  await click(app, await centreOf(app, '#btnUndo'));
  await waitForPreview(app, 'A (NOUN) が 作成して\n');
});

// The commands of the preview's refresh that the window has seen so far.
async function refreshCalls(app) {
  const commands = ['generate_prompt_from_text', 'validate_dsl_sequence', 'analyze_dsl_patterns'];
  return (await app.events()).filter((event) => commands.includes(event.slice('call '.length)));
}

appTest('an edit refreshes the panels once, and a slow older answer never replaces a newer one', async (app) => {
  await openEditor(app);
  const [first, , last] = await buildChain(app, [['tovali_noun', '報告書'], ['tovali_particle_wo', null],
    ['tovali_verb_summarize', null]]);
  await waitForPreview(app, '報告書 (NOUN) を 要約して\n');

  // Inserting one block fires several events at once: one refresh of three commands follows.
  // A second edit shows only when every refresh of the first is over.
  const before = (await refreshCalls(app)).length;
  await app.execute(`const b = workspace.newBlock('tovali_punct_kuten'); b.initSvg(); b.render();
    workspace.getBlockById(arguments[0]).nextConnection.connect(b.previousConnection);`, last);
  await waitForPreview(app, '報告書 (NOUN) を 要約して 。\n');
  await app.execute(`workspace.getBlockById(arguments[0]).setFieldValue('メモ', 'TEXT');`, first);
  await waitForPreview(app, 'メモ (NOUN) を 要約して 。\n');
  assert.equal((await refreshCalls(app)).length - before, 6);

  // The prompt of one state comes late, and the next state is made while it is out: the
  // next state is what stays.
  await app.execute(`
    const [id] = arguments;
    const internals = window.__TOVALI_INTERNALS__;
    window.slowAnswered = false;
    window.invoke = (command, args) => {
      const answer = internals.invoke(command, args);
      if (command !== 'generate_prompt_from_text' || !args.input.includes('SLOW')) return answer;
      setTimeout(() => workspace.getBlockById(id).setFieldValue('FAST', 'TEXT'));
      return answer.then((value) => new Promise((resolve) => setTimeout(() => {
        window.slowAnswered = true;
        resolve(value);
      }, 1000)));
    };
    workspace.getBlockById(id).setFieldValue('SLOW', 'TEXT');`, first);
  await until(() => app.execute('return window.slowAnswered;'), 'the late answer');
  await waitForPreview(app, 'FAST (NOUN) を 要約して 。\n');
  await app.execute('return new Promise((resolve) => setTimeout(resolve, 200));');
  assert.equal((await previewState(app)).text, 'FAST (NOUN) を 要約して 。\n');
});
