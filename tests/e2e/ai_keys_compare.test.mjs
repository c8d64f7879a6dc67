// The API-key dialog and the comparison dialog as a user works them, against a fake provider:
// keys entered, masked and deleted (after a question); three providers compared side by side.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, startDisplay, until } from './lib/app.mjs';
import { ENTER, press } from './page_helpers.mjs';
import {
  LOCKED_JA, chainWithPrompt, chooseOption, clickElement, fitsWindow, pictures, pointerClickInView, rawPrompt, saveKeys,
  screenshotDir, startFakeProvider, typeInto,
} from './ai_helpers.mjs';
import { onScreen, xdotool } from './x_helpers.mjs';

const fake = await startFakeProvider();
// The tests driven with the real pointer and keys have a display of their own.
const ownDisplay = await startDisplay();
const { display } = ownDisplay;
after(() => ownDisplay.stop());

const keyRows = (app) => app.execute(`
  return [...document.querySelectorAll('#apiKeyList .api-key-item')].map((row) => ({
    provider: row.dataset.provider,
    name: row.querySelector('.api-key-provider').textContent,
    status: row.querySelector('.api-key-status').textContent,
    masked: row.querySelector('.api-key-masked') ? row.querySelector('.api-key-masked').textContent : null,
    canDelete: !!row.querySelector('.btn-delete-key'),
  }));`);

const keyDialogOpen = (app) => app.execute(`return document.getElementById('apiKeyModal').style.display === 'flex';`);

appTest('keys are entered, shown masked, and deleted after a question', async (app) => {
  fake.reset();
  await chainWithPrompt(app);
  await clickElement(app, '#btnSettings');
  await until(async () => (await keyRows(app)).length === 3, 'the key rows');
  assert.equal(await keyDialogOpen(app), true);
  assert.deepEqual(await keyRows(app), [
    { provider: 'openai', name: 'OpenAI', status: '未設定', masked: null, canDelete: false },
    { provider: 'anthropic', name: 'Anthropic', status: '未設定', masked: null, canDelete: false },
    { provider: 'google', name: 'Google', status: '未設定', masked: null, canDelete: false },
  ]);

  // A key of spaces only is refused in the dialog itself.
  await clickElement(app, '.api-key-item[data-provider="openai"] .btn-edit-key');
  await typeInto(app, '.api-key-item[data-provider="openai"] .api-key-input', '   ');
  await press(app, ENTER);
  await until(async () => (await app.dialogs()).length === 1, 'the refusal');
  assert.equal((await app.dialogs())[0].message, 'APIキーを入力してください。');

  // Enter saves the key, without its surrounding spaces; the rows come back masked.
  const key = 'sk-e2e-secret-0123456789';
  await typeInto(app, '.api-key-item[data-provider="openai"] .api-key-input', `  ${key} `);
  await press(app, ENTER);
  await until(async () => (await keyRows(app))[0].status === '設定済み', 'the saved key');
  assert.deepEqual((await keyRows(app))[0], { provider: 'openai', name: 'OpenAI', status: '設定済み',
    masked: 'sk-e...6789', canDelete: true });
  assert.equal((await app.invoke('get_api_key', { provider: 'openai' })).value, key);
  // The whole key is nowhere in the page, not even in a field.
  assert.equal(await app.execute(`return document.documentElement.outerHTML.includes(arguments[0])
    || [...document.querySelectorAll('input')].some((i) => i.value.includes(arguments[0]));`, key), false);

  await saveKeys(app, { google: 'AIza-e2e-google-key' });
  await app.execute('return apiKeyManager.loadApiKeys().then(() => true);');
  // Pictured with one row in edit mode, in French (its labels are the longest).
  await app.execute(`setLocale('fr'); return apiKeyManager.loadApiKeys().then(() => true);`);
  await clickElement(app, '.api-key-item[data-provider="anthropic"] .btn-edit-key');
  await pictures(app, 'api-key-dialog', async function () {
    assert.equal(await fitsWindow(this, '#apiKeyModal .modal-content'), true);
  });
  await clickElement(app, '.api-key-item[data-provider="anthropic"] .btn-cancel-key');
  await app.execute(`setLocale('ja'); return apiKeyManager.loadApiKeys().then(() => true);`);

  // Delete asks first; Cancel keeps the key.
  await app.queueDialogs(['cancel']);
  await clickElement(app, '.api-key-item[data-provider="openai"] .btn-delete-key');
  await until(async () => (await app.dialogs()).length === 2, 'the question');
  const question = (await app.dialogs())[1];
  assert.equal(question.kind, 'confirm');
  assert.equal(question.message, 'OpenAI のAPIキーを削除しますか？');
  assert.equal((await app.invoke('has_api_key', { provider: 'openai' })).value, true);

  await app.queueDialogs(['ok']);
  await clickElement(app, '.api-key-item[data-provider="openai"] .btn-delete-key');
  await until(async () => (await keyRows(app))[0].status === '未設定', 'the deleted key');
  assert.equal((await app.invoke('has_api_key', { provider: 'openai' })).value, false);
  assert.equal((await keyRows(app))[2].masked, 'AIza...-key');

  // Escape in the key field leaves edit mode and closes the dialog; a click inside the box
  // does not close it, a click on the dimmed overlay does.
  await clickElement(app, '.api-key-item[data-provider="anthropic"] .btn-edit-key');
  await press(app, '\uE00C');
  assert.equal(await keyDialogOpen(app), false);
  await clickElement(app, '#btnSettings');
  await until(() => keyDialogOpen(app), 'the dialog again');
  await app.execute(`document.querySelector('#apiKeyModal .modal-body').click();`);
  assert.equal(await keyDialogOpen(app), true);
  await app.execute(`document.getElementById('apiKeyModal').click();`);
  assert.equal(await keyDialogOpen(app), false);
  // Nothing was ever sent to a provider.
  assert.equal(fake.requests.length, 0);
}, { timeout: 120_000 });

const keyStatus = (app) => app.execute(`
  const line = document.getElementById('apiKeyStatus');
  const row = document.querySelector('.api-key-item[data-provider="openai"]');
  return {
    text: line.textContent,
    kind: line.className,
    spinner: !!line.querySelector('.loading-spinner'),
    saveDisabled: row.querySelector('.btn-save-key').disabled,
    fieldDisabled: row.querySelector('.api-key-input').disabled,
  };`);

appTest('the key dialog waits for a keyring that asks for its password, then shows the result', async (app) => {
  await clickElement(app, '#btnSettings');
  await until(async () => (await keyRows(app)).length === 3, 'the key rows');
  assert.equal(await app.execute(`return getComputedStyle(document.getElementById('apiKeyStatus')).display;`), 'none');

  // The keyring holds the save, as while its password prompt shows.
  await clickElement(app, '.api-key-item[data-provider="openai"] .btn-edit-key');
  await typeInto(app, '.api-key-item[data-provider="openai"] .api-key-input', 'sk-held-0123456789');
  await app.holdKeyring();
  await press(app, ENTER);
  await until(async () => (await app.events()).includes('keyring-held'), 'the held keyring');
  await until(async () => (await keyStatus(app)).kind === 'api-key-status-line is-waiting', 'the waiting state');
  assert.deepEqual(await keyStatus(app), {
    text: 'キーリングの応答を待っています… パスワードを求められたら入力してください。',
    kind: 'api-key-status-line is-waiting', spinner: true, saveDisabled: true, fieldDisabled: true,
  });
  // The window goes on answering meanwhile, and a second click on Save sends nothing.
  assert.deepEqual(await app.invoke('get_ai_providers', {}).then((answer) => answer.ok), true);
  await app.execute(`document.querySelector('.api-key-item[data-provider="openai"] .btn-save-key').click();`);
  await pictures(app, 'api-key-waiting', async function () {
    assert.equal(await fitsWindow(this, '#apiKeyModal .modal-content'), true);
  });

  await app.releaseKeyring();
  await until(async () => (await keyStatus(app)).kind === 'api-key-status-line is-success', 'the result');
  assert.deepEqual(await keyStatus(app), {
    text: 'OpenAI のAPIキーを保存しました。',
    kind: 'api-key-status-line is-success', spinner: false, saveDisabled: false, fieldDisabled: false,
  });
  assert.equal((await keyRows(app))[0].status, '設定済み');
  // Saved once: the click during the wait sent no second save.
  assert.equal((await app.events()).filter((event) => event === 'keyring-released').length, 1);

  // A listing that could not read the keyring says why; its rows are those it found.
  await app.execute(`
    const real = window.__TOVALI_INTERNALS__.invoke;
    window.invoke = (command, args) => command !== 'list_api_keys' ? real(command, args)
      : real(command, args).then((rows) => rows.map((row) =>
        ({ ...row, store_error: 'the keyring was not unlocked: the password prompt was dismissed' })));
    return apiKeyManager.loadApiKeys().then(() => true);`);
  assert.deepEqual(await keyStatus(app), {
    text: 'キーリングを読み取れませんでした: the keyring was not unlocked: the password prompt was dismissed',
    kind: 'api-key-status-line is-error', spinner: false, saveDisabled: false, fieldDisabled: false,
  });
  // A refused save: the message dialog, and the line keeps its text.
  await app.execute(`
    const real = window.__TOVALI_INTERNALS__.invoke;
    window.invoke = (command, args) => command === 'save_api_key'
      ? Promise.resolve({ success: false, message: 'Failed to save API key: the keyring was not unlocked: the password prompt was dismissed' })
      : real(command, args);`);
  await clickElement(app, '.api-key-item[data-provider="anthropic"] .btn-edit-key');
  await typeInto(app, '.api-key-item[data-provider="anthropic"] .api-key-input', 'sk-ant-0123456789');
  await app.queueDialogs(['ok']);
  await press(app, ENTER);
  await until(async () => (await app.dialogs()).length === 1, 'the failure message');
  const failure = 'APIキーの保存に失敗しました: Failed to save API key: the keyring was not unlocked: the password prompt was dismissed';
  assert.equal((await app.dialogs())[0].message, failure);
  await until(async () => (await app.execute(`return document.getElementById('apiKeyStatus').textContent;`)) === failure,
    'the failure in the status line');
  assert.equal(await app.execute(`return document.activeElement.matches('.api-key-item[data-provider="anthropic"] .api-key-input');`), true);
  await app.execute('window.invoke = window.__TOVALI_INTERNALS__.invoke;');
}, { timeout: 120_000 });

const columns = (app) => app.execute(`
  return [...document.querySelectorAll('#compareResultsContainer .compare-result-column')].map((c) => ({
    provider: c.querySelector('.result-provider').textContent,
    model: c.querySelector('.result-model').textContent,
    content: c.querySelector('.compare-result-content').textContent,
    failed: c.querySelector('.compare-result-content').classList.contains('error-content'),
    markup: c.querySelector('.compare-result-content').querySelectorAll('*').length,
    time: c.querySelector('.compare-result-time') ? c.querySelector('.compare-result-time').textContent : null,
  }));`);

const clickCard = (app, id) => clickElement(app, `.compare-provider-item[data-provider="${id}"] .provider-header`);

appTest('three providers are compared side by side in the order they were ticked', async (app) => {
  fake.reset();
  await saveKeys(app, { openai: 'k-o', google: 'k-g' });
  const preview = await chainWithPrompt(app);
  assert.equal(await app.execute(`return document.getElementById('btnCompareAi').disabled;`), false);

  // Anthropic has no key: its card cannot be ticked, and its link opens the key settings.
  await clickElement(app, '#btnCompareAi');
  await until(() => app.execute(`return document.getElementById('aiCompareModal').classList.contains('modal-visible');`),
    'the comparison dialog');
  assert.equal(await app.execute(`return document.getElementById('comparePromptText').textContent;`), preview.trim());
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('.compare-provider-item')]
    .map((c) => [c.dataset.provider, c.classList.contains('disabled')]);`),
  [['openai', false], ['anthropic', true], ['google', false]]);
  await app.screenshot(path.join(screenshotDir, 'compare-dialog-no-key.png'));
  await clickCard(app, 'anthropic');
  assert.equal(await app.execute(`return document.getElementById('compare_anthropic').checked;`), false);
  await clickElement(app, '.configure-key-link');
  await until(() => keyDialogOpen(app), 'the key settings');
  assert.equal(await app.execute(`return document.getElementById('aiCompareModal').classList.contains('modal-visible');`), false);
  await saveKeys(app, { anthropic: 'k-a' });
  await app.execute('apiKeyManager.hideModal();');

  // The next opening shows the card enabled. Tick OpenAI, Google, Anthropic; Google with
  // another model. The first asked answers last.
  await clickElement(app, '#btnCompareAi');
  await until(() => app.execute(`return !document.querySelector('.compare-provider-item.disabled')
    && document.getElementById('aiCompareModal').classList.contains('modal-visible');`), 'three enabled cards');
  // Fewer than two ticked: refused.
  await clickCard(app, 'openai');
  await clickElement(app, '#btnStartCompare');
  await until(async () => (await app.dialogs()).length === 1, 'the refusal');
  assert.equal((await app.dialogs())[0].message, '2つ以上のプロバイダーを選択してください。');
  await chooseOption(app, '.compare-provider-item[data-provider="google"] .compare-model-select', 'gemini-2.5-pro');
  await clickCard(app, 'google');
  await clickCard(app, 'anthropic');
  fake.replies = {
    openai: { text: 'OpenAI says <i>hi</i> & bye', delay: 1200 },
    google: { text: 'Google says hi', delay: 600 },
    anthropic: { status: 529, body: 'overloaded <b>now</b>' },
  };
  await clickElement(app, '#btnStartCompare');
  await until(() => app.execute(`return !!document.querySelector('#compareResultsContainer .compare-loading');`),
    'the loading block');
  assert.equal(await app.execute(`const start = document.getElementById('btnStartCompare');
    return start.disabled && start.textContent;`), '送信中...');
  await until(async () => (await columns(app)).length === 3, 'the results');

  const shown = await columns(app);
  assert.deepEqual(shown.map((c) => [c.provider, c.model, c.content, c.failed, c.markup]), [
    ['OpenAI', 'gpt-4o-mini', 'OpenAI says <i>hi</i> & bye', false, 0],
    ['Google AI', 'gemini-2.5-pro', 'Google says hi', false, 0],
    ['Anthropic', 'claude-sonnet-4-20250514', 'エラー: API error (529 <unknown status code>): overloaded <b>now</b>', true, 1],
  ]);
  for (const column of shown) assert.match(column.time, /^\d+ms$/);
  assert.ok(Number.parseInt(shown[0].time, 10) >= 1200, shown[0].time);
  assert.match(await app.execute(`return document.getElementById('compareTotalTime').textContent;`), /^合計: \d+ms$/);
  assert.equal(await app.execute(`return document.getElementById('btnStartCompare').disabled;`), false);
  // One request each, with the raw prompt.
  assert.deepEqual(fake.requests.map((r) => r.provider).sort(), ['anthropic', 'google', 'openai']);
  const prompt = await rawPrompt(app);
  assert.equal(JSON.parse(fake.requests.find((r) => r.provider === 'google').body).contents[0].parts[0].text, prompt);

  // Copy in a column.
  await clickElement(app, '.compare-result-column:nth-child(2) .btn-copy-result');
  await until(() => app.execute(`return document.querySelector('.compare-result-column:nth-child(2) .btn-copy-result')
    .textContent === 'コピー済み';`), 'the copied label');

  await pictures(app, 'compare-dialog', async function () {
    assert.equal(await fitsWindow(this, '#aiCompareModal .modal-content'), true);
  });
  // English texts and the French total.
  await app.execute(`setLocale('fr'); aiCompareManager.displayResults({ results: [], totalElapsedMs: 1250 });`);
  assert.equal(await app.execute(`return document.getElementById('compareTotalTime').textContent;`), 'Total : 1250ms');
  assert.equal(await app.execute(`return document.querySelector('#aiCompareModal .modal-header h3').textContent;`),
    'Comparaison IA');

  // Escape closes the dialog.
  await press(app, '\uE00C');
  assert.equal(await app.execute(`return document.getElementById('aiCompareModal').classList.contains('modal-visible');`), false);
}, { timeout: 120_000 });

appTest('with fewer than two keys Compare says which keys are missing and where they are set', async (app) => {
  fake.reset();
  await chainWithPrompt(app);
  const rows = [
    // [keys saved before opening, language, what the dialog and Compare say]
    [{}, 'ja', 'APIキーが設定されていません。ツールバーの「設定」(⚙)で2つ以上のプロバイダーのキーを設定すると、回答を比較できます。'],
    [{}, 'fr', "Aucune clé API n'est définie. Définissez les clés d'au moins deux fournisseurs dans Paramètres (⚙) de la barre d'outils pour comparer leurs réponses."],
    // One key cannot make a comparison either; the text must not claim no key is set.
    [{ openai: 'k-o' }, 'en', 'Comparing needs the API keys of at least two providers. Add another one under Settings (⚙) in the toolbar.'],
  ];
  for (const [keys, lang, expected] of rows) {
    await saveKeys(app, keys);
    await app.execute('setLocale(arguments[0]);', lang);
    await app.execute('return aiCompareManager.showCompareModal().then(() => true);');
    assert.deepEqual(await app.execute(`const notice = document.getElementById('compareKeyNotice');
      return [notice.hidden, notice.textContent];`), [false, expected], lang);
    const before = (await app.dialogs()).length;
    await clickElement(app, '#btnStartCompare');
    await until(async () => (await app.dialogs()).length > before, 'the answer to Compare');
    assert.equal((await app.dialogs()).at(-1).message, expected, lang);
    assert.deepEqual(fake.requests, [], 'nothing was sent');
    await app.execute('aiCompareManager.hideCompareModal();');
  }
  // With two keys the notice goes.
  await saveKeys(app, { google: 'k-g' });
  await app.execute('return aiCompareManager.showCompareModal().then(() => true);');
  assert.equal(await app.execute(`return document.getElementById('compareKeyNotice').hidden;`), true);
});

const compareNotice = (app) => app.execute(`
  const notice = document.getElementById('compareKeyNotice');
  const again = document.getElementById('btnRetryCompareKeys');
  return {
    open: document.getElementById('aiCompareModal').classList.contains('modal-visible'),
    shown: !notice.hidden,
    text: notice.querySelector('.compare-key-notice-text') ? notice.querySelector('.compare-key-notice-text').textContent : '',
    spinner: !!notice.querySelector('.loading-spinner'),
    retry: again ? again.textContent : null,
    cards: [...document.querySelectorAll('.compare-provider-item')].map((card) =>
      [card.dataset.provider, card.classList.contains('disabled'), card.querySelector('.provider-no-key')
        ? card.querySelector('.provider-no-key').textContent : '']),
  };`);

appTest('the comparison dialog waits for a locked keyring and says that it stayed locked, then reads the keys again', async (app) => {
  fake.reset();
  await saveKeys(app, { openai: 'k-o', google: 'k-g' });
  await chainWithPrompt(app);

  // The keyring shows its password prompt: the dialog opens meanwhile and says that it waits.
  await app.holdKeyring();
  await clickElement(app, '#btnCompareAi');
  await until(async () => (await compareNotice(app)).spinner, 'the waiting dialog');
  assert.deepEqual(await compareNotice(app), {
    open: true, shown: true, spinner: true, retry: null, cards: [],
    text: 'キーリングの応答を待っています… パスワードを求められたら入力してください。',
  });
  // One listing for every provider, asked once.
  assert.equal((await app.events()).filter((event) => event === 'keyring-held').length, 1);
  await pictures(app, 'compare-keyring-waiting', async function () {
    assert.equal(await fitsWindow(this, '#aiCompareModal .modal-content'), true);
  });

  // The prompt is dismissed: the keyring stayed locked, which is not "no key".
  await app.lockKeyring();
  await app.releaseKeyring();
  await until(async () => (await compareNotice(app)).retry !== null, 'the locked keyring');
  const unread = (label) => [['openai', true, label], ['anthropic', true, label], ['google', true, label]];
  assert.deepEqual(await compareNotice(app), {
    open: true, shown: true, spinner: false, retry: '再試行', cards: unread('キーを確認できません'),
    text: 'キーリングを読み取れませんでした: キーリングのロックは解除されませんでした。',
  });
  await clickElement(app, '#btnStartCompare');
  await until(async () => (await app.dialogs()).length === 1, 'the answer to Compare');
  assert.equal((await app.dialogs())[0].message,
    'キーリングを読み取れませんでした: キーリングのロックは解除されませんでした。');

  // Asked again in the other languages, the prompt dismissed again.
  const rows = [
    ['en', 'Try again', 'Key not read', 'Could not read the keyring: The keyring stayed locked.'],
    ['fr', 'Réessayer', 'Clé non lue',
      "Impossible de lire le trousseau de clés : le trousseau de clés est resté verrouillé."],
  ];
  for (const [lang, retry, label, text] of rows) {
    await app.execute('setLocale(arguments[0]);', lang);
    await clickElement(app, '#btnRetryCompareKeys');
    await until(async () => (await compareNotice(app)).text === text, text);
    assert.deepEqual(await compareNotice(app), { open: true, shown: true, spinner: false, retry, cards: unread(label), text });
  }
  await pictures(app, 'compare-keyring-locked', async function () {
    assert.equal(await fitsWindow(this, '#aiCompareModal .modal-content'), true);
  });

  // Try again with the prompt answered: the keys are there.
  await app.unlockKeyring();
  await clickElement(app, '#btnRetryCompareKeys');
  await until(async () => !(await compareNotice(app)).shown, 'the keys');
  assert.deepEqual((await compareNotice(app)).cards, [['openai', false, ''], ['anthropic', true, 'Pas de clé API - Configurer la clé'], ['google', false, '']]);
  assert.deepEqual(fake.requests, [], 'nothing was sent');
}, { timeout: 120_000 });

const keyDialog = (app) => app.execute(`
  const line = document.getElementById('apiKeyStatus');
  const row = document.querySelector('.api-key-item[data-provider="openai"]');
  return {
    open: document.getElementById('apiKeyModal').style.display === 'flex',
    status: line.textContent,
    kind: line.className,
    openai: row ? row.querySelector('.api-key-status').textContent : null,
  };`);

appTest('the key dialog can be closed while it waits for the keyring, and the late answer changes nothing', async (app) => {
  const openDialog = async () => {
    await clickElement(app, '#btnSettings');
    await until(async () => (await keyRows(app)).length === 3 && (await keyDialog(app)).open, 'the key rows');
  };
  const rows = [
    // [how the dialog is closed, whether it is opened again before the prompt is answered,
    //  how the prompt is answered, what the dialog shows in the end]
    // The reopened dialog lists the saved key, without the stale save's message.
    ['Close', true, 'password', { open: true, status: '', kind: 'api-key-status-line', openai: '設定済み' }],
    // The reopened dialog says why its own listing failed, and nothing of the stale save.
    ['×', true, 'dismiss', {
      open: true, kind: 'api-key-status-line is-error',
      status: 'キーリングを読み取れませんでした: キーリングのロックは解除されませんでした。',
    }],
    // Nothing opens or says anything.
    ['Escape', false, 'dismiss', { open: false, status: '', kind: 'api-key-status-line' }],
  ];
  const count = async (name) => (await app.events()).filter((event) => event === name).length;
  for (const [closer, reopen, answer, expected] of rows) {
    await openDialog();
    await clickElement(app, '.api-key-item[data-provider="openai"] .btn-edit-key');
    await typeInto(app, '.api-key-item[data-provider="openai"] .api-key-input', `sk-late-${closer}-0123456789`);
    await app.holdKeyring();
    const held = await count('keyring-held');
    await press(app, ENTER);
    await until(async () => (await count('keyring-held')) > held, 'the held keyring');
    await until(async () => (await keyDialog(app)).kind === 'api-key-status-line is-waiting', 'the waiting state');

    if (closer === 'Close') await clickElement(app, '#closeApiKeyModalBtn');
    if (closer === '×') await clickElement(app, '#closeApiKeyModal');
    if (closer === 'Escape') await press(app, '\uE00C');
    assert.equal((await keyDialog(app)).open, false, closer);
    if (reopen) {
      await clickElement(app, '#btnSettings');
      await until(async () => (await keyDialog(app)).kind === 'api-key-status-line is-waiting', 'the reopened dialog waiting');
    }

    if (answer === 'dismiss') await app.lockKeyring();
    const released = await count('keyring-released');
    await app.releaseKeyring();
    // The held save and, when the dialog was opened again, its listing.
    await until(async () => (await count('keyring-released')) >= released + (reopen ? 2 : 1), 'the answers');
    if (reopen) {
      await until(async () => (await keyDialog(app)).kind !== 'api-key-status-line is-waiting', 'the reopened dialog');
    } else {
      // The stale answer has been applied by the time a command sent after it is answered.
      await app.execute('return window.pageHelpers.call("get_ai_providers").then(() => true);');
    }
    const shown = await keyDialog(app);
    if (!('openai' in expected)) delete shown.openai;
    assert.deepEqual(shown, expected, closer);
    assert.deepEqual(await app.dialogs(), [], `${closer}: no message about the stale answer`);
    await app.unlockKeyring();
    await app.execute('apiKeyManager.hideModal();');
  }
}, { timeout: 120_000 });

const compareRun = (app) => app.execute(`
  const notice = document.getElementById('compareKeyNotice');
  const start = document.getElementById('btnStartCompare');
  return {
    open: document.getElementById('aiCompareModal').classList.contains('modal-visible'),
    notice: notice.hidden ? null : notice.textContent,
    waiting: !!notice.querySelector('.loading-spinner'),
    cards: document.querySelectorAll('.compare-provider-item').length,
    ticked: [...document.querySelectorAll('.compare-provider-item input:checked')].map((box) => box.id),
    columns: [...document.querySelectorAll('.compare-result-column')].map((c) =>
      [c.querySelector('.result-provider').textContent, c.querySelector('.result-model').textContent]),
    loading: !!document.querySelector('#compareResultsContainer .compare-loading'),
    start: [start.disabled, start.textContent],
  };`);

async function openCompareWithCards(app) {
  await pointerClickInView(app, display, '#btnCompareAi');
  await until(async () => {
    const run = await compareRun(app);
    return run.open && run.cards === 3 && run.notice === null;
  }, 'the dialog with its cards');
}

appTest('after a run that the locked keyring stopped, the next one starts without its banner and with the same ticks', async (app) => {
  await saveKeys(app, { openai: 'k-o', anthropic: 'k-a', google: 'k-g' });
  await chainWithPrompt(app);
  // How the user goes on after the banner of the stopped run.
  for (const route of ['Start', 'Try again']) {
    fake.reset();
    await openCompareWithCards(app);
    await chooseOption(app, '.compare-provider-item[data-provider="google"] .compare-model-select', 'gemini-2.5-pro');
    await pointerClickInView(app, display, '#compare_google');
    await pointerClickInView(app, display, '#compare_openai');
    await app.lockKeyring();
    await pointerClickInView(app, display, '#btnStartCompare');
    await until(async () => (await compareRun(app)).notice === `${LOCKED_JA}再試行`, `${route}: the banner`);
    assert.deepEqual(fake.requests, [], 'nothing was sent');
    await app.unlockKeyring();
    if (route === 'Try again') {
      await pointerClickInView(app, display, '#btnRetryCompareKeys');
      await until(async () => (await compareRun(app)).notice === null, 'the keys read again');
    }
    assert.deepEqual((await compareRun(app)).ticked, ['compare_openai', 'compare_google'], route);
    await pointerClickInView(app, display, '#btnStartCompare');
    await until(async () => (await compareRun(app)).columns.length === 2, `${route}: the answers`);
    const run = await compareRun(app);
    // In the order ticked, Google with the model chosen for it; no word of the stopped run.
    assert.deepEqual(run.columns, [['Google AI', 'gemini-2.5-pro'], ['OpenAI', 'gpt-4o-mini']], route);
    assert.equal(run.notice, null, route);
    if (route === 'Start') {
      await pictures(app, 'compare-next-run', async function () {
        assert.equal(await fitsWindow(this, '#aiCompareModal .modal-content'), true);
      });
    }
    await pointerClickInView(app, display, '#btnCloseCompareModal');
  }
}, { display, timeout: 180_000 });

appTest('a Start acts only in the opening of the dialog it was pressed in', async (app) => {
  await saveKeys(app, { openai: 'k-o', google: 'k-g' });
  await chainWithPrompt(app);
  const closers = {
    Close: () => pointerClickInView(app, display, '#btnCancelCompare'),
    '×': () => pointerClickInView(app, display, '#btnCloseCompareModal'),
    Escape: () => xdotool(display, 'key', 'Escape'),
    // The dimmed overlay, beside the box.
    overlay: async () => {
      const at = await onScreen(app, { x: 3, y: 3 });
      xdotool(display, 'mousemove', String(at.x), String(at.y), 'click', '1');
    },
  };
  const held = async () => (await app.events()).filter((event) => event === 'keyring-held').length;
  const rows = [
    // [what the Start waits for when the dialog is closed, how it is closed]
    ['the listing', 'Close'],
    ['the listing', 'Escape'],
    ['its reading of the keys', '×'],
    ['its reading of the keys', 'overlay'],
  ];
  for (const [waiting, closer] of rows) {
    const row = `${waiting}, ${closer}`;
    fake.reset();
    const before = await held();
    if (waiting === 'the listing') {
      await app.holdKeyring();
      await pointerClickInView(app, display, '#btnCompareAi');
      await until(async () => (await compareRun(app)).waiting, `${row}: the dialog waiting`);
      await pointerClickInView(app, display, '#btnStartCompare');
    } else {
      await openCompareWithCards(app);
      await pointerClickInView(app, display, '#compare_openai');
      await pointerClickInView(app, display, '#compare_google');
      await app.holdKeyring();
      await pointerClickInView(app, display, '#btnStartCompare');
      await until(async () => (await compareRun(app)).loading, `${row}: the run waiting`);
    }
    await until(async () => (await held()) > before, `${row}: the held keyring`);
    await closers[closer]();
    await until(async () => !(await compareRun(app)).open, `${row}: the dialog closed`);
    // Opened again while the keyring still waits: its own listing waits too.
    await pointerClickInView(app, display, '#btnCompareAi');
    await until(async () => (await compareRun(app)).waiting && (await compareRun(app)).open, `${row}: the new opening waiting`);
    await app.releaseKeyring();
    await until(async () => {
      const run = await compareRun(app);
      return run.cards === 3 && run.notice === null && !run.start[0];
    }, `${row}: the new opening's cards`);
    // Whatever the earlier Start would do has been done by the time a command sent after it answers.
    await app.execute('return window.pageHelpers.call("get_ai_providers").then(() => true);');
    assert.deepEqual(await compareRun(app), {
      open: true, notice: null, waiting: false, cards: 3, ticked: [], columns: [], loading: false,
      start: [false, '比較開始'],
    }, row);
    assert.deepEqual(await app.dialogs(), [], `${row}: nothing said`);
    assert.deepEqual(fake.requests, [], `${row}: nothing sent`);
    await pointerClickInView(app, display, '#btnCloseCompareModal');
  }
}, { display, timeout: 180_000 });

const SERVICE_SENTENCE = 'The secret service broke down (org.example.Failure)';

appTest('a keyring that fails in a way of its own is worded in the page\'s language wherever it shows', async (app) => {
  await saveKeys(app, { openai: 'k-o', google: 'k-g' });
  await chainWithPrompt(app);
  const rows = [
    // [language, the comparison's and the send panel's error label, why, the save's failure]
    ['ja', 'エラー', `キーリングを読み取れませんでした: ${SERVICE_SENTENCE}`, `APIキーの保存に失敗しました: ${SERVICE_SENTENCE}`],
    ['fr', 'Erreur', `Impossible de lire le trousseau de clés : ${SERVICE_SENTENCE}`,
      `Échec de l'enregistrement de la clé API : ${SERVICE_SENTENCE}`],
  ];
  for (const [lang, label, why, saveFailed] of rows) {
    await app.execute('setLocale(arguments[0]);', lang);
    await app.lockKeyring(SERVICE_SENTENCE);

    // The comparison's rows, as the back end answers them.
    const answer = await app.invoke('send_to_multiple_ai', { prompt: 'p', requests: [{ provider: 'openai' }, { provider: 'google' }] });
    await app.execute('aiCompareManager.displayResults(arguments[0]);', answer.value);
    assert.deepEqual(await app.execute(`return [...document.querySelectorAll('#compareResultsContainer .compare-result-content')]
      .map((content) => content.textContent);`), [`${label}: ${why}`, `${label}: ${why}`], lang);

    // The send panel.
    await chooseOption(app, '#aiProviderSelect', 'openai');
    await app.execute(`document.getElementById('aiResponseArea').style.display = 'none';`);
    await pointerClickInView(app, display, '#btnSendToAi');
    await until(() => app.execute(`return document.getElementById('aiResponseArea').style.display !== 'none'
      && document.getElementById('aiLoadingIndicator').style.display === 'none';`), `${lang}: the send's failure`);
    assert.deepEqual(await app.execute(`return [document.getElementById('aiResponseProvider').textContent,
      document.getElementById('aiResponseContent').textContent];`), [label, why], lang);

    // The key dialog: its listing, and a save.
    await pointerClickInView(app, display, '#btnSettings');
    await until(async () => (await keyRows(app)).length === 3, `${lang}: the key rows`);
    assert.equal(await app.execute(`return document.getElementById('apiKeyStatus').textContent;`), why, lang);
    await pointerClickInView(app, display, '.api-key-item[data-provider="anthropic"] .btn-edit-key');
    xdotool(display, 'type', 'sk-ant-0123456789');
    await app.queueDialogs(['ok']);
    const said = (await app.dialogs()).length;
    xdotool(display, 'key', 'Return');
    await until(async () => (await app.dialogs()).length > said, `${lang}: the save's failure`);
    assert.equal((await app.dialogs()).at(-1).message, saveFailed, lang);
    await pointerClickInView(app, display, '#closeApiKeyModalBtn');
    if (lang === 'fr') {
      // Pictured with the listing's notice above the rows.
      await pointerClickInView(app, display, '#btnCompareAi');
      await until(async () => (await compareRun(app)).open && (await compareRun(app)).notice !== null, 'the comparison');
      await app.execute(`aiCompareManager.displayResults(arguments[0]);
        document.getElementById('compareResultsSection').style.display = '';`, answer.value);
      await pictures(app, 'compare-keyring-words', async function () {
        assert.equal(await fitsWindow(this, '#aiCompareModal .modal-content'), true);
        await this.execute(`document.querySelector('#compareResultsContainer .compare-result-content').scrollIntoView({ block: 'nearest', behavior: 'instant' });`);
      });
      await pointerClickInView(app, display, '#btnCloseCompareModal');
    }
    await app.unlockKeyring();
  }
}, { display, timeout: 180_000 });

appTest('a key dialog opened again while the keyring is read shows its waiting line, not the rows of its last opening', async (app) => {
  await saveKeys(app, { openai: 'k-o' });
  await chainWithPrompt(app);
  // Each opens the key dialog with the keyring held.
  const openers = {
    // The toolbar's settings button.
    settings: async () => {
      await app.holdKeyring();
      await pointerClickInView(app, display, '#btnSettings');
    },
    // The comparison dialog's link for a provider without a key.
    'configure key': async () => {
      await pointerClickInView(app, display, '#btnCompareAi');
      await until(async () => (await compareRun(app)).open && (await compareRun(app)).cards === 3, 'the comparison');
      await app.holdKeyring();
      // On the link's first line: in French it wraps.
      const link = await app.execute(`const r = document.querySelector(arguments[0]).getClientRects()[0];
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`, '.compare-provider-item[data-provider="anthropic"] .configure-key-link');
      const at = await onScreen(app, link);
      xdotool(display, 'mousemove', String(at.x), String(at.y), 'click', '1');
    },
  };
  const dialogState = (app) => app.execute(`
    const line = document.getElementById('apiKeyStatus');
    return {
      open: document.getElementById('apiKeyModal').style.display === 'flex',
      status: line.textContent,
      waiting: !!line.querySelector('.loading-spinner'),
      rows: [...document.querySelectorAll('#apiKeyList .api-key-item .api-key-status')].map((status) => status.textContent),
    };`);
  for (const [opener, open] of Object.entries(openers)) {
    await app.execute("setLocale('ja');");
    await pointerClickInView(app, display, '#btnSettings');
    await until(async () => (await dialogState(app)).rows.length === 3, `${opener}: the rows`);
    await pointerClickInView(app, display, '#closeApiKeyModalBtn');
    // The language changes, with the toolbar's button: Japanese, English, French.
    for (const lang of ['en', 'fr']) {
      await pointerClickInView(app, display, '#btnLang');
      await until(async () => (await app.execute('return getLocale();')) === lang, `${opener}: ${lang}`);
    }
    await open();
    await until(async () => (await dialogState(app)).waiting, `${opener}: the waiting line`);
    assert.deepEqual(await dialogState(app), {
      open: true, waiting: true, rows: [],
      status: 'En attente du trousseau de clés… répondez à sa demande de mot de passe si elle apparaît.',
    }, opener);
    if (opener === 'settings') {
      await pictures(app, 'api-key-reopened-waiting', async function () {
        assert.equal(await fitsWindow(this, '#apiKeyModal .modal-content'), true);
        assert.equal((await dialogState(this)).waiting, true, 'still waiting');
      });
    }
    await app.releaseKeyring();
    await until(async () => (await dialogState(app)).rows.length === 3, `${opener}: the new rows`);
    assert.deepEqual(await dialogState(app), { open: true, waiting: false, status: '', rows: ['Définie', 'Non définie', 'Non définie'] }, opener);
    await pointerClickInView(app, display, '#closeApiKeyModalBtn');
  }
}, { display, timeout: 180_000 });
