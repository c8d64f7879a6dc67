// Every dialog of the page holds the keyboard while it is open, as a user meets it with real
// key presses: opened from its control it takes the focus; Tab and Shift+Tab go round its
// own controls with a visible ring; Enter and Space aimed behind it, and the page's
// shortcuts, do nothing behind it; Escape closes it alone, and the focus goes back to the
// control that opened it.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, startDisplay, until } from './lib/app.mjs';
import {
  CONTROL, ENTER, ESCAPE, SHIFT, buildChain, centreOf, click, openEditor, press, screenshotDir, setWindowSize,
} from './page_helpers.mjs';
import { painted } from './sidebar_helpers.mjs';
import { xdotool } from './x_helpers.mjs';

// The rings are drawn in the active window only: a display of this file's own keeps a
// window of another test from coming in front.
const screen = await startDisplay();
after(() => screen.stop());
const ON_OWN_DISPLAY = { display: screen.display };

const TAB = '\uE004';
const SPACE = '\uE00D';
const OVERLAYS = '.modal-overlay, .confirm-dialog-overlay';

// The dialogs drawn now, in page order.
const shownDialogs = (app) => app.execute(`return [...document.querySelectorAll(arguments[0])]
  .filter((overlay) => getComputedStyle(overlay).display !== 'none').map((overlay) => overlay.id);`, OVERLAYS);

const focusIsIn = (app, id) => app.execute(`const overlay = document.getElementById(arguments[0]);
  return overlay.contains(document.activeElement) && document.activeElement !== overlay;`, id);

async function clickOn(app, selector) {
  await until(() => app.execute(`const node = document.querySelector(arguments[0]);
    if (!node || node.disabled || node.getClientRects().length === 0) return false;
    node.scrollIntoView({ block: 'nearest' });
    return true;`, selector), selector);
  await click(app, await centreOf(app, selector));
}

// Presses `key` `count` times, in requests of a few keys each: one long request outlasts
// the driver on a loaded machine.
async function pressRepeatedly(app, key, count, modifiers = []) {
  for (let done = 0; done < count; done += 10) {
    const actions = [];
    for (const modifier of modifiers) actions.push({ type: 'keyDown', value: modifier });
    for (let i = done; i < Math.min(count, done + 10); i += 1) {
      actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
    }
    for (const modifier of [...modifiers].reverse()) actions.push({ type: 'keyUp', value: modifier });
    await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }
}

// How the Tab presses reach the window: as WebDriver sends them, or from the X server as a
// keyboard sends them (to the window under the pointer: the display has no window manager).
const BY_DRIVER = (app, count, shift) => pressRepeatedly(app, TAB, count, shift ? [SHIFT] : []);
async function BY_X_KEYBOARD(app, count, shift) {
  await until(() => app.execute('return document.hasFocus();'), 'the window to have the keyboard');
  xdotool(screen.display, 'key', ...Array(count).fill(shift ? 'shift+Tab' : 'Tab'));
}

// Where each Tab put the focus: a number per element (its first visit), whether it is inside
// the dialog, and whether it is drawn with a ring the keyboard user sees. A press is known by
// its code: the engine names the key of Shift+Tab "Unidentified".
async function tabTrail(app, id, count, send, shift) {
  await app.execute(`
    window.trail = [];
    window.trailSeen = window.trailSeen || [];
    if (!window.trailListener) {
      window.trailListener = (event) => {
        if (event.code !== 'Tab') return;
        const element = document.activeElement;
        let number = trailSeen.indexOf(element);
        if (number < 0) number = trailSeen.push(element) - 1;
        const style = getComputedStyle(element);
        const ringed = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0)
          || style.boxShadow !== 'none';
        trail.push({ number, inside: trailOverlay.contains(element) && element !== trailOverlay,
          ring: element.matches(':focus-visible') && ringed,
          name: element.id || element.className || element.tagName });
      };
      window.addEventListener('keyup', trailListener, true);
    }
    window.trailOverlay = document.getElementById(arguments[0]);`, id);
  await send(app, count, shift);
  await until(async () => (await app.execute('return trail.length;')) >= count, `${id}: a stop for each of ${count} presses`);
  return app.execute('return trail;');
}

// Every press left the focus on a control of the dialog, drawn with its ring.
function checkStops(id, trail, presses, direction) {
  assert.equal(trail.length, presses, `${id}: a focus for every ${direction}`);
  for (const stop of trail) {
    assert.deepEqual([stop.inside, stop.ring], [true, true], `${id}: ${direction} to ${stop.name}, inside and ringed`);
  }
}

// Tab goes round the dialog's controls and wraps at both ends, Shift+Tab the other way.
async function checkTabCycle(app, id, send) {
  const presses = 40;
  const forward = await tabTrail(app, id, presses, send, false);
  checkStops(id, forward, presses, 'Tab');
  const numbers = forward.map((stop) => stop.number);
  const period = numbers.indexOf(numbers[0], 1);
  assert.ok(period > 0, `${id}: Tab came back round (${numbers.join(' ')})`);
  assert.equal(new Set(numbers.slice(0, period)).size, period, `${id}: each control once per round`);
  numbers.forEach((number, i) => assert.equal(number, numbers[i % period], `${id}: the same round`));

  const round = numbers.slice(0, period);
  const backwardTrail = await tabTrail(app, id, presses, send, true);
  checkStops(id, backwardTrail, presses, 'Shift+Tab');
  const backward = backwardTrail.map((stop) => stop.number);
  const last = round.indexOf(numbers.at(-1));
  const expected = backward.map((_, i) => round[(((last - i - 1) % period) + period) % period]);
  assert.deepEqual(backward, expected, `${id}: Shift+Tab goes the same round backwards`);
  return period;
}

// What the keys could reach behind a dialog: the native questions and file dialogs asked,
// the dialogs drawn, the blocks and their history, the sidebar and the favourites palette.
const behind = async (app) => ({
  asked: (await app.dialogs()).length,
  ...(await app.execute(`return {
    blocks: workspace.getAllBlocks(false).length,
    undo: [workspace.getUndoStack().length, workspace.getRedoStack().length],
    sidebar: document.getElementById('projectSidebar').className,
    palette: document.getElementById('floatingPalette').style.display,
  };`)),
  shown: await shownDialogs(app),
});

const SHORTCUTS = [
  // [key, modifiers]: what each would do behind the dialog
  ['s', [CONTROL]], // save: a file dialog
  ['s', [CONTROL, SHIFT]], // save as: a file dialog
  ['n', [CONTROL]], // new: asks whether to discard the blocks
  ['o', [CONTROL]], // open: asks first, then a file dialog
  ['e', [CONTROL]], // the export dialog
  ['p', [CONTROL]], // the sidebar
  ['b', [CONTROL]], // the favourites palette
  ['z', [CONTROL]], // undo: the chain goes
  ['y', [CONTROL]], // redo
];

// Keys aimed at the toolbar behind the dialog (the focus put there as a leak would), and the
// page's shortcuts from inside it, change nothing; each key aimed behind brings the focus
// back into the dialog.
async function checkNothingBehind(app, id) {
  const before = await behind(app);
  for (const [control, key] of [['btnNew', ENTER], ['btnNew', SPACE], ['btnExport', ENTER], ['btnExport', SPACE]]) {
    await app.execute('document.getElementById(arguments[0]).focus();', control);
    await press(app, key);
    assert.equal(await focusIsIn(app, id), true, `${id}: ${control} ${key === ENTER ? 'Enter' : 'Space'}`);
  }
  for (const [key, modifiers] of SHORTCUTS) {
    await press(app, key, modifiers);
    assert.equal(await focusIsIn(app, id), true, `${id}: focus after the shortcut ${key}`);
  }
  assert.deepEqual(await behind(app), before, `${id}: nothing behind changed`);
  // The window's Edit menu undoes in the block editor too, but not behind a dialog.
  for (const item of ['Edit/Undo', 'Edit/Redo']) {
    const answered = await app.execute('return menuAnswers.length;');
    await app.clickMenu(item);
    await until(() => app.execute('return menuAnswers.length > arguments[0];', answered), `the page's answer to ${item}`);
    assert.deepEqual(await behind(app), before, `${id}: ${item}`);
  }
}

// Escape closes the topmost dialog alone, and the focus goes back to its opener.
async function checkEscape(app, row) {
  await press(app, ESCAPE);
  await until(async () => JSON.stringify(await shownDialogs(app)) === JSON.stringify(row.after),
    `${row.id} closed, ${row.after.join(' ') || 'nothing'} left`);
  const focus = () => app.execute(`const active = document.activeElement;
    return { opener: !!arguments[0] && active.matches(arguments[0]),
      inDialog: !!active.closest(arguments[1]) && getComputedStyle(active.closest(arguments[1])).display !== 'none' };`,
  row.opener, OVERLAYS);
  if (row.opener) {
    await until(async () => (await focus()).opener, `${row.id}: the focus back on ${row.opener}`);
  } else {
    // Opened from the block editor's menu or its flyout: the focus leaves the closed dialog.
    assert.equal(await app.execute(`return !document.getElementById(arguments[0]).contains(document.activeElement);`,
      row.id), true);
  }
  assert.equal((await focus()).inDialog, row.after.length > 0, `${row.id}: the focus in the dialog left open`);
}

async function checkDialog(app, row) {
  await row.open(app);
  await until(async () => (await shownDialogs(app)).includes(row.id), `${row.id} to open`);
  await until(() => focusIsIn(app, row.id), `the focus in ${row.id}`);
  if (row.ready) await row.ready(app);
  const controls = await checkTabCycle(app, row.id, row.keys || BY_DRIVER);
  await checkNothingBehind(app, row.id);
  await checkEscape(app, row);
  return controls;
}

// A chain makes the project unsaved (New and Open would ask) and gives Undo and the
// comparison something to act on.
async function prepare(app) {
  await openEditor(app);
  await setWindowSize(app, 1920, 1000);
  await buildChain(app, [['tovali_noun', 'Report'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 40, 40);
  await until(() => app.execute(`return !document.getElementById('btnUndo').disabled
    && !document.getElementById('btnCompareAi').disabled;`), 'the chain in the preview');
  // The page's answers to the Edit menu's items, which come after the click.
  await app.execute(`window.menuAnswers = [];
    const answer = window.editFromMenu;
    window.editFromMenu = (item) => { const acted = answer(item); menuAnswers.push(acted); return acted; };`);
}

const openFromToolbar = (selector) => (app) => clickOn(app, selector);

async function openWizard(app) {
  await clickOn(app, '#btnWizard');
  await until(() => app.execute('return document.querySelectorAll("#wizardCardList .wizard-card").length > 1;'),
    'the wizard list');
}

// id: the dialog; open: how the user opens it; ready: what to wait for once it is open;
// opener: where the focus is back after Escape (null: a menu or flyout item of the block
// editor, gone by then); after: the dialogs still drawn then; rest: how the user closes
// those; keys: how the Tab presses reach the window (WebDriver when absent).
const TOOLBAR_ROWS = [
  { id: 'exportModal', open: openFromToolbar('#btnExport'), opener: '#btnExport', after: [] },
  { id: 'wizardModal', open: openWizard, opener: '#btnWizard', after: [] },
  // The editor opens from the wizard's first card and gives way to the wizard again, whose
  // first card then has the focus.
  {
    id: 'wizardEditorModal',
    open: async (app) => {
      await openWizard(app);
      await clickOn(app, '#wizardCardList .wizard-card-create');
    },
    opener: '#wizardModal .wizard-card',
    after: ['wizardModal'],
    rest: (app) => press(app, ESCAPE),
  },
  // The import question over the wizard, once the file dialog has chosen a file.
  {
    id: 'wizardImportModeModal',
    open: async (app) => {
      const file = path.join(app.profile, 'wizards.json');
      await fsp.writeFile(file, JSON.stringify({ version: 1, wizards: [
        { name: 'Imported', steps: [], block_rules: [], fallback_blocks: [] }] }));
      await openWizard(app);
      await app.queueDialogs([file]);
      await clickOn(app, '#btnWizardImport');
    },
    opener: '#btnWizardImport',
    after: ['wizardModal'],
    rest: (app) => press(app, ESCAPE),
  },
  { id: 'colorThemeModal', open: openFromToolbar('#btnColorTheme'), opener: '#btnColorTheme', after: [] },
  // The same dialog with the presses of a keyboard.
  {
    id: 'colorThemeModal', open: openFromToolbar('#btnColorTheme'), opener: '#btnColorTheme', after: [], keys: BY_X_KEYBOARD,
  },
  // The question over the colour dialog takes the Escape; asked again, its OK answers it.
  {
    id: 'colorThemeResetConfirmDialog',
    open: async (app) => {
      await clickOn(app, '#btnColorTheme');
      await clickOn(app, '#btnResetColorTheme');
    },
    opener: '#btnResetColorTheme',
    after: ['colorThemeModal'],
    rest: async (app) => {
      await clickOn(app, '#btnResetColorTheme');
      await until(async () => (await shownDialogs(app)).includes('colorThemeResetConfirmDialog'), 'the question again');
      await clickOn(app, '#btnResetConfirmOK');
      assert.deepEqual(await shownDialogs(app), ['colorThemeModal'], 'OK answered the question');
      await press(app, ESCAPE);
    },
  },
  { id: 'qrShareModal', open: openFromToolbar('#btnQrShare'), opener: '#btnQrShare', after: [] },
  { id: 'lanShareModal', open: openFromToolbar('#btnLanShare'), opener: '#btnLanShare', after: [] },
  {
    id: 'apiKeyModal',
    open: openFromToolbar('#btnSettings'),
    ready: (app) => until(() => app.execute('return document.querySelectorAll("#apiKeyList .btn-edit-key").length === 3;'),
      'the key rows'),
    opener: '#btnSettings',
    after: [],
  },
  { id: 'aiCompareModal', open: openFromToolbar('#btnCompareAi'), opener: '#btnCompareAi', after: [] },
];

// A template saved from a chain of its own, which is then removed.
const saveTemplate = (app) => app.execute(`
  const first = workspace.newBlock('tovali_noun');
  first.setFieldValue('Minutes', 'TEXT');
  first.initSvg(); first.render();
  templateManager.saveTemplate('Memo', first, {});
  first.dispose(false);`);

// Opens "My Templates" (the last category) and clicks its button `text`.
async function flyoutButton(app, text) {
  await app.execute('workspace.getToolbox().clearSelection();');
  const count = await app.execute('return document.querySelectorAll(".blocklyToolboxCategory").length;');
  await click(app, await centreOf(app, '.blocklyToolboxCategory', count - 1));
  const at = await until(() => app.execute(`
    const flyout = workspace.getFlyout();
    const item = flyout.isVisible() && flyout.getContents().map((i) => i.getElement())
      .find((e) => e instanceof Blockly.FlyoutButton && e.getButtonText() === arguments[0]);
    if (!item) return null;
    const r = item.getSvgRoot().getBoundingClientRect();
    return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`, text), `the button ${text}`);
  await click(app, at);
}

const EDITOR_ROWS = [
  {
    id: 'tagEditorModal',
    open: async (app) => {
      await app.execute(`projectIndex.addToIndex({ metadata: { name: 'Plan', tags: ['work'] } }, '/nowhere/plan.tovali');
        projectSidebar.render();`);
      await clickOn(app, '#recentProjectsList .project-item-tags-btn');
    },
    opener: '#recentProjectsList .project-item-tags-btn',
    after: [],
  },
  // Blockly's menu does not take the driver's pointer: its item's own action runs, as the
  // menu would run it.
  {
    id: 'templateNameModal',
    open: (app) => app.execute(`
      Blockly.ContextMenuRegistry.registry.getItem('save_as_template')
        .callback({ block: workspace.getTopBlocks(true)[0] });
      Blockly.ContextMenu.hide();`),
    opener: null,
    after: [],
  },
  {
    id: 'templateEditorModal',
    open: async (app) => {
      await saveTemplate(app);
      await flyoutButton(app, '編集: \u{1F4E6} Memo');
    },
    opener: null,
    after: [],
  },
  { id: 'categoryEditorModal', open: (app) => flyoutButton(app, 'カテゴリ管理'), opener: null, after: [] },
];

// Runs the rows in one window; the keys reach the page again once every dialog is closed
// (Ctrl+N then asks its question), and no native dialog but the rows' own was asked.
async function checkRows(app, rows) {
  await prepare(app);
  for (const row of rows) {
    const asked = (await app.dialogs()).length;
    const controls = await checkDialog(app, row);
    assert.ok(controls >= 2, `${row.id}: a round of ${controls} controls`);
    if (row.rest) await row.rest(app);
    await until(async () => (await shownDialogs(app)).length === 0, `every dialog closed after ${row.id}`);
    // Only the import's file dialog, which the row opened on purpose.
    const native = (await app.dialogs()).slice(asked).filter((d) => d.kind !== 'open');
    assert.deepEqual(native, [], `${row.id}: no native question`);
  }
  const asked = (await app.dialogs()).length;
  await app.execute('document.getElementById("btnUndo").focus();');
  await press(app, 'n', [CONTROL]);
  const question = await until(async () => (await app.dialogs())[asked], 'the question of New');
  assert.equal(question.kind, 'confirm');
}

appTest('the toolbar and panel dialogs hold the keyboard', (app) => checkRows(app, TOOLBAR_ROWS),
  { timeout: 600_000, ...ON_OWN_DISPLAY });

appTest('the sidebar and template dialogs hold the keyboard', (app) => checkRows(app, EDITOR_ROWS),
  { timeout: 300_000, ...ON_OWN_DISPLAY });

// A native question of the window (here New's "discard the blocks?") is modal: while it is
// open the page's keys do nothing, also those delivered to the page itself, as the driver's
// are; once it is answered they act again.
appTest('while a native question is open the page takes no key', async (app) => {
  await prepare(app);
  await app.execute(`window.nativeDialogEvents = [];
    document.addEventListener('tovali-native-dialog', (event) => nativeDialogEvents.push(event.detail));`);
  const events = (app) => app.execute('return nativeDialogEvents;');

  // Answered at once: the window says the question opened and closed, and keys act again.
  await app.queueDialogs(['cancel']);
  await press(app, 'n', [CONTROL]);
  await until(async () => (await events(app)).length === 2, 'the question opened and closed');
  assert.deepEqual(await events(app), [true, false]);
  await press(app, 'e', [CONTROL]);
  assert.deepEqual(await shownDialogs(app), ['exportModal']);
  await press(app, ESCAPE);
  assert.deepEqual(await shownDialogs(app), []);

  // Left open: nothing the keys could reach changes, the focus stays where it was.
  await app.queueDialogs(['hold']);
  await press(app, 'n', [CONTROL]);
  await until(async () => (await events(app)).length === 3, 'the question open');
  await app.execute('document.getElementById("btnExport").focus();');
  const before = await behind(app);
  for (const key of [ENTER, SPACE, TAB, ESCAPE]) await press(app, key);
  for (const [key, modifiers] of SHORTCUTS) await press(app, key, modifiers);
  assert.deepEqual(await behind(app), before);
  assert.equal(await app.execute('return document.activeElement.id;'), 'btnExport');
});

// Pictures of the ring for a person to look at: on the export dialog's primary button and on
// the question over the colour dialog, light and dark, in a large and the smallest window.
appTest('pictures of the focus ring in the dialogs', async (app) => {
  await openEditor(app);
  const tabTo = async (selector) => {
    for (let presses = 0; presses < 40; presses += 1) {
      await press(app, TAB);
      if (await app.execute('return document.activeElement.matches(arguments[0]);', selector)) return;
    }
    throw new Error(`Tab never reached ${selector}`);
  };
  const pictures = [
    ['export', '#btnExport', ['#btnConfirmExport']],
    ['reset-question', '#btnColorTheme', ['#btnResetColorTheme', '#btnResetConfirmOK']],
  ];
  for (const [width, height] of [[1920, 1000], [800, 600]]) {
    await setWindowSize(app, width, height);
    // Xvfb has no window manager: the keyboard goes to the window under the pointer, which
    // rests in the screen's middle. A small window at the corner is not active, and an
    // inactive window draws no focus at all.
    if (!(await app.execute('return document.hasFocus();'))) {
      await app.request('POST', '/window/rect', { x: 960 - width / 2, y: 540 - height / 2 });
      await until(() => app.execute('return document.hasFocus();'), 'the window active again');
    }
    for (const mode of ['light', 'dark']) {
      await app.execute(`if (document.documentElement.getAttribute('data-theme') !== arguments[0]) toggleTheme();`, mode);
      for (const [name, opener, stops] of pictures) {
        await clickOn(app, opener);
        for (const stop of stops.slice(0, -1)) {
          await tabTo(stop);
          await press(app, ENTER);
        }
        await tabTo(stops.at(-1));
        await painted(app);
        await app.screenshot(path.join(screenshotDir, `dialog-focus-${width}x${height}-${mode}-${name}.png`));
        while ((await shownDialogs(app)).length > 0) await press(app, ESCAPE);
      }
    }
  }
}, { timeout: 300_000, ...ON_OWN_DISPLAY });
