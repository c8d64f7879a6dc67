// Every change the program makes to the blocks for the user, as a user meets it: the title
// shows the change, a quit right after asks, one undo (keys, toolbar or Edit menu) puts back
// exactly the workspace before it, positions included, and one redo brings the change
// back. Blocks the program adds land in view, clear of the toolbox, the palette and the
// other chains. A change of language or appearance keeps the user's view.
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import { CONTROL, buildChain, centreOf, click, openEditor, press } from './page_helpers.mjs';
import { editorSettled, title, waitForTitle } from './project_helpers.mjs';
import { importFile, openQrDialog, payloadPng, pressInDialog, showTab } from './qr_helpers.mjs';
import { dragTemplateBlock, openMyTemplates } from './templates_helpers.mjs';
import { answer, clickText, isOpen, openWizard, press as pressWizard } from './wizard_helpers.mjs';

const CLEAN = 'Untitled - Tovali';
const CHANGED = 'Untitled * - Tovali';
const LEAVE = 'You have unsaved changes. Are you sure you want to leave?';

const saved = (app) => app.execute('return JSON.stringify(Blockly.serialization.workspaces.save(workspace));');

// A saved-looking start: the chains of `rows` lists, nothing to undo, no unsaved changes.
async function start(app, chains) {
  await app.execute(`
    const state = { blocks: { languageVersion: 0, blocks: arguments[0].map((rows, i) => {
      const blocks = rows.map(([type, text]) => (text === null ? { type } : { type, fields: { TEXT: text } }));
      for (let j = 0; j < blocks.length - 1; j += 1) blocks[j].next = { block: blocks[j + 1] };
      return { ...blocks[0], x: 40, y: 40 + 160 * i };
    }) } };
    projectManager.loadWorkspaceState(arguments[0].length ? state : {});
    projectManager.resetDirtyState();`, chains);
  await editorSettled(app);
  await waitForTitle(app, CLEAN);
}

const UNDO = {
  keys: async (app, redo) => (redo ? press(app, 'y', [CONTROL]) : press(app, 'z', [CONTROL])),
  toolbar: async (app, redo) => click(app, await centreOf(app, redo ? '#btnRedo' : '#btnUndo')),
  menu: async (app, redo) => app.clickMenu(redo ? 'Edit/Redo' : 'Edit/Undo'),
};

// Where the blocks the change added are drawn, against what they must not cover.
function placement(app, before) {
  return app.execute(`
    const before = new Set(arguments[0]);
    const rect = (e) => e && e.getClientRects().length ? e.getBoundingClientRect() : null;
    const tops = workspace.getTopBlocks(false);
    const added = tops.filter((b) => !before.has(b.id)).map((b) => b.getSvgRoot().getBoundingClientRect());
    const others = tops.filter((b) => before.has(b.id)).map((b) => b.getSvgRoot().getBoundingClientRect());
    const canvas = workspace.getParentSvg().getBoundingClientRect();
    const toolbox = rect(document.querySelector('.blocklyToolbox'));
    const palette = document.getElementById('floatingPalette');
    const paletteRect = palette.style.display === 'none' ? null : rect(palette);
    const overlap = (a, b) => !!a && !!b && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    return added.map((r) => ({
      inView: r.left >= canvas.left && r.right <= canvas.right && r.top >= canvas.top && r.bottom <= canvas.bottom,
      underToolbox: overlap(r, toolbox),
      underPalette: overlap(r, paletteRect),
      onOtherChain: others.some((o) => overlap(r, o)),
    }));`, before);
}

const topIds = (app) => app.execute('return workspace.getTopBlocks(false).map((b) => b.id);');

async function addFavorite(app) {
  await app.execute(`Blockly.ContextMenuRegistry.registry.getItem('add_to_favorites')
    .callback({ block: workspace.getTopBlocks(true)[0] });`);
  await until(() => app.execute(`return document.querySelectorAll('#floatingPalette .palette-block').length === 1;`),
    'the palette entry');
}

async function saveTemplate(app) {
  return app.execute(`return templateManager.saveTemplate('T', workspace.getTopBlocks(true)[0]).id;`);
}

// [route, the chains to start from, how the change is made, whether it adds blocks]
const ROUTES = [
  ['autofix', [[['tovali_noun', 'A'], ['tovali_noun', 'B']]], async (app) => {
    const index = await until(() => app.execute(`
      const i = [...document.querySelectorAll('.validation-fix-btn')].findIndex((b) => b.textContent === '「と」を追加');
      return i >= 0 ? i + 1 : 0;`), 'the fix');
    await click(app, await centreOf(app, '.validation-fix-btn', index - 1));
  }, false],
  ['pattern completion', [[['tovali_noun', '報告書'], ['tovali_particle_wo', null]]], async (app) => {
    await until(() => app.execute(`return !!document.querySelector('.suggestion-apply-btn');`), 'the suggestion');
    await click(app, await centreOf(app, '.suggestion-apply-btn'));
  }, false],
  ['pattern from the list', [[['tovali_noun', 'x']]], async (app) => {
    await app.execute(`document.querySelector('.pattern-apply-btn').scrollIntoView({ block: 'center' });`);
    await click(app, await centreOf(app, '.pattern-apply-btn'));
  }, false],
  ['favourite from the palette', [[['tovali_noun', 'fav'], ['tovali_particle_wo', null]]], async (app) => {
    await addFavorite(app);
    await click(app, await centreOf(app, '#floatingPalette .palette-block-name'));
  }, true],
  ['template insertion', [[['tovali_noun', 't1'], ['tovali_particle_ga', null]]], async (app) => {
    const id = await saveTemplate(app);
    await app.execute(`workspace.getButtonCallback('insert_template_' + arguments[0])();`, id);
  }, true],
  ['template dropped from My Templates', [[['tovali_noun', 't2'], ['tovali_particle_ni', null]]], async (app) => {
    const id = await saveTemplate(app);
    await openMyTemplates(app);
    await dragTemplateBlock(app, id, await centreOf(app, '#blocklyDiv'));
  }, true],
  ['wizard Apply', [[['tovali_noun', 'mine']]], async (app) => {
    await openWizard(app);
    await clickText(app, '.wizard-card', '翻訳ウィザード');
    await answer(app, 'テキスト');
    await answer(app, '中国語');
    await pressWizard(app, 'btnWizardApply');
    await until(async () => !(await isOpen(app, 'wizardModal')), 'the wizard to close');
  }, false],
  ['QR apply', [[['tovali_noun', 'before QR']]], async (app) => {
    const file = path.join(os.tmpdir(), `tovali-block-edits-${process.pid}.png`);
    const ws = { blocks: { languageVersion: 0, blocks: [{ type: 'tovali_noun', x: 900, y: 700, fields: { TEXT: 'QR' } }] } };
    payloadPng(file, { v: 2, name: 'Q', ws: JSON.stringify(ws), locale: 'ja' });
    await openQrDialog(app);
    await showTab(app, 'import');
    await importFile(app, file);
    await pressInDialog(app, 'btnApplyImport');
  }, false],
  ['LAN accept', [[['tovali_noun', 'before LAN']]], async (app) => {
    const received = { blocks: { languageVersion: 0, blocks: [{ type: 'tovali_noun', x: -2000, y: -1500, fields: { TEXT: 'LAN' } }] } };
    await app.execute(`
      const answers = {
        get_lan_sharing_status: { isRunning: true, peerCount: 0, port: 19750 },
        get_lan_peers: { peers: [] },
        get_pending_transfers: { offers: [{ id: 't1', fromPeer: 'peer', fileName: 'P.tovali', fileSize: 10 }] },
        accept_transfer: { success: true, data: { dsl: arguments[0] } },
      };
      const real = window.__TOVALI_INTERNALS__.invoke;
      window.invoke = (command, args) => (command in answers
        ? Promise.resolve(JSON.parse(JSON.stringify(answers[command]))) : real(command, args));
      lanShareManager.showModal();`, JSON.stringify(received));
    await click(app, await until(() => centreOf(app, '.lan-accept-btn'), 'the offer'));
    await until(async () => !(await app.execute(`return document.getElementById('lanShareModal').classList.contains('modal-visible');`)),
      'the LAN dialog to close');
    await app.execute('window.invoke = window.__TOVALI_INTERNALS__.invoke;');
  }, false],
];

appTest('each change made for the user is one undo step, marks the work as changed, asks at quit and lands in view', async (app) => {
  await openEditor(app);
  const ways = Object.keys(UNDO);
  for (const [i, [route, chains, act, adds]] of ROUTES.entries()) {
    const way = ways[i % ways.length];
    await start(app, chains);
    const before = await saved(app);
    const tops = await topIds(app);

    await act(app);
    await waitForTitle(app, CHANGED);
    const after = await until(async () => { const s = await saved(app); return s !== before && s; }, `${route}: the change`);
    assert.equal(await app.execute('return workspace.getUndoStack().length;'), 1, `${route}: one undo step`);
    if (adds) {
      for (const where of await placement(app, tops)) {
        assert.deepEqual(where, { inView: true, underToolbox: false, underPalette: false, onOtherChain: false }, route);
      }
    } else {
      // Whatever the change put in place is in view.
      const shown = await app.execute(`const c = workspace.getParentSvg().getBoundingClientRect();
        return workspace.getTopBlocks(false).every((b) => { const r = b.getSvgRoot().getBoundingClientRect();
          return r.right > c.left && r.left < c.right && r.bottom > c.top && r.top < c.bottom; });`);
      assert.equal(shown, true, `${route}: blocks in view`);
    }

    // A quit right after asks; Cancel keeps the window.
    const asked = (await app.dialogs()).length;
    await app.queueDialogs(['cancel']);
    await app.requestClose();
    await until(async () => (await app.dialogs()).length === asked + 1, `${route}: the question at quit`);
    assert.equal((await app.dialogs())[asked].message, LEAVE, route);

    await UNDO[way](app, false);
    await until(async () => (await saved(app)) === before, `${route}: the workspace before, by ${way}`);
    await UNDO[way](app, true);
    await until(async () => (await saved(app)) === after, `${route}: the change again, by ${way}`);
    assert.equal(await title(app), CHANGED, route);
  }
}, { timeout: 600_000 });

appTest('blocks are replaced only after the question Open asks; Cancel leaves everything as it was', async (app) => {
  await openEditor(app);
  await buildChain(app, [['tovali_noun', 'unsaved'], ['tovali_particle_wo', null]], 40, 40);
  await waitForTitle(app, CHANGED);
  const before = await saved(app);
  const undo = await app.execute('return workspace.getUndoStack().length;');

  // The wizard: Cancel keeps the blocks and the wizard open on its last screen.
  await openWizard(app);
  await clickText(app, '.wizard-card', '翻訳ウィザード');
  await answer(app, 'テキスト');
  await answer(app, '中国語');
  await app.queueDialogs(['cancel']);
  await pressWizard(app, 'btnWizardApply');
  await until(async () => (await app.dialogs()).length === 1, 'the question');
  assert.equal((await app.dialogs())[0].title, '未保存の変更');
  assert.equal(await isOpen(app, 'wizardModal'), true);
  assert.equal(await saved(app), before);
  // OK replaces them.
  await app.queueDialogs(['ok']);
  await pressWizard(app, 'btnWizardApply');
  await until(async () => !(await isOpen(app, 'wizardModal')), 'the wizard to close');
  assert.equal((await app.dialogs()).length, 2);
  assert.notEqual(await saved(app), before);
  assert.equal(await app.execute('return workspace.getUndoStack().length;'), undo + 1);

  // A pattern from the list asks too.
  const applied = await saved(app);
  await app.queueDialogs(['cancel']);
  await app.execute(`document.querySelector('.pattern-apply-btn').scrollIntoView({ block: 'center' });`);
  await click(app, await centreOf(app, '.pattern-apply-btn'));
  await until(async () => (await app.dialogs()).length === 3, 'the question of the pattern');
  assert.equal(await saved(app), applied);
}, { timeout: 240_000 });

// The window point of the chain's first block and the zoom.
const view = (app, id) => app.execute(`const b = workspace.getBlockById(arguments[0]);
  const r = b.getSvgRoot().getBoundingClientRect();
  return { x: Math.round(r.left), y: Math.round(r.top), scale: workspace.scale };`, id);

appTest('a change of language, appearance or theme keeps the chain where the user sees it', async (app) => {
  await openEditor(app);
  const ids = await buildChain(app, [['tovali_noun', 'view'], ['tovali_particle_wo', null],
    ['tovali_verb_summarize', null]], 600, 400);
  // The user zooms in and scrolls to the chain.
  await app.execute(`workspace.setScale(1.3); workspace.centerOnBlock(arguments[0]);`, ids[0]);
  const seen = await view(app, ids[0]);

  await click(app, await centreOf(app, '#btnLang'));
  await until(() => app.execute('return getLocale() === "en";'), 'English');
  const afterLanguage = await until(async () => {
    const v = await app.execute(`const b = workspace.getAllBlocks(false).find((x) => x.getFieldValue && x.getField('TEXT') && x.getFieldValue('TEXT') === 'view');
      const r = b.getSvgRoot().getBoundingClientRect();
      return { x: Math.round(r.left), y: Math.round(r.top), scale: workspace.scale, id: b.id };`);
    return v;
  });
  assert.equal(afterLanguage.scale, seen.scale);
  // The toolbox's width follows the language's labels; the chain stays where it was on the canvas.
  assert.ok(Math.abs(afterLanguage.y - seen.y) <= 2, JSON.stringify({ seen, afterLanguage }));
  assert.ok(Math.abs(afterLanguage.x - seen.x) <= 60, JSON.stringify({ seen, afterLanguage }));

  const here = await view(app, afterLanguage.id);
  await click(app, await centreOf(app, '#btnTheme'));
  await until(() => app.execute('return document.documentElement.getAttribute("data-theme") === "dark";'), 'dark');
  await editorSettled(app);
  assert.deepEqual(await view(app, afterLanguage.id), here);
});
