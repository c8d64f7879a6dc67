// Keys and buttons of the page: Escape on dialogs, the shortcuts, the toolbar's actions and
// the warning on leaving with unsaved changes. The features behind them stand in as small
// recording objects.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import { CONTROL, ESCAPE, META, SHIFT, buildChain, centreOf, click, openEditor, press } from './page_helpers.mjs';

const RECORDING_FEATURES = `
  window.calls = [];
  const record = (name) => (...args) => { calls.push([name, ...args]); };
  window.projectManager = {
    newProject: record('newProject'), loadProject: record('loadProject'),
    saveProject: record('saveProject'), hasUnsavedChanges: () => window.unsaved === true,
  };
  window.exportManager = {
    showModal: record('export.showModal'),
    hideModal: () => { calls.push(['export.hideModal']); document.getElementById('exportModal').classList.remove('modal-visible'); },
  };
  window.wizardManager = {
    showModal: record('wizard.showModal'),
    hideModal: () => { calls.push(['wizard.hideModal']); document.getElementById('wizardModal').classList.remove('modal-visible'); },
  };
  window.projectSidebar = { toggle: record('sidebar.toggle') };
  window.floatingPaletteInstance = { toggle: record('palette.toggle') };
  window.colorThemeManager = { showModal: record('colors.showModal') };
  window.apiKeyManager = { showModal: record('apiKeys.showModal') };`;

const takeCalls = (app) => app.execute('const taken = calls.slice(); calls.length = 0; return taken;');
const openDialogs = (app) => app.execute(
  `return [...document.querySelectorAll('.modal-overlay.modal-visible')].map((e) => e.id);`);
const show = (app, ...ids) => app.execute(
  `for (const id of arguments) document.getElementById(id).classList.add('modal-visible');`, ...ids);

appTest('Escape closes only the topmost dialog, through its owner', async (app) => {
  await openEditor(app);
  await app.execute(RECORDING_FEATURES);
  // A text field has the focus; what happens to its Escape is recorded after the page's
  // handler has run.
  await app.execute(`
    const field = document.getElementById('projectSearch');
    window.escapes = [];
    window.addEventListener('keydown', (e) => { if (e.key === 'Escape') escapes.push(e.defaultPrevented); });
    field.focus();`);

  await show(app, 'tagEditorModal', 'aiCompareModal');
  await press(app, ESCAPE);
  assert.deepEqual(await openDialogs(app), ['tagEditorModal']);
  await press(app, ESCAPE);
  assert.deepEqual(await openDialogs(app), []);
  // With nothing open the key is left to the focused field.
  await press(app, ESCAPE);
  assert.deepEqual(await app.execute('return escapes;'), [true, true, false]);

  // Dialogs with an owner are closed by it, the later one in the page first.
  await show(app, 'exportModal', 'wizardModal');
  await press(app, ESCAPE);
  assert.deepEqual(await takeCalls(app), [['wizard.hideModal']]);
  await press(app, ESCAPE);
  assert.deepEqual(await takeCalls(app), [['export.hideModal']]);

  // An owner that is not loaded leaves its dialog open.
  await app.execute('delete window.exportManager;');
  await show(app, 'exportModal');
  await press(app, ESCAPE);
  assert.deepEqual(await openDialogs(app), ['exportModal']);
  await app.execute(`document.getElementById('exportModal').classList.remove('modal-visible');`);

  // While an input method composes, Escape belongs to it.
  await show(app, 'aiCompareModal');
  await app.execute(`document.dispatchEvent(new CompositionEvent('compositionstart'));`);
  await press(app, ESCAPE);
  assert.deepEqual(await openDialogs(app), ['aiCompareModal']);
  await app.execute(`document.dispatchEvent(new CompositionEvent('compositionend'));`);
  await press(app, ESCAPE);
  assert.deepEqual(await openDialogs(app), []);

  // The template-name prompt is cancelled the way its Cancel button cancels it.
  await app.execute(`
    const cancel = document.createElement('button');
    cancel.id = 'btnCancelTemplateName';
    cancel.addEventListener('click', () => calls.push(['templateName.cancel']));
    document.getElementById('templateNameModal').append(cancel);`);
  await show(app, 'templateNameModal');
  await press(app, ESCAPE);
  assert.deepEqual(await takeCalls(app), [['templateName.cancel']]);
  assert.deepEqual(await openDialogs(app), []);
});

appTest('the keyboard shortcuts reach the project, export and sidebar, and undo the editor', async (app) => {
  await openEditor(app);
  await app.execute(RECORDING_FEATURES);
  const rows = [
    // [key, modifiers, calls]
    ['s', [CONTROL], [['saveProject', false]]],
    ['s', [CONTROL, SHIFT], [['saveProject', true]]],
    ['n', [CONTROL], [['newProject']]],
    ['o', [CONTROL], [['loadProject']]],
    ['e', [CONTROL], [['export.showModal']]],
    ['p', [CONTROL], [['sidebar.toggle']]],
    // Command combinations and Shift with the single-letter shortcuts do nothing.
    ['s', [META], []],
    ['n', [CONTROL, SHIFT], []],
    ['y', [CONTROL, SHIFT], []],
    ['e', [CONTROL, SHIFT], []],
  ];
  for (const [key, modifiers, expected] of rows) {
    await press(app, key, modifiers);
    assert.deepEqual(await takeCalls(app), expected, `${key} with ${modifiers.length} modifiers`);
  }

  const [id] = await buildChain(app, [['tovali_noun', 'User']]);
  // Blockly reports the creation on its next frame; from then on it can be undone.
  await until(() => app.execute('return !document.getElementById("btnUndo").disabled;'));
  const exists = () => app.execute('return !!workspace.getBlockById(arguments[0]);', id);
  // With Caps Lock on the letter comes upper-case, without Shift.
  await press(app, 'Z', [CONTROL]);
  assert.equal(await exists(), false);
  await press(app, 'y', [CONTROL]);
  assert.equal(await exists(), true);
  await press(app, 'z', [CONTROL]);
  assert.equal(await exists(), false);
  await press(app, 'z', [CONTROL, SHIFT]);
  assert.equal(await exists(), true);
  await until(async () => (await app.execute('return document.getElementById("blockCount").textContent;')) === '1');

  // In a text field Ctrl+Z belongs to the field: the editor's chain stays; Ctrl+S still saves.
  await app.execute(`
    const field = document.createElement('input');
    field.id = 'scratchField';
    document.body.appendChild(field);
    field.focus();`);
  await press(app, 'z', [CONTROL]);
  assert.equal(await exists(), true);
  await press(app, 's', [CONTROL]);
  assert.deepEqual(await takeCalls(app), [['saveProject', false]]);
});

appTest('the toolbar buttons start their features', async (app) => {
  await openEditor(app);
  await app.execute(RECORDING_FEATURES);
  const rows = [
    // [button, calls]
    ['btnNew', [['newProject']]],
    ['btnOpen', [['loadProject']]],
    ['btnSave', [['saveProject', false]]],
    ['btnSaveAs', [['saveProject', true]]],
    ['btnExport', [['export.showModal']]],
    ['btnBlockFavorites', [['palette.toggle']]],
    ['btnWizard', [['wizard.showModal']]],
    ['btnColorTheme', [['colors.showModal']]],
    ['btnSettings', [['apiKeys.showModal']]],
    // Their own managers bind these two.
    ['btnQrShare', []],
    ['btnLanShare', []],
  ];
  for (const [button, expected] of rows) {
    await click(app, await centreOf(app, '#' + button));
    assert.deepEqual(await takeCalls(app), expected, button);
  }

  // The mode button switches the page to dark and back, and says what it will do next.
  const mode = () => app.execute(`return [document.documentElement.getAttribute('data-theme'),
    document.getElementById('btnTheme').title, localStorage.getItem('tovali-theme')];`);
  const [start] = await mode();
  await click(app, await centreOf(app, '#btnTheme'));
  const toggled = start === 'dark' ? ['light', 'ダークモードへ切替', 'light'] : ['dark', 'ライトモードへ切替', 'dark'];
  assert.deepEqual(await mode(), toggled);
  // The page and the editor's canvas take the colours of the new mode; the canvas keeps its
  // grid's pattern over that colour.
  const dark = toggled[0] === 'dark';
  await until(async () => (await app.execute(`return [getComputedStyle(document.body).backgroundColor,
    getComputedStyle(document.querySelector('#blocklyDiv .blocklySvg')).backgroundColor];`))
    .every((colour) => (colour === 'rgb(26, 26, 46)') === dark));
  assert.match(await app.execute(`return getComputedStyle(
    document.querySelector('#blocklyDiv .blocklyMainBackground')).fill;`), /^url\(/);
});

appTest('leaving with unsaved changes asks first', async (app) => {
  await openEditor(app);
  await app.execute(RECORDING_FEATURES);
  const leave = () => app.execute(`
    const event = document.createEvent('BeforeUnloadEvent');
    event.initEvent('beforeunload', false, true);
    window.dispatchEvent(event);
    return [event.defaultPrevented, event.returnValue];`);
  assert.deepEqual((await leave())[0], false);
  await app.execute('window.unsaved = true;');
  assert.deepEqual(await leave(), [true, 'You have unsaved changes. Are you sure you want to leave?']);
});
