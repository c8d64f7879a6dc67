// The stored custom wizards: a store that cannot be read is kept aside before it is
// replaced, a full storage is reported and never shown as saved, and the sample follows the
// language and comes back after it is deleted.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import { openEditor, reload } from './page_helpers.mjs';
import { STORE_KEY, cards, clickOn, clickText, isOpen, openWizard, press, store, type } from './wizard_helpers.mjs';

const BACKUP_KEY = 'tovali-xel-custom-wizards-backup';
const SAVE_FAILED = 'カスタムウィザードを保存できませんでした（ストレージがいっぱいか利用できません）。';

// A store that cannot be read is kept under the backup key.
async function unreadableStore(app) {
  const kept = JSON.stringify({ id: 'kept', name: 'Kept', steps: [], block_rules: [], fallback_blocks: [] });
  const rows = [
    // [stored text, ids after the read]
    ['[{"id":', ['sample_email_wizard']],
    ['{"wizards":[]}', ['sample_email_wizard']],
    // Entries that are not wizards go; the wizards stay.
    [`[1, null, ${kept}]`, ['sample_email_wizard', 'kept']],
  ];
  for (const [damaged, ids] of rows) {
    await app.execute('localStorage.setItem(arguments[0], arguments[1]); localStorage.removeItem(arguments[2]);',
      STORE_KEY, damaged, BACKUP_KEY);
    await reload(app);
    await openWizard(app);
    assert.deepEqual((await store(app)).map((w) => w.id), ids, damaged);
    assert.equal(await app.execute('return localStorage.getItem(arguments[0]);', BACKUP_KEY), damaged);
  }

  // No room for the copy: the unreadable store stays as it is, also through an add.
  const left = await app.execute(`const [storeKey, backupKey] = arguments;
    localStorage.setItem(storeKey, '[{"id":');
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (key === backupKey) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return setItem.call(this, key, value);
    };
    const added = wizardManager.addCustomWizard({ name: 'New', steps: [], block_rules: [], fallback_blocks: [] });
    return [added, localStorage.getItem(storeKey)];`, STORE_KEY, BACKUP_KEY);
  assert.deepEqual(left, [false, '[{"id":']);
}

// A full storage is reported and the work is not shown as saved.
async function fullStorage(app) {
  await openWizard(app);
  const before = await store(app);
  await app.execute(`const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (key === '${STORE_KEY}') {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      }
      return setItem.call(this, key, value);
    };`);

  // Saving a new wizard: told, and the editor stays open with the work.
  await clickText(app, '.wizard-card', '新規ウィザード作成');
  await until(() => isOpen(app, 'wizardEditorModal'), 'the editor');
  await type(app, '#wizardEditorName', 'Unsaved');
  await press(app, 'btnAddWizardStep');
  let count = (await app.dialogs()).length;
  await app.queueDialogs(['ok']);
  await press(app, 'btnWizardEditorSave');
  await until(async () => (await app.dialogs()).length > count, 'the message');
  assert.equal((await app.dialogs())[count].message, SAVE_FAILED);
  assert.equal(await isOpen(app, 'wizardEditorModal'), true);
  assert.equal(await app.execute('return document.getElementById("wizardEditorName").value;'), 'Unsaved');
  await press(app, 'btnWizardEditorCancel');
  await until(() => isOpen(app, 'wizardModal'), 'the list');
  assert.equal((await cards(app)).some((c) => c.name === 'Unsaved'), false);

  // Deleting: told, and the card stays.
  count = (await app.dialogs()).length;
  await app.queueDialogs(['ok', 'ok']);
  await clickOn(app, '.wizard-card-delete');
  await until(async () => (await app.dialogs()).length > count + 1, 'the question and the message');
  assert.equal((await app.dialogs())[count + 1].message, SAVE_FAILED);
  assert.equal((await cards(app)).at(-1).badge, 'サンプル');
  assert.deepEqual(await store(app), before);
}

// The sample follows the language, keeps an edited icon, and comes back after it is deleted.
async function sampleFollowsTheLanguage(app) {
  await openWizard(app);

  // Saved from the editor it is a wizard of the user's own, with the badge of one.
  await clickOn(app, '.wizard-card-edit');
  await until(() => isOpen(app, 'wizardEditorModal'), 'the editor');
  await clickOn(app, '.wizard-icon-option[data-icon="⭐"]');
  await press(app, 'btnWizardEditorSave');
  await until(() => isOpen(app, 'wizardModal'), 'the list');
  assert.deepEqual((await cards(app)).at(-1), {
    icon: '⭐', name: 'メール作成アシスタント（サンプル）', badge: 'Custom', actions: true,
  });
  await press(app, 'btnWizardCancel');

  // The next read gives it the sample's texts in the new language; the icon stays.
  await app.execute('setLocale("en");');
  await openWizard(app);
  assert.deepEqual((await cards(app)).at(-1), {
    icon: '⭐', name: 'Email Assistant (Sample)', badge: 'Custom', actions: true,
  });
  const [sample] = await store(app);
  assert.equal(sample.steps[0].title, 'Select Scene');
  assert.deepEqual(sample.fallback_blocks, [
    { block_type: 'tovali_verb_create', default_value: null, value_from_step: null },
    { block_type: 'tovali_article_a', default_value: null, value_from_step: null },
    { block_type: 'tovali_noun', default_value: 'email', value_from_step: null },
  ]);

  // Deleted, it is gone from the list until the store is read again.
  const count = (await app.dialogs()).length;
  await app.queueDialogs(['ok']);
  await clickOn(app, '.wizard-card-delete');
  await until(async () => (await cards(app)).length === 4, 'the card to go');
  assert.equal((await app.dialogs())[count].message, 'Delete this wizard?');
  await press(app, 'btnWizardCancel');
  await app.execute('setLocale("fr");');
  await openWizard(app);
  assert.deepEqual((await cards(app)).at(-1), {
    icon: '📧', name: 'Assistant e-mail (Exemple)', badge: 'Exemple', actions: true,
  });
}

// Each part starts from an empty storage (and a page without the parts' stand-ins for a
// full storage); one application serves them all, since every start costs seconds.
async function freshStorage(app) {
  await app.execute('localStorage.clear();');
  await reload(app);
}

appTest('the custom wizard store: the sample and the language, a full storage, an unreadable store', async (app) => {
  await openEditor(app);
  await sampleFollowsTheLanguage(app);
  await freshStorage(app);
  await fullStorage(app);
  await freshStorage(app);
  await unreadableStore(app);
}, { timeout: 400_000 });
