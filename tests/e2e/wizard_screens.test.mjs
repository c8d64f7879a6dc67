// What the user sees of the wizard dialog, the import question and the wizard editor, in
// both appearances, in a large window and in the smallest one: every dialog fits with its
// buttons in reach, and the pictures go to test-artifacts/wizard/ to be looked at.
import assert from 'node:assert/strict';
import path from 'node:path';

import { appTest, repoRoot, until } from './lib/app.mjs';
import { openEditor, setWindowSize } from './page_helpers.mjs';
import { choose, clickOn, clickText, isOpen, openWizard, press, type } from './wizard_helpers.mjs';

const shots = path.join(repoRoot, 'test-artifacts', 'wizard');

// The box of the visible dialog lies inside the window, its footer buttons can be clicked
// (nothing covers them), and its body scrolls to show its last part.
function fitsWindow(app, id) {
  return app.execute(`const overlay = document.getElementById(arguments[0]);
    const box = overlay.querySelector('.modal-content').getBoundingClientRect();
    const body = overlay.querySelector('.modal-body');
    const buttons = [...overlay.querySelectorAll('.modal-footer button, .modal-close')].filter((b) => !b.hidden);
    const reachable = buttons.every((button) => {
      const r = button.getBoundingClientRect();
      return r.width > 0 && r.bottom <= box.bottom
        && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === button;
    });
    const top = body.scrollTop;
    body.scrollTop = body.scrollHeight;
    const endShown = body.lastElementChild.getBoundingClientRect().bottom <= body.getBoundingClientRect().bottom + 1;
    body.scrollTop = top;
    return { inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
      reachable, endShown };`, id);
}

// Lets the page draw what the last click changed before the picture is taken.
const drawn = (app) => app.execute(
  'return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));');

async function picture(app, id, name) {
  await drawn(app);
  assert.deepEqual(await fitsWindow(app, id), { inside: true, reachable: true, endShown: true }, name);
  await app.screenshot(path.join(shots, `${name}.png`));
}

const SIZES = [[1920, 1000], [800, 600]];

appTest('the wizard dialog, the import question and the editor at both sizes and in both modes', async (app) => {
  await openEditor(app);
  for (const [width, height] of SIZES) {
    await setWindowSize(app, width, height);
    for (const mode of ['light', 'dark']) {
      await app.execute('document.documentElement.setAttribute("data-theme", arguments[0]);', mode);
      const tag = `${width}x${height}-${mode}`;

      await openWizard(app);
      await picture(app, 'wizardModal', `list-${tag}`);
      await clickText(app, '.wizard-card', 'メール作成アシスタント');
      await clickText(app, '#wizardStepOptions .wizard-option', 'ビジネス');
      await picture(app, 'wizardModal', `question-${tag}`);
      await press(app, 'btnWizardNext');
      await clickText(app, '#wizardStepOptions .wizard-option', '依頼');
      await press(app, 'btnWizardNext');
      await picture(app, 'wizardModal', `preview-${tag}`);
      await press(app, 'btnWizardBack');
      await press(app, 'btnWizardBack');
      await press(app, 'btnWizardBack');

      // The three-answer import question over the list.
      await app.execute('wizardManager.askImportMode();');
      await until(() => isOpen(app, 'wizardImportModeModal'), 'the import question');
      await picture(app, 'wizardImportModeModal', `import-question-${tag}`);
      await press(app, 'btnWizardImportCancel');

      // The editor on the sample: steps, rules and default blocks filled in.
      await clickOn(app, '.wizard-card-edit');
      await until(() => isOpen(app, 'wizardEditorModal'), 'the editor');
      await picture(app, 'wizardEditorModal', `editor-${tag}`);
      await app.execute('document.querySelector("#wizardEditorModal .modal-body").scrollTop = 1e6;');
      await picture(app, 'wizardEditorModal', `editor-end-${tag}`);
      await press(app, 'btnWizardEditorCancel');
      await until(() => isOpen(app, 'wizardModal'), 'the list after the editor');
      await press(app, 'btnWizardCancel');
    }
  }
  // Last, in the smallest window and dark: one app start serves both parts.
  await englishEditor(app);
}, { timeout: 500_000 });

// The editor in English offers articles in place of particles, and asks for what a wizard
// needs before it saves.
async function englishEditor(app) {
  await app.execute('setLocale("en");');
  await openWizard(app);
  await clickText(app, '.wizard-card', 'Create New Wizard');
  await until(() => isOpen(app, 'wizardEditorModal'), 'the editor');
  await press(app, 'btnAddFallbackBlock');
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('#wizardEditorFallbackBlocks select')[0].options]
    .map((o) => o.textContent);`), ['Noun', 'Verb', 'Other', 'Articles']);
  await choose(app, '#wizardEditorFallbackBlocks select', 'Articles');
  await choose(app, '#wizardEditorFallbackBlocks select', 'please', 1);
  assert.equal(await app.execute('return wizardEditor.fallbackBlocks[0].block_type;'), 'tovali_article_please');
  // A name is required; the editor stays open with the work.
  const count = (await app.dialogs()).length;
  await app.queueDialogs(['ok']);
  await press(app, 'btnWizardEditorSave');
  await until(async () => (await app.dialogs()).length > count, 'the message');
  assert.equal((await app.dialogs())[count].message, 'Please enter a wizard name');
  assert.equal(await isOpen(app, 'wizardEditorModal'), true);
  await type(app, '#wizardEditorName', 'Polite');
  await app.queueDialogs(['ok']);
  await press(app, 'btnWizardEditorSave');
  await until(async () => (await app.dialogs()).length > count + 1, 'the second message');
  assert.equal((await app.dialogs())[count + 1].message, 'At least one step is required');
  await app.screenshot(path.join(shots, 'editor-en.png'));
}
