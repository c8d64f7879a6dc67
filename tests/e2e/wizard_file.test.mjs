// The user's own wizards as a user makes and exchanges them: a wizard made in the editor,
// run, exported through the file dialog (the exact bytes), deleted, and imported again with
// merge, replace and cancel; and import files that are damaged in every way the import tells.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import { ESCAPE, openEditor, press as pressKey, reload } from './page_helpers.mjs';
import { folder } from './project_helpers.mjs';
import {
  STORE_KEY, answer, cards, choose, clickOn, clickText, isOpen, openWizard, press, previewChips, store, type,
} from './wizard_helpers.mjs';

const WIZARD_FILTER = [{ name: 'Wizard JSON', extensions: ['json'] }];
const TEXTS = {
  exported: 'カスタムウィザードをエクスポートしました',
  readError: 'ファイルの読み込みに失敗しました',
  invalid: 'ウィザードデータの形式が正しくありません',
  empty: 'インポートするウィザードがありません',
  imported: (n) => `${n}件のウィザードをインポートしました`,
  leftOut: (n) => `${n}件のウィザードは、ステップ・オプション・ルール・ブロックが欠けているか不明な種類のため読み込みませんでした。`,
};

// Waits for the next message box after `count` dialogs and answers its text.
async function nextMessage(app, count) {
  const dialogs = await until(async () => {
    const all = await app.dialogs();
    return all.length > count && all.slice(count).some((d) => d.kind === 'message') ? all : null;
  }, 'a message box');
  return dialogs.slice(count).find((d) => d.kind === 'message').message;
}

// Runs Import with `file` chosen in the dialog and answers the question with `mode` (a
// button id), or returns the message shown when there is no question.
async function importFile(app, file, mode) {
  const count = (await app.dialogs()).length;
  await app.queueDialogs([file, 'ok']);
  await press(app, 'btnWizardImport');
  if (mode) {
    await until(() => isOpen(app, 'wizardImportModeModal'), 'the import question');
    if (mode === 'escape') await pressKey(app, ESCAPE);
    else await press(app, mode);
    await until(async () => !(await isOpen(app, 'wizardImportModeModal')), 'the question to close');
    if (mode === 'escape' || mode === 'btnWizardImportCancel' || mode === 'btnCloseWizardImportMode') return null;
  }
  return nextMessage(app, count);
}

// A wizard made in the editor is exported, deleted and imported again.
async function exportAndImport(app, dir) {
  await openWizard(app);
  await clickText(app, '.wizard-card', '新規ウィザード作成');
  await until(() => isOpen(app, 'wizardEditorModal'), 'the editor');
  assert.equal(await isOpen(app, 'wizardModal'), false);

  // Name and icon, one step with two options, one rule, one default block.
  await type(app, '#wizardEditorName', '  Reply <b>&"  ');
  await clickOn(app, '.wizard-icon-option[data-icon="🚀"]');
  await press(app, 'btnAddWizardStep');
  await type(app, '.wizard-editor-step input', 'Tone', 0);
  await type(app, '.wizard-editor-option input', 'warm', 0);
  await type(app, '.wizard-editor-option input', 'Warm', 1);
  await clickText(app, '.wizard-editor-step button', 'オプションを追加');
  await type(app, '.wizard-editor-option input', 'cool', 2);
  await type(app, '.wizard-editor-option input', 'Cool', 3);
  await press(app, 'btnAddBlockRule');
  await choose(app, '.wizard-editor-condition select', 'Warm');
  await type(app, '#wizardEditorBlockRules .wizard-editor-block input', 'reply');
  await clickText(app, '#wizardEditorBlockRules .btn-add-small', '+');
  await choose(app, '#wizardEditorBlockRules .wizard-editor-block select', '動詞', 2);
  await press(app, 'btnAddFallbackBlock');
  await choose(app, '#wizardEditorFallbackBlocks .wizard-editor-block select', 'その他');
  await type(app, '#wizardEditorFallbackBlocks .wizard-editor-block input', 'note');
  await press(app, 'btnWizardEditorSave');

  // The editor closes onto the list, which shows the new card with its badge and buttons.
  await until(() => isOpen(app, 'wizardModal'), 'the list again');
  assert.equal(await isOpen(app, 'wizardEditorModal'), false);
  assert.deepEqual((await cards(app)).at(-1), { icon: '🚀', name: 'Reply <b>&"', badge: 'Custom', actions: true });
  const [sample, made] = await store(app);
  assert.equal(sample.id, 'sample_email_wizard');
  assert.match(made.id, /^custom_\d+_[0-9a-z]{4}$/);
  const stepId = made.steps[0].id;
  assert.match(stepId, /^step_\d+_[0-9a-z]{4}$/);
  assert.deepEqual(made, {
    name: 'Reply <b>&"',
    description: '',
    icon: '🚀',
    steps: [{
      id: stepId, title: 'Tone', description: '', input_type: 'radio',
      options: [{ value: 'warm', label: 'Warm' }, { value: 'cool', label: 'Cool' }], required: true,
    }],
    block_rules: [{
      conditions: { [stepId]: 'warm' },
      blocks: [
        { block_type: 'tovali_noun', default_value: 'reply', value_from_step: null },
        { block_type: 'tovali_verb_analyze', default_value: null, value_from_step: null },
      ],
    }],
    fallback_blocks: [{ block_type: 'tovali_other', default_value: 'note', value_from_step: null }],
    id: made.id,
    isCustom: true,
  });
  // The driver does not keep the order of members: the page reads it.
  assert.deepEqual(
    await app.execute('return Object.keys(JSON.parse(localStorage.getItem(arguments[0]))[1]);', STORE_KEY),
    ['name', 'description', 'icon', 'steps', 'block_rules', 'fallback_blocks', 'id', 'isCustom']);

  // It runs like any wizard.
  await clickText(app, '.wizard-card', 'Reply <b>&"');
  assert.equal(await app.execute('return document.getElementById("wizardStepTitle").textContent;'), 'Tone');
  await answer(app, 'Warm');
  assert.deepEqual(await previewChips(app), [['block-noun', 'reply'], ['block-verb', '分析して']]);
  await press(app, 'btnWizardBack');
  await press(app, 'btnWizardBack');

  // Export: the user types a name without its ending; the file gets ".json".
  const storedText = await app.execute('return localStorage.getItem(arguments[0]);', STORE_KEY);
  const target = path.join(dir, 'my-wizards');
  let count = (await app.dialogs()).length;
  await app.queueDialogs([target, 'ok']);
  await press(app, 'btnWizardExport');
  assert.equal(await nextMessage(app, count), TEXTS.exported);
  const dialog = (await app.dialogs())[count];
  assert.deepEqual(dialog, {
    kind: 'save', title: 'Export Custom Wizards', defaultName: 'custom-wizards.json',
    filters: WIZARD_FILTER, answer: target,
  });
  const file = `${target}.json`;
  const bytes = await fsp.readFile(file, 'utf8');
  const exportedAt = /"exportedAt": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"/.exec(bytes)[1];
  assert.equal(bytes, JSON.stringify({ version: 1, exportedAt, wizards: JSON.parse(storedText) }, null, 2));
  assert.ok(bytes.startsWith('{\n  "version": 1,\n  "exportedAt": "'));
  assert.ok(bytes.includes('"name": "メール作成アシスタント（サンプル）"'), 'text as itself, not escaped');

  // Delete asks first; the card goes.
  count = (await app.dialogs()).length;
  await app.queueDialogs(['ok']);
  await clickOn(app, '.wizard-card-delete', 1);
  await until(async () => (await cards(app)).length === 5, 'the card to go');
  assert.deepEqual((await app.dialogs())[count].message, 'このウィザードを削除しますか？');
  assert.deepEqual((await store(app)).map((w) => w.id), ['sample_email_wizard']);

  // Cancel in every way changes nothing.
  for (const way of ['btnWizardImportCancel', 'escape', 'btnCloseWizardImportMode']) {
    assert.equal(await importFile(app, file, way), null);
    assert.deepEqual((await store(app)).map((w) => w.id), ['sample_email_wizard'], way);
  }

  // Merge: what the store already holds (the sample) comes in again under a new id.
  assert.equal(await importFile(app, file, 'btnWizardImportMerge'), TEXTS.imported(2));
  const merged = await store(app);
  assert.deepEqual(merged.map((w) => w.name), [sample.name, sample.name, made.name]);
  assert.equal(merged[0].id, 'sample_email_wizard');
  assert.match(merged[1].id, /^custom_\d+_[0-9a-z]{4}$/);
  assert.equal(merged[1].isSample, true);
  assert.equal(merged[2].id, made.id);
  assert.deepEqual((await cards(app)).map((c) => c.badge).slice(4), ['サンプル', 'サンプル', 'Custom']);

  // Replace: the store becomes the file's records.
  assert.equal(await importFile(app, file, 'btnWizardImportReplace'), TEXTS.imported(2));
  assert.deepEqual((await store(app)).map((w) => w.id), ['sample_email_wizard', made.id]);
}

// Damaged import files are refused and change nothing.
async function damagedFiles(app, dir) {
  await openWizard(app);
  const before = await store(app);
  const write = async (name, content) => {
    const file = path.join(dir, name);
    await fsp.writeFile(file, content);
    return file;
  };
  await fsp.mkdir(path.join(dir, 'folder.json'));
  const good = { id: 'mine', name: 'Mine', steps: [], block_rules: [], fallback_blocks: [{ block_type: 'tovali_noun' }] };

  const rows = [
    // [file, message]
    [path.join(dir, 'missing.json'), TEXTS.readError],
    [path.join(dir, 'folder.json'), TEXTS.readError],
    [await write('latin1.json', Buffer.from([0x5b, 0xe9, 0x5d])), TEXTS.readError],
    [await write('null.json', 'null'), TEXTS.readError],
    [await write('text.json', 'not json at all'), TEXTS.invalid],
    [await write('bom.json', '\uFEFF[]'), TEXTS.invalid],
    [await write('empty-array.json', '[]'), TEXTS.empty],
    [await write('empty-wizards.json', '{"version":1,"wizards":[]}'), TEXTS.empty],
    [await write('no-wizards.json', '{"version":1}'), TEXTS.empty],
    [await write('number.json', '5'), TEXTS.empty],
    // Every record unusable: lists missing or of the wrong type, or an unknown block type.
    [await write('unusable.json', JSON.stringify([
      { ...good, steps: undefined },
      { ...good, steps: {} },
      { ...good, steps: [{ id: 's', options: 'a' }] },
      { ...good, block_rules: [{ conditions: [], blocks: [] }] },
      { ...good, fallback_blocks: [{ block_type: 'tovali_nothing' }] },
      'not a record',
    ])), `${TEXTS.invalid}\n\n${TEXTS.leftOut(6)}`],
  ];
  for (const [file, message] of rows) {
    assert.equal(await importFile(app, file, null), message, file);
    assert.equal(await isOpen(app, 'wizardImportModeModal'), false, file);
    assert.deepEqual(await store(app), before, file);
  }

  // The usable records come in; the message names how many were left out.
  const mixed = await write('mixed.json', JSON.stringify({ version: 7, wizards: [
    good, { ...good, id: 'broken', fallback_blocks: [{ block_type: 'tovali_nothing' }] },
  ] }));
  assert.equal(await importFile(app, mixed, 'btnWizardImportMerge'), `${TEXTS.imported(1)}\n\n${TEXTS.leftOut(1)}`);
  const after = await store(app);
  assert.deepEqual(after.map((w) => w.id), ['sample_email_wizard', 'mine']);
  assert.deepEqual(after[1], { ...good, isCustom: true });
  assert.equal(await app.execute('return localStorage.getItem(arguments[0]).includes("broken");', STORE_KEY), false);
}

// One application for both parts (every start costs seconds); the second starts from an
// empty store, in a folder of its own.
appTest('custom wizard files: made, exported, deleted and imported again; damaged files refused', async (app) => {
  await openEditor(app);
  await exportAndImport(app, await folder(app));
  await app.execute('localStorage.clear();');
  await reload(app);
  const damaged = path.join(await folder(app), 'damaged');
  await fsp.mkdir(damaged);
  await damagedFiles(app, damaged);
}, { timeout: 500_000 });
