// Running wizards as a user does: one built-in wizard per language answered with clicks, the
// preview, Apply replacing the user's chain (and one Undo bringing it back), the sample's
// fallback, the required steps, Back, and an Apply that is refused. Each click is a round trip
// through the driver: the tests get time for many of them.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import {
  ESCAPE, buildChain, centreOf, click, openEditor, press as pressKey, reload,
} from './page_helpers.mjs';
import { editorSettled } from './project_helpers.mjs';
import {
  answer, cards, chains, clickText, isOpen, openWizard, press, previewChips, questionScreen,
} from './wizard_helpers.mjs';

const promptText = (app) => app.execute('return document.getElementById("promptPreview").textContent;');

// Apply replaces the user's blocks: with unsaved changes it asks first, and the user agrees.
async function applyAgreeing(app) {
  const unsaved = await app.execute('return projectManager.hasUnsavedChanges();');
  const asked = (await app.dialogs()).length;
  if (unsaved) await app.queueDialogs(['ok']);
  await press(app, 'btnWizardApply');
  if (unsaved) {
    await until(async () => (await app.dialogs()).length === asked + 1, 'the unsaved-changes question');
  }
}

async function closed(app) {
  await until(async () => !(await isOpen(app, 'wizardModal')), 'the wizard dialog to close');
}

// Japanese: the translation wizard replaces the chain, and one Undo brings it back.
async function translationReplacesTheChain(app) {
  await buildChain(app, [['tovali_noun', '古い'], ['tovali_verb_create', null]], 300, 300);
  await editorSettled(app);
  const before = await chains(app);

  await openWizard(app);
  assert.deepEqual((await cards(app)).map((c) => [c.icon, c.name, c.badge, c.actions]), [
    ['+', '新規ウィザード作成', null, false],
    ['🔍', '分析ウィザード', null, false],
    ['🌐', '翻訳ウィザード', null, false],
    ['📋', '要約ウィザード', null, false],
    ['📧', 'メール作成アシスタント（サンプル）', 'サンプル', true],
  ]);
  await clickText(app, '.wizard-card', '翻訳ウィザード');
  assert.deepEqual(await questionScreen(app), {
    title: '翻訳対象',
    description: '何を翻訳しますか？',
    options: ['ドキュメント', 'テキスト', 'メール'],
    selected: [],
    dots: ['1*', '2', '3'],
    buttons: ['btnWizardBack', 'btnWizardCancel', 'btnWizardNext'],
  });
  await answer(app, 'テキスト');
  assert.equal((await questionScreen(app)).title, '言語設定');
  await answer(app, '中国語');

  // The preview: particles and verbs show their fixed Japanese words.
  assert.deepEqual(await previewChips(app), [
    ['block-noun', 'テキスト'], ['block-particle', 'を'], ['block-noun', '中国語'],
    ['block-particle', 'に'], ['block-verb', '翻訳して'],
  ]);
  assert.deepEqual((await questionScreen(app)).dots, ['✓+', '✓+', '3*']);
  assert.deepEqual((await questionScreen(app)).buttons, ['btnWizardBack', 'btnWizardCancel', 'btnWizardApply']);

  await applyAgreeing(app);
  await closed(app);
  await until(async () => (await promptText(app)).includes('中国語'), 'the new prompt');
  assert.deepEqual(await chains(app), [{
    x: 50,
    y: 50,
    rows: [['tovali_noun', 'テキスト'], ['tovali_particle_wo', null], ['tovali_noun', '中国語'],
      ['tovali_particle_ni', null], ['tovali_verb_translate', null]],
  }]);
  assert.equal(await promptText(app), 'テキスト (NOUN) を 中国語 (NOUN) に 翻訳して\n');
  assert.equal(await app.execute('return projectManager.hasUnsavedChanges();'), true);

  // Replacing the chain is one step to undo.
  await editorSettled(app);
  await click(app, await centreOf(app, '#btnUndo'));
  await until(async () => JSON.stringify(await chains(app)) === JSON.stringify(before), 'the old chain');
}

// English: the language switch reloads the list; a wizard and the sample fallback.
async function englishAndTheSampleFallback(app) {
  await click(app, await centreOf(app, '#btnLang'));
  await until(() => app.execute('return getLocale() === "en";'));
  await openWizard(app);
  assert.deepEqual((await cards(app)).map((c) => [c.name, c.badge]), [
    ['Create New Wizard', null], ['Analysis Wizard', null], ['Translation Wizard', null],
    ['Summary Wizard', null], ['Email Assistant (Sample)', 'Sample'],
  ]);

  await clickText(app, '.wizard-card', 'Summary Wizard');
  await answer(app, 'Meeting Notes');
  await answer(app, 'Brief');
  assert.deepEqual(await previewChips(app), [
    ['block-other', 'please'], ['block-verb', 'summarize'], ['block-other', 'the'],
    ['block-noun', 'meeting notes'], ['block-noun', 'briefly'],
  ]);
  await applyAgreeing(app);
  await closed(app);
  assert.deepEqual((await chains(app))[0].rows, [
    ['tovali_article_please', null], ['tovali_verb_custom', 'summarize'], ['tovali_article_the', null],
    ['tovali_noun', 'meeting notes'], ['tovali_noun', 'briefly'],
  ]);
  await until(async () => (await promptText(app)).includes('briefly'), 'the new prompt');

  // No rule names casual and request: the sample's default blocks.
  await openWizard(app);
  await clickText(app, '.wizard-card', 'Email Assistant (Sample)');
  assert.equal((await questionScreen(app)).title, 'Select Scene');
  await answer(app, 'Casual');
  await answer(app, 'Request');
  assert.deepEqual(await previewChips(app), [
    ['block-verb', '作成して'], ['block-other', 'a'], ['block-noun', 'email'],
  ]);
  await applyAgreeing(app);
  await closed(app);
  assert.deepEqual(await chains(app), [{
    x: 50, y: 50, rows: [['tovali_verb_create', null], ['tovali_article_a', null], ['tovali_noun', 'email']],
  }]);
}

// French: answers without a rule give the default blocks.
async function frenchDefaultBlocks(app) {
  await app.execute('localStorage.setItem("tovali-lang", "fr");');
  await reload(app);
  assert.equal(await app.execute('return getLocale();'), 'fr');
  await openWizard(app);
  await clickText(app, '.wizard-card', 'Assistant d\'analyse');
  assert.deepEqual((await questionScreen(app)).options, ['Document', 'Données', 'Code']);
  await answer(app, 'Données');
  await answer(app, 'Détaillée');
  assert.deepEqual(await previewChips(app), [
    ['block-other', 'veuillez'], ['block-verb', 'analyser'], ['block-other', 'le'], ['block-noun', 'cible'],
  ]);
  await applyAgreeing(app);
  await closed(app);
  assert.deepEqual((await chains(app))[0].rows, [
    ['tovali_article_please', null], ['tovali_verb_custom', 'analyser'], ['tovali_article_the', null],
    ['tovali_noun', 'cible'],
  ]);
  await until(async () => (await promptText(app)).includes('cible'), 'the new prompt');
}

// Required steps, Back and the ways of closing.
async function stepsBackAndClosing(app) {
  await openWizard(app);
  await clickText(app, '.wizard-card', '分析ウィザード');

  // Next without an answer stays and outlines the options for a moment.
  await press(app, 'btnWizardNext');
  const outline = () => app.execute('return document.getElementById("wizardStepOptions").style.outline;');
  assert.match(await outline(), /2px solid/);
  assert.equal((await questionScreen(app)).title, '分析対象');
  await until(async () => (await outline()) === '', 'the outline to go');

  // Back from the preview keeps the answers; Back from the first question forgets them.
  await answer(app, 'コード');
  await answer(app, '要約分析');
  await press(app, 'btnWizardBack');
  assert.deepEqual((await questionScreen(app)).selected, ['要約分析']);
  await press(app, 'btnWizardBack');
  assert.deepEqual((await questionScreen(app)).selected, ['コード']);
  await press(app, 'btnWizardBack');
  assert.equal(await app.execute('return document.getElementById("wizardSelectScreen").hidden;'), false);
  await clickText(app, '.wizard-card', '分析ウィザード');
  assert.deepEqual((await questionScreen(app)).selected, []);

  // Escape, Cancel and a click beside the dialog close it; it opens again on the list.
  await pressKey(app, ESCAPE);
  await closed(app);
  await openWizard(app);
  assert.deepEqual((await questionScreen(app)).buttons, ['btnWizardCancel']);
  await press(app, 'btnWizardCancel');
  await closed(app);
  await openWizard(app);
  await click(app, { x: 10, y: 300 });
  await closed(app);
}

// Apply refuses a chain over the block limit or of an unknown block and keeps the work.
async function refusedApply(app) {
  await buildChain(app, [['tovali_noun', 'mine']], 200, 200);
  await editorSettled(app);
  const before = await chains(app);
  // Records the editor and the import would never make, put into the store directly.
  await app.execute(`
    const many = Array.from({ length: 101 }, () => ({ block_type: 'tovali_noun', default_value: 'x' }));
    wizardManager.addCustomWizard({ name: 'Too long', description: '', icon: 'L', steps: [],
      block_rules: [], fallback_blocks: many });
    wizardManager.addCustomWizard({ name: 'Unknown', description: '', icon: 'U', steps: [],
      block_rules: [], fallback_blocks: [{ block_type: 'tovali_noun' }, { block_type: 'tovali_nothing' }] });`);

  const rows = [
    ['Too long', 'ブロック数の上限（100）に達しました'],
    ['Unknown', 'ブロックを作成できませんでした: '],
  ];
  for (const [name, message] of rows) {
    await openWizard(app);
    await clickText(app, '.wizard-card', name);
    // A wizard without steps offers Apply at once.
    assert.deepEqual((await questionScreen(app)).buttons, ['btnWizardBack', 'btnWizardCancel', 'btnWizardApply']);
    await press(app, 'btnWizardApply');
    const note = await until(() => app.execute(`const note = document.getElementById('wizardApplyError');
      return note.hidden ? null : note.textContent;`), 'the refusal');
    assert.ok(note.startsWith(message), note);
    assert.equal(await isOpen(app, 'wizardModal'), true);
    await editorSettled(app);
    assert.deepEqual(await chains(app), before);
    await press(app, 'btnWizardCancel');
    await closed(app);
  }
}

// One application for each language group: every start costs seconds, the steps between the
// parts cost little.
appTest('running wizards in Japanese: Apply and Undo, required steps, Back, closing, refusals', async (app) => {
  await openEditor(app);
  await translationReplacesTheChain(app);
  await stepsBackAndClosing(app);
  await refusedApply(app);
}, { timeout: 400_000 });

appTest('running wizards in English and French: the list follows the language, rules and fallbacks', async (app) => {
  await openEditor(app);
  await englishAndTheSampleFallback(app);
  await frenchDefaultBlocks(app);
}, { timeout: 300_000 });
