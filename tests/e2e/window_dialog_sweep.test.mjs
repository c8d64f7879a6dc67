// Every dialog of the page at three window sizes, in the three languages and both
// appearances, in one session: no text runs out of its box or is cut, every button's text
// is readable (4.5:1), every dialog lies inside the window, the editor shows its grid, and
// the wizard dialog keeps its size through its list, its steps and its preview. A picture
// of each goes to test-artifacts/sweep/.
import assert from 'node:assert/strict';
import path from 'node:path';

import { appTest, repoRoot, until } from './lib/app.mjs';
import { gridProblems, installLooks, lookProblems, midWordBreaks, settled } from './look_checks.mjs';
import { buildChain, centreOf, click, openEditor, pointer, setWindowSize } from './page_helpers.mjs';

const SIZES = [[800, 600], [1280, 720], [1920, 1080]];
const LANGUAGES = ['ja', 'en', 'fr'];
const APPEARANCES = ['light', 'dark'];
const pictureDir = path.join(repoRoot, 'test-artifacts', 'sweep');

// A project in the sidebar, for the tag editor.
const PROJECT = '/tmp/sweep/Rapport trimestriel de l’équipe.tovali';

const shownClass = (id, name = 'modal-visible') => (app) =>
  app.execute('return document.getElementById(arguments[0]).classList.contains(arguments[1]);', id, name);

// A click on the first element of `selector`, scrolled into view first as a user would.
async function clickOn(app, selector) {
  await app.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' });`, selector);
  await click(app, await centreOf(app, selector));
}

function run(app, script, ...args) {
  return app.execute(`return Promise.resolve((() => { ${script} })()).then(() => true);`, ...args);
}

// The size of the wizard dialog's box.
const wizardBox = (app) => app.execute(`const r = document.querySelector('#wizardModal .modal-content')
  .getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)];`);

// Each dialog: how the user opens it, the boxes to check (each with a picture), and how it
// is closed; `fail` records a problem of the dialog's own.
const DIALOGS = [
  {
    name: 'export',
    async steps(app, look, fail) {
      await clickOn(app, '#btnExport');
      await until(() => shownClass('exportModal')(app), 'the export dialog');
      await look('#exportModal .modal-content', 'export');
      for (const problem of await midWordBreaks(app, '#exportPreviewContent')) fail(`export: ${problem}`);
      // A project export offers JSON alone; the preview takes the room of the others.
      await clickOn(app, '#typeOptionProject');
      const gap = await app.execute(`const json = document.getElementById('formatOptionJson').getBoundingClientRect();
        const next = document.querySelector('#exportModal .export-section:last-child').getBoundingClientRect();
        return Math.round(next.top - json.bottom);`);
      if (gap > 30) fail(`export-project: a gap of ${gap} px under the JSON choice`);
      await look('#exportModal .modal-content', 'export-project');
      for (const problem of await midWordBreaks(app, '#exportPreviewContent')) fail(`export-project: ${problem}`);
      await run(app, 'exportManager.hideModal();');
    },
  },
  {
    name: 'colours',
    async steps(app, look, fail) {
      await clickOn(app, '#btnColorTheme');
      await until(() => shownClass('colorThemeModal')(app), 'the colour dialog');
      await look('#colorThemeModal .modal-content', 'colours');
      await clickOn(app, '#btnResetColorTheme');
      await until(() => shownClass('colorThemeResetConfirmDialog', 'visible')(app), 'the reset question');
      await look('#colorThemeResetConfirmDialog .confirm-dialog', 'colours-reset');
      await clickOn(app, '#btnResetConfirmCancel');
      await run(app, 'colorThemeManager.hideModal();');
    },
  },
  {
    name: 'wizard',
    async steps(app, look, fail) {
      await clickOn(app, '#btnWizard');
      await until(() => shownClass('wizardModal')(app), 'the wizard dialog');
      await until(() => app.execute(`return document.querySelectorAll('#wizardCardList .wizard-card').length > 1;`));
      const sizes = [['list', await wizardBox(app)]];
      await look('#wizardModal .modal-content', 'wizard-list');
      await clickOn(app, '#wizardCardList .wizard-card:not(.wizard-card-create)');
      await until(() => app.execute(`return !document.getElementById('wizardStepContent').hidden;`), 'the first step');
      await look('#wizardModal .modal-content', 'wizard-step');
      // Each step answered with its first choice, up to the preview.
      for (let step = 1; step < 10; step += 1) {
        await settled(app);
        sizes.push([`step ${step}`, await wizardBox(app)]);
        if (await app.execute(`return !document.getElementById('wizardPreviewScreen').hidden;`)) break;
        await clickOn(app, '#wizardStepOptions .wizard-option');
        await clickOn(app, '#btnWizardNext');
      }
      await until(() => app.execute(`return !document.getElementById('wizardPreviewScreen').hidden;`), 'the preview');
      await look('#wizardModal .modal-content', 'wizard-preview');
      for (const [screen, size] of sizes) {
        if (size.join() !== sizes[0][1].join()) fail(`wizard: ${size.join('×')} on its ${screen}, ${sizes[0][1].join('×')} on its list`);
      }
      await run(app, 'wizardManager.hideModal();');
    },
  },
  {
    name: 'wizard-editor',
    async steps(app, look, fail) {
      // Made from the wizard list, to which it returns.
      await clickOn(app, '#btnWizard');
      await until(() => app.execute(`return document.querySelectorAll('#wizardCardList .wizard-card').length > 1;`));
      await clickOn(app, '#wizardCardList .wizard-card-create');
      await until(() => shownClass('wizardEditorModal')(app), 'the wizard editor');
      await clickOn(app, '#btnAddBlockRule');
      await look('#wizardEditorModal .modal-content', 'wizard-editor');
      await clickOn(app, '#btnWizardEditorCancel');
      await until(() => shownClass('wizardModal')(app), 'the wizard list');
      await run(app, 'wizardManager.hideModal();');
    },
  },
  {
    name: 'wizard-import',
    async steps(app, look, fail) {
      await run(app, 'wizardManager.askImportMode();');
      await until(() => shownClass('wizardImportModeModal')(app), 'the import question');
      await look('#wizardImportModeModal .modal-content', 'wizard-import');
      await run(app, `wizardManager.answerImportMode('cancel');`);
    },
  },
  {
    name: 'qr',
    async steps(app, look, fail) {
      await clickOn(app, '#btnQrShare');
      await until(() => shownClass('qrShareModal')(app), 'the QR dialog');
      await clickOn(app, '#btnGenerateQr');
      await until(() => app.execute(`return !document.getElementById('btnSaveQr').disabled;`), 'the QR code');
      await look('#qrShareModal .modal-content', 'qr');
      await clickOn(app, '#qrTabImport');
      await look('#qrShareModal .modal-content', 'qr-import');
      await run(app, 'qrShareManager.hideModal();');
    },
  },
  {
    name: 'lan',
    async steps(app, look, fail) {
      await clickOn(app, '#btnLanShare');
      await until(() => shownClass('lanShareModal')(app), 'the LAN dialog');
      await look('#lanShareModal .modal-content', 'lan');
      await run(app, 'lanShareManager.hideModal();');
    },
  },
  {
    name: 'keys',
    async steps(app, look, fail) {
      await clickOn(app, '#btnSettings');
      await until(() => app.execute(`const modal = document.getElementById('apiKeyModal');
        return !!modal && modal.style.display === 'flex' && modal.querySelectorAll('.api-key-item').length === 3;`), 'the key settings');
      await clickOn(app, '.api-key-item .btn-edit-key');
      // The pointer over Save, as after the click on Edit in its place: a hovered button
      // reads as well as a resting one.
      const save = await until(() => centreOf(app, '.api-key-item .btn-save-key'), 'the Save button');
      await pointer(app, [{ type: 'pointerMove', x: Math.round(save.x), y: Math.round(save.y) }]);
      await until(() => app.execute(`return document.querySelector('.api-key-item .btn-save-key').matches(':hover');`), 'Save hovered');
      await look('#apiKeyModal .modal-content', 'keys');
      await run(app, 'apiKeyManager.hideModal();');
    },
  },
  {
    name: 'compare',
    async steps(app, look, fail) {
      await clickOn(app, '#btnCompareAi');
      await until(() => shownClass('aiCompareModal')(app), 'the comparison dialog');
      await look('#aiCompareModal .modal-content', 'compare');
      await run(app, 'aiCompareManager.hideCompareModal();');
    },
  },
  {
    name: 'template-editor',
    async steps(app, look, fail) {
      await run(app, 'templateManager.showTemplateEditor(window.sweepTemplate.id);');
      await until(() => shownClass('templateEditorModal')(app), 'the template editor');
      await look('#templateEditorModal .modal-content', 'template-editor');
      await run(app, 'templateEditor.hideModal();');
    },
  },
  {
    name: 'categories',
    async steps(app, look, fail) {
      await run(app, 'categoryEditor.showModal();');
      await until(() => shownClass('categoryEditorModal')(app), 'the category editor');
      await look('#categoryEditorModal .modal-content', 'categories');
      await run(app, 'categoryEditor.hideModal();');
    },
  },
  {
    name: 'template-name',
    async steps(app, look, fail) {
      await run(app, 'showTemplateNameModal(() => {});');
      await until(() => shownClass('templateNameModal')(app), 'the template name question');
      await look('#templateNameModal .modal-content', 'template-name');
      await clickOn(app, '#btnCancelTemplateName');
    },
  },
  {
    name: 'tags',
    async steps(app, look, fail) {
      await run(app, 'projectSidebar.showTagEditor(arguments[0]);', PROJECT);
      await until(() => shownClass('tagEditorModal')(app), 'the tag editor');
      await look('#tagEditorModal .modal-content', 'tags');
      await run(app, 'projectSidebar.hideTagEditor();');
    },
  },
];

appTest('every dialog at every size, in every language and appearance, reads well and fits', async (app) => {
  const started = Date.now();
  await openEditor(app);
  await installLooks(app);
  // A prompt (for the comparison and the export preview) and a tagged project in the sidebar.
  await app.execute('floatingPaletteInstance.hide();');
  // Long enough for the previews to wrap their lines.
  await buildChain(app, [['tovali_noun', 'User'], ['tovali_particle_ga', null], ['tovali_noun', 'rapport trimestriel'],
    ['tovali_particle_wo', null], ['tovali_noun', 'équipe commerciale'], ['tovali_particle_ni', null],
    ['tovali_noun', 'tableau de bord'], ['tovali_particle_de', null], ['tovali_verb_summarize', null]], 40, 40);
  await until(() => app.execute(`return !document.querySelector('#promptPreview .placeholder');`), 'the prompt');
  await run(app, `projectIndex.addToIndex({ metadata: { name: 'Rapport trimestriel', tags: ['équipe', 'urgent'] } },
    arguments[0]); projectIndex.addToIndex({ metadata: { name: 'Autre', tags: ['brouillon'] } }, '/tmp/sweep/b.tovali');
    projectSidebar.render();`, PROJECT);
  // A saved template of the chain, for the template editor.
  await run(app, `window.sweepTemplate = templateManager.saveTemplate('Résumé hebdomadaire de l’équipe',
    workspace.getTopBlocks(true)[0], { description: 'Le résumé que l’équipe envoie chaque vendredi' });`);

  const failures = [];
  for (const [width, height] of SIZES) {
    await setWindowSize(app, width, height);
    for (const lang of LANGUAGES) {
      await app.execute('setLocale(arguments[0]);', lang);
      for (const mode of APPEARANCES) {
        if (await app.execute(`return document.documentElement.getAttribute('data-theme');`) !== mode) {
          await clickOn(app, '#btnTheme');
        }
        await settled(app);
        const where = `${width}x${height} ${lang} ${mode}`;
        const look = async (selector, picture) => {
          await settled(app);
          for (const problem of await lookProblems(app, selector)) failures.push(`${where} ${picture}: ${problem}`);
          await app.screenshot(path.join(pictureDir, `${width}x${height}-${lang}-${mode}-${picture}.png`));
        };
        for (const problem of await gridProblems(app)) failures.push(`${where} editor: ${problem}`);
        await look('.app-container', 'page');
        for (const dialog of DIALOGS) {
          await dialog.steps(app, look, (problem) => failures.push(`${where} ${problem}`));
          assert.equal(await app.execute(`return document.querySelectorAll('.modal-overlay.modal-visible').length;`), 0,
            `${where}: ${dialog.name} left a dialog open`);
        }
      }
    }
  }
  assert.deepEqual(failures, [], `${failures.length} problems:\n${failures.join('\n')}`);
  console.log(`# the sweep took ${Math.round((Date.now() - started) / 1000)} s`);
}, { timeout: 600_000 });
