// Every change the program makes to the blocks for the user, as a user meets it: the title
// shows the change, a quit right after asks, one undo (keys, toolbar or Edit menu) puts back
// exactly the workspace before it, positions included, and one redo brings the change
// back. Blocks the program adds land wholly in view, clear of the toolbox, the zoom
// buttons, the trash can, the palette and the other chains, at every window size. A change of language or appearance keeps the user's view.
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import {
  CONTROL, buildChain, centreOf, click, dragFromTo, openEditor, press, setWindowSize,
} from './page_helpers.mjs';
import { editorSettled, title, waitForTitle } from './project_helpers.mjs';
import { importFile, openQrDialog, payloadPng, pressInDialog, showTab } from './qr_helpers.mjs';
import { dragTemplateBlock, openMyTemplates } from './templates_helpers.mjs';
import { isOpen, press as pressWizard, translationWizard } from './wizard_helpers.mjs';

const CLEAN = 'Untitled - Tovali';
const CHANGED = 'Untitled * - Tovali';
const LEAVE = 'You have unsaved changes. Are you sure you want to leave?';

const saved = (app) => app.execute('return JSON.stringify(Blockly.serialization.workspaces.save(workspace));');

// A saved-looking start: the chains of `rows` lists (or { rows, x, y } for a chain at a
// workspace point of its own), nothing to undo, no unsaved changes.
async function start(app, chains) {
  await app.execute(`
    const state = { blocks: { languageVersion: 0, blocks: arguments[0].map((chain, i) => {
      const { rows, x = 40, y = 40 + 160 * i } = Array.isArray(chain) ? { rows: chain } : chain;
      const blocks = rows.map(([type, text]) => (text === null ? { type } : { type, fields: { TEXT: text } }));
      for (let j = 0; j < blocks.length - 1; j += 1) blocks[j].next = { block: blocks[j + 1] };
      return { ...blocks[0], x, y };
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

// Where the blocks the change added are drawn, as the screen rectangles of their drawings,
// against what they must not cover (the zoom buttons and the trash can as far as they show): inside the part of the canvas the window shows, not
// under the toolbox, the zoom buttons, the trash can or the palette, not within the
// editor's snap radius of another chain (the editor would bump them apart), and for a chain
// placed without a drop point, after the others in reading order.
function placement(app, before) {
  return app.execute(`
    const before = new Set(arguments[0]);
    const rect = (e) => e && e.getClientRects().length ? e.getBoundingClientRect() : null;
    const ordered = workspace.getTopBlocks(true);
    const added = ordered.filter((b) => !before.has(b.id)).map((b) => b.getSvgRoot().getBoundingClientRect());
    const others = ordered.filter((b) => before.has(b.id)).map((b) => b.getSvgRoot().getBoundingClientRect());
    const svg = workspace.getParentSvg().getBoundingClientRect();
    const canvas = { left: Math.max(svg.left, 0), top: Math.max(svg.top, 0),
      right: Math.min(svg.right, innerWidth), bottom: Math.min(svg.bottom, innerHeight) };
    const toolbox = rect(document.querySelector('.blocklyToolbox'));
    // Each button draws the part of a picture sheet its clip path lets through.
    const shown = (image) => {
      const id = /url\\(["']?#([^"')]+)/.exec(image.getAttribute('clip-path') || '');
      const clip = id && document.getElementById(id[1]);
      const r = clip && clip.querySelector('rect');
      if (!r) return rect(image);
      const [x, y, w, h] = ['x', 'y', 'width', 'height'].map((k) => r[k].baseVal.value);
      const m = image.getScreenCTM();
      const points = [[x, y], [x + w, y], [x, y + h], [x + w, y + h]].map(([px, py]) => new DOMPoint(px, py).matrixTransform(m));
      return { left: Math.min(...points.map((p) => p.x)), right: Math.max(...points.map((p) => p.x)),
        top: Math.min(...points.map((p) => p.y)), bottom: Math.max(...points.map((p) => p.y)) };
    };
    const controls = [...document.querySelectorAll('#blocklyDiv .blocklyZoom image, #blocklyDiv .blocklyTrash image')]
      .map(shown).filter(Boolean);
    const palette = document.getElementById('floatingPalette');
    const paletteRect = palette.style.display === 'none' ? null : rect(palette);
    const overlap = (a, b, m = 0) => !!a && !!b && a.left < b.right + m && b.left < a.right + m
      && a.top < b.bottom + m && b.top < a.bottom + m;
    const radius = Blockly.config.snapRadius * workspace.scale;
    const lastIds = ordered.slice(ordered.length - added.length).map((b) => b.id);
    return added.map((r) => ({
      inView: r.left >= canvas.left && r.right <= canvas.right && r.top >= canvas.top && r.bottom <= canvas.bottom,
      underToolbox: overlap(r, toolbox),
      underControls: controls.some((c) => overlap(r, c)),
      underPalette: overlap(r, paletteRect),
      nearOtherChain: others.some((o) => overlap(r, o, radius)),
      afterOthers: others.every((o) => r.top >= o.bottom) && lastIds.every((id) => !before.has(id)),
    }));`, before);
}

const PLACED = { inView: true, underToolbox: false, underControls: false, underPalette: false, nearOtherChain: false };

const topIds = (app) => app.execute('return workspace.getTopBlocks(false).map((b) => b.id);');

// Makes the first chain the palette's only favourite.
async function addFavorite(app) {
  await app.execute(`document.querySelectorAll('#floatingPalette .palette-block-remove').forEach((b) => b.click());`);
  await until(() => app.execute(`return document.querySelectorAll('#floatingPalette .palette-block').length === 0;`),
    'an empty palette');
  await app.execute(`Blockly.ContextMenuRegistry.registry.getItem('add_to_favorites')
    .callback({ block: workspace.getTopBlocks(true)[0] });`);
  await until(() => app.execute(`return document.querySelectorAll('#floatingPalette .palette-block').length === 1;`),
    'the palette entry');
}

async function saveTemplate(app) {
  return app.execute(`return templateManager.saveTemplate('T', workspace.getTopBlocks(true)[0]).id;`);
}

// Imports a QR picture of the work `ws` (workspace JSON text) and presses Apply.
async function applyQr(app, ws, locale = 'ja') {
  const file = path.join(os.tmpdir(), `tovali-block-edits-${process.pid}.png`);
  payloadPng(file, { v: 2, name: 'Q', ws, locale });
  await openQrDialog(app);
  await showTab(app, 'import');
  await importFile(app, file);
  await pressInDialog(app, 'btnApplyImport');
}

// A peer offers the work `dsl` (workspace JSON text) and the user accepts it in the LAN
// dialog. The page's commands are answered as a running share would answer them.
async function acceptFromPeer(app, dsl) {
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
    lanShareManager.showModal();`, dsl);
  await click(app, await until(() => centreOf(app, '.lan-accept-btn'), 'the offer'));
}

async function clickFix(app, label) {
  const index = await until(() => app.execute(`
    const i = [...document.querySelectorAll('.validation-fix-btn')].findIndex((b) => b.textContent === arguments[0]);
    return i >= 0 ? i + 1 : 0;`, label), `the fix ${label}`);
  await click(app, await centreOf(app, '.validation-fix-btn', index - 1));
}

// Drags the palette's only entry to the window point `at`.
async function dropFavorite(app, at) {
  await addFavorite(app);
  await dragFromTo(app, await centreOf(app, '#floatingPalette .palette-block-name'), await at());
}

// The window point `dy` pixels under the left of the chain whose first block reads `text`.
const under = (app, text, dy) => app.execute(`
  const top = workspace.getTopBlocks(false).find((b) => b.getFieldValue('TEXT') === arguments[0]);
  const r = top.getSvgRoot().getBoundingClientRect();
  return { x: r.left + 30, y: r.bottom + arguments[1] };`, text, dy);

// Chains that fill most of the editor and reach below its view.
const MANY = Array.from({ length: 12 }, (_, i) => ({
  rows: [['tovali_noun', `m${i}`], ['tovali_particle_ga', null], ['tovali_noun', 'x'], ['tovali_particle_wo', null]],
  x: 40 + 240 * (i % 3), y: 40 + 200 * Math.floor(i / 3),
}));

// The translation wizard's chain in place of the blocks.
async function applyWizard(app) {
  await translationWizard(app);
  await pressWizard(app, 'btnWizardApply');
  await until(async () => !(await isOpen(app, 'wizardModal')), 'the wizard to close');
}

// [route, the chains to start from, how the change is made, where added blocks go: false
// when it adds none, 'drop' at or near a drop point, 'after' after the other chains,
// 'replace' in place of all blocks; the window's size, when not the usual one]
const ROUTES = [
  ['autofix', [[['tovali_noun', 'A'], ['tovali_noun', 'B']]], async (app) => {
    await clickFix(app, '「と」を追加');
  }, false],
  // The chain grows onto a lone block just under its end: the editor bumps that block away,
  // within the same step.
  ['autofix next to another chain', [
    { rows: [['tovali_noun', 'ユーザー'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], x: 40, y: 40 },
    { rows: [['tovali_noun', 'lone']], x: 40, y: 161 }], async (app) => {
    await clickFix(app, '「が」を追加');
  }, false],
  ['pattern completion', [[['tovali_noun', '報告書'], ['tovali_particle_wo', null]]], async (app) => {
    await until(() => app.execute(`return !!document.querySelector('.suggestion-apply-btn');`), 'the suggestion');
    await click(app, await centreOf(app, '.suggestion-apply-btn'));
  }, false],
  ['pattern from the list', [[['tovali_noun', 'x']]], async (app) => {
    await app.execute(`document.querySelector('.pattern-apply-btn').scrollIntoView({ block: 'center' });`);
    await click(app, await centreOf(app, '.pattern-apply-btn'));
  }, 'replace'],
  ['favourite from the palette', [[['tovali_noun', 'fav'], ['tovali_particle_wo', null]]], async (app) => {
    await addFavorite(app);
    await click(app, await centreOf(app, '#floatingPalette .palette-block-name'));
  }, 'after'],
  ['favourite clicked below chains that reach past the view', MANY, async (app) => {
    await addFavorite(app);
    await click(app, await centreOf(app, '#floatingPalette .palette-block-name'));
  }, 'after'],
  ['favourite dropped just under a chain', [[['tovali_noun', 'fav2'], ['tovali_particle_wo', null]]], async (app) => {
    await dropFavorite(app, () => under(app, 'fav2', 8));
  }, 'drop'],
  ['template insertion', [[['tovali_noun', 't1'], ['tovali_particle_ga', null]]], async (app) => {
    const id = await saveTemplate(app);
    await app.execute(`workspace.getButtonCallback('insert_template_' + arguments[0])();`, id);
  }, 'after'],
  ['template dropped from My Templates', [[['tovali_noun', 't2'], ['tovali_particle_ni', null]]], async (app) => {
    const id = await saveTemplate(app);
    await openMyTemplates(app);
    await dragTemplateBlock(app, id, await centreOf(app, '#blocklyDiv'));
  }, 'drop'],
  ['wizard Apply', [[['tovali_noun', 'mine']]], applyWizard, 'replace'],
  // From a view of work far up and left of the chain's place, the chain came in at the
  // canvas's bottom right, under the zoom buttons.
  ...[[800, 600], [1280, 800], [1920, 1080]].map((size) => [`wizard Apply at ${size.join(' × ')}`,
    [{ rows: [['tovali_noun', 'far']], x: -1500, y: -1200 }], applyWizard, 'replace', size]),
  ['QR apply', [[['tovali_noun', 'before QR']]], async (app) => {
    const ws = { blocks: { languageVersion: 0, blocks: [{ type: 'tovali_noun', x: 900, y: 700, fields: { TEXT: 'QR' } }] } };
    await applyQr(app, JSON.stringify(ws));
  }, 'replace'],
  ['LAN accept', [[['tovali_noun', 'before LAN']]], async (app) => {
    const received = { blocks: { languageVersion: 0, blocks: [{ type: 'tovali_noun', x: -2000, y: -1500, fields: { TEXT: 'LAN' } }] } };
    await acceptFromPeer(app, JSON.stringify(received));
    await until(async () => !(await app.execute(`return document.getElementById('lanShareModal').classList.contains('modal-visible');`)),
      'the LAN dialog to close');
    await app.execute('window.invoke = window.__TOVALI_INTERNALS__.invoke;');
  }, 'replace'],
];

appTest('each change made for the user is one undo step, marks the work as changed, asks at quit and lands in view', async (app) => {
  await openEditor(app);
  const ways = Object.keys(UNDO);
  const usual = await app.execute('return [outerWidth, outerHeight];');
  for (const [i, [route, chains, act, adds, size = usual]] of ROUTES.entries()) {
    const way = ways[i % ways.length];
    if (String(size) !== String(await app.execute('return [outerWidth, outerHeight];'))) {
      await setWindowSize(app, ...size);
    }
    await start(app, chains);
    const before = await saved(app);
    const tops = await topIds(app);

    await act(app);
    await waitForTitle(app, CHANGED);
    await until(async () => (await saved(app)) !== before, `${route}: the change`);
    // A bump of the editor's would come at its next frames.
    await editorSettled(app);
    const after = await saved(app);
    assert.equal(await app.execute('return workspace.getUndoStack().length;'), 1, `${route}: one undo step`);
    if (adds) {
      for (const { afterOthers, ...where } of await placement(app, tops)) {
        assert.deepEqual(where, PLACED, route);
        if (adds === 'after') {
          assert.equal(afterOthers, true, `${route}: after the other chains`);
        }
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
  await translationWizard(app);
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

const FILLER = [['tovali_noun', 'f'], ['tovali_particle_ga', null], ['tovali_noun', 'x'], ['tovali_particle_wo', null]];

// A hundred blocks: the route's chain first, then chains of "noun が noun を" below it.
// (A pattern completion adds blocks only to a chain shorter than its pattern: never at the
// limit.)
function atLimit(route) {
  const chains = [{ rows: route, x: 40, y: 40 }];
  let left = 100 - route.length;
  for (let i = 0; left > 0; i += 1) {
    const rows = FILLER.slice(0, left);
    chains.push({ rows, x: 40 + 240 * (i % 3), y: 240 + 200 * Math.floor(i / 3) });
    left -= rows.length;
  }
  return chains;
}

// Work of 101 lone blocks in French, the page being in Japanese, as a QR code or a LAN peer
// may bring it.
const TOO_MANY = JSON.stringify({ blocks: { languageVersion: 0, blocks: Array.from({ length: 101 },
  (_, i) => ({ type: 'tovali_noun', x: 40, y: 40 * i, fields: { TEXT: 'résumé' } })) } });

// [route, its chain, how the change is asked for]
const AT_LIMIT = [
  ['autofix', [['tovali_noun', 'A'], ['tovali_noun', 'B'], ['tovali_verb_summarize', null], ['tovali_punct_period', null]],
    (app) => clickFix(app, '「と」を追加')],
  ['favourite from the palette', [['tovali_noun', 'fav'], ['tovali_particle_wo', null]], async (app) => {
    await addFavorite(app);
    await click(app, await centreOf(app, '#floatingPalette .palette-block-name'));
  }],
  ['template insertion', [['tovali_noun', 't1'], ['tovali_particle_ga', null]], async (app) => {
    const id = await saveTemplate(app);
    await app.execute(`workspace.getButtonCallback('insert_template_' + arguments[0])();`, id);
  }],
  ['template dropped from My Templates', [['tovali_noun', 't2'], ['tovali_particle_ni', null]], async (app) => {
    const id = await saveTemplate(app);
    await openMyTemplates(app);
    await dragTemplateBlock(app, id, await centreOf(app, '#blocklyDiv'));
  }],
  ['QR apply', [['tovali_noun', 'before QR']], async (app) => {
    await applyQr(app, TOO_MANY, 'fr');
  }],
  ['LAN accept', [['tovali_noun', 'before LAN']], async (app) => {
    await acceptFromPeer(app, TOO_MANY);
  }],
];

appTest('at the block limit a change made for the user is refused whole, with the notice, and the view stays', async (app) => {
  await openEditor(app);
  // Each refusal shows the counter's notice.
  await app.execute(`window.refusals = 0; const notice = window.showBlockLimitWarning;
    window.showBlockLimitWarning = (...args) => { window.refusals += 1; return notice(...args); };`);
  const view = () => app.execute('return { scale: workspace.scale, x: workspace.scrollX, y: workspace.scrollY };');
  const pageSave = await app.execute(`return document.getElementById('btnSave').title;`);
  for (const [route, chain, act] of AT_LIMIT) {
    await start(app, atLimit(chain));
    await app.execute('window.refusals = 0;');
    const before = await saved(app);
    const seen = await view(app);

    await act(app);
    await until(() => app.execute('return window.refusals > 0;'), `${route}: the limit notice`);
    await editorSettled(app);
    assert.equal(await saved(app), before, `${route}: nothing changed`);
    assert.deepEqual(await view(app), seen, `${route}: the view stays`);
    assert.equal(await app.execute('return workspace.getAllBlocks(false).length;'), 100, route);
    assert.equal(await app.execute('return workspace.getUndoStack().length;'), 0, `${route}: nothing to undo`);
    assert.equal(await title(app), CLEAN, route);
    // A refused import leaves the page in its language: the work's is taken only with it.
    assert.deepEqual(await app.execute(`return [getLocale(), document.documentElement.lang,
      document.getElementById('btnSave').title];`), ['ja', 'ja', pageSave], `${route}: the language`);
    assert.deepEqual(await app.execute(`const c = document.getElementById('blockCounter');
      return [c.classList.contains('danger'), !!c.querySelector('.block-limit-tooltip')];`), [true, true], route);
    await app.execute(`for (const id of ['btnCloseQrModal', 'btnCloseLanModal']) {
      const close = document.getElementById(id);
      if (close && close.getClientRects().length > 0) close.click();
    }
    window.invoke = window.__TOVALI_INTERNALS__.invoke;`);
  }
}, { timeout: 400_000 });

appTest('a change of language, appearance or colour theme is no change of the work, and undo goes on working', async (app) => {
  await openEditor(app);
  await start(app, [[['tovali_noun', 'A'], ['tovali_noun', 'B']]]);

  await click(app, await centreOf(app, '#btnLang'));
  await until(() => app.execute('return getLocale() === "en";'), 'English');
  await editorSettled(app);
  assert.equal(await title(app), CLEAN, 'after the language');
  await click(app, await centreOf(app, '#btnTheme'));
  await until(() => app.execute('return document.documentElement.getAttribute("data-theme") === "dark";'), 'dark');
  await editorSettled(app);
  assert.equal(await title(app), CLEAN, 'after the appearance');
  await app.execute(`colorThemeManager.setColor('--bg-primary', '#202830'); colorThemeManager.applyTheme();`);
  await editorSettled(app);
  assert.equal(await title(app), CLEAN, 'after the colour theme');
  assert.equal(await app.execute('return workspace.getUndoStack().length;'), 0);

  // An edit after them is one step, undone and redone as before.
  const before = await saved(app);
  await until(() => app.execute(`return !!document.querySelector('.validation-fix-btn');`), 'a fix');
  await click(app, await centreOf(app, '.validation-fix-btn'));
  await waitForTitle(app, CHANGED);
  const after = await saved(app);
  assert.notEqual(after, before);
  await press(app, 'z', [CONTROL]);
  await until(async () => (await saved(app)) === before, 'undone');
  await press(app, 'y', [CONTROL]);
  await until(async () => (await saved(app)) === after, 'redone');
});
