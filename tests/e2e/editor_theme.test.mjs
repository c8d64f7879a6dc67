// Light and dark mode from the toolbar, and the colour theme of each mode: edited in its
// dialog, reset with a confirmation, exported and imported; the editor follows.
import assert from 'node:assert/strict';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import { centreOf, click, openEditor, reload, screenshotDir } from './page_helpers.mjs';

const state = (app) => app.execute(`
  const root = document.documentElement;
  const stored = localStorage.getItem('tovali-xel-color-theme');
  return {
    mode: root.getAttribute('data-theme'),
    storedMode: localStorage.getItem('tovali-theme'),
    accentError: root.style.getPropertyValue('--accent-error'),
    workspaceBg: workspace.getTheme().componentStyles.workspaceBackgroundColour,
    stored: stored && JSON.parse(stored),
  };`);

// A colour picker's native chooser cannot be driven; the page sees what a pick sends.
const pick = (app, id, color) => app.execute(`
  const input = document.getElementById(arguments[0]);
  input.value = arguments[1];
  input.dispatchEvent(new Event('input', { bubbles: true }));`, id, color);

appTest('the toolbar switches the mode and the editor takes the colours of that mode', async (app) => {
  await openEditor(app);
  const start = (await state(app)).mode;
  await click(app, await centreOf(app, '#btnTheme'));
  await until(async () => (await state(app)).workspaceBg === (start === 'dark' ? '#ffffff' : '#1a1a2e'));
  const toggled = await state(app);
  assert.equal(toggled.mode, start === 'dark' ? 'light' : 'dark');
  assert.equal(toggled.storedMode, toggled.mode);
  await click(app, await centreOf(app, '#btnTheme'));
  await until(async () => (await state(app)).mode === start);
  assert.equal((await state(app)).storedMode, start);
});

appTest('the grid is the same in light mode before and after a trip to dark mode', async (app) => {
  await openEditor(app);
  const grid = () => app.execute(`return [...workspace.getParentSvg()
    .querySelectorAll('pattern[id^="blocklyGridPattern"] line')].map((l) => [l.getAttribute('stroke'), l.getAttribute('stroke-width')]);`);
  const mode = (wanted) => app.execute(`if (document.documentElement.getAttribute('data-theme') !== arguments[0]) toggleTheme();`, wanted);
  await mode('light');
  const light = await grid();
  assert.deepEqual(light.map(([stroke]) => stroke), ['#ccc', '#ccc']);
  // In dark mode a change of language builds the editor anew, with the dark grid.
  await mode('dark');
  await app.execute(`setLocale(document.documentElement.lang === 'en' ? 'fr' : 'en');`);
  await until(() => app.execute(`return document.querySelectorAll('#blocklyDiv .blockly-host').length === 1
    && document.querySelector('.blocklyToolboxCategoryLabel').textContent === t('blockly.category.noun');`), 'the new editor');
  await mode('light');
  assert.deepEqual(await grid(), light);
});

appTest('a colour edited in the dialog previews, applies, survives a reload and resets', async (app) => {
  await openEditor(app);
  await app.execute(`localStorage.setItem('tovali-theme', 'light');`);
  await reload(app);

  await click(app, await centreOf(app, '#btnColorTheme'));
  await until(() => app.execute(`return document.getElementById('colorThemeModal').classList.contains('modal-visible');`));
  assert.equal(await app.execute(`return document.getElementById('colorValueaccent_error').textContent;`), '#DC3545');
  await pick(app, 'colorInputaccent_error', '#123456');
  await pick(app, 'colorInputblockly_workspace_bg', '#abcdef');
  const preview = await state(app);
  assert.equal(preview.accentError, '#123456');
  assert.equal(preview.workspaceBg, '#abcdef');
  assert.equal(await app.execute(`return document.getElementById('colorValueaccent_error').textContent;`), '#123456');
  await app.screenshot(path.join(screenshotDir, 'color-theme-dialog.png'));

  await click(app, await centreOf(app, '#btnApplyColorTheme'));
  const applied = await state(app);
  assert.equal(applied.stored.light['--accent-error'], '#123456');
  assert.equal(applied.stored.dark['--accent-error'], '#ec7063');

  await reload(app);
  await until(async () => { const s = await state(app); return s.accentError === '#123456' && s.workspaceBg === '#abcdef'; },
    'the saved colours on the page and in the editor');

  // Reset asks first; Cancel of the question keeps the colours.
  await click(app, await centreOf(app, '#btnColorTheme'));
  await click(app, await centreOf(app, '#btnResetColorTheme'));
  assert.equal(await app.execute(`return document.getElementById('colorThemeResetConfirmMessage').textContent;`),
    'ライトモードの色をデフォルトに戻しますか？');
  await click(app, await centreOf(app, '#btnResetConfirmCancel'));
  assert.equal((await state(app)).stored.light['--accent-error'], '#123456');
  await click(app, await centreOf(app, '#btnResetColorTheme'));
  await click(app, await centreOf(app, '#btnResetConfirmOK'));
  const reset = await state(app);
  assert.equal(reset.stored.light['--accent-error'], '#dc3545');
  assert.equal(reset.accentError, '#dc3545');
  assert.equal(reset.workspaceBg, '#ffffff');
  assert.equal(await app.execute(`return document.getElementById('colorValueaccent_error').textContent;`), '#DC3545');
});

appTest('a dark colour applied from the dark tab switches the page to dark', async (app) => {
  await openEditor(app);
  await app.execute(`localStorage.setItem('tovali-theme', 'light');`);
  await reload(app);
  await click(app, await centreOf(app, '#btnColorTheme'));
  await click(app, await centreOf(app, '#colorThemeTabDark'));
  await pick(app, 'colorInputaccent_error', '#ff0000');
  assert.equal((await state(app)).accentError, '#dc3545'); // no preview of the other mode
  await click(app, await centreOf(app, '#btnApplyColorTheme'));
  await until(async () => (await state(app)).accentError === '#ff0000');
  const after = await state(app);
  assert.equal(after.mode, 'dark');
  assert.equal(after.storedMode, 'dark');
});

appTest('an exported theme imports back; a file with anything but colours is refused', async (app) => {
  await openEditor(app);
  await app.execute(`localStorage.setItem('tovali-theme', 'light');`);
  await reload(app);
  await app.execute(`colorThemeManager.setColor('--accent-error', '#0a0b0c', 'light');
    colorThemeManager.setColor('--bg-header', '#010203', 'dark'); colorThemeManager.saveData();`);
  const exported = await app.execute('return colorThemeManager.exportTheme();');
  await app.execute('colorThemeManager.resetToDefaults();');
  assert.equal((await state(app)).accentError, '#dc3545');

  assert.equal(await app.execute('return colorThemeManager.importTheme(arguments[0]);', exported), true);
  const imported = await state(app);
  assert.equal(imported.accentError, '#0a0b0c');
  assert.equal(imported.stored.dark['--bg-header'], '#010203');
  assert.deepEqual(imported.stored, JSON.parse(exported));

  // Each of these would change nothing but must leave the current colours in force.
  for (const bad of [
    '{"light": {}}', // no dark map
    'not json',
    '{"light": {"--accent-error": "red; background: url(http://x)"}, "dark": {}}', // not a colour
    '{"light": {"--anything": "#000000"}, "dark": {}}', // not a theme variable
  ]) {
    assert.equal(await app.execute('return colorThemeManager.importTheme(arguments[0]);', bad), false, bad);
  }
  assert.equal((await state(app)).accentError, '#0a0b0c');

  // A partial theme keeps the defaults for what it does not name.
  assert.equal(await app.execute(`return colorThemeManager.importTheme('{"light": {"--bg-primary": "#000000"}, "dark": {}}');`), true);
  const partial = await state(app);
  assert.equal(partial.stored.version, 1);
  assert.equal(partial.stored.light['--bg-primary'], '#000000');
  assert.equal(partial.stored.light['--accent-error'], '#dc3545');
});
