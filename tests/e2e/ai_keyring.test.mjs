// The comparison and key dialogs against a real gnome-keyring whose login keyring is locked:
// a private D-Bus session with the keyring daemon of tests/secret_service/keyring.sh, whose
// password prompts the tests' own prompter answers (or dismisses) after a person's think
// time. The test build uses this Secret Service (TOVALI_TEST_SECRET_SERVICE). The tests that
// hold a prompt as long as a person does drive the window with the real pointer, on an X
// display of the file's own.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after } from 'node:test';

import { PERSON_MS, appTest, isRunning, repoRoot, startDisplay, until } from './lib/app.mjs';
import {
  LOCKED_JA, chainWithPrompt, clickElement, fitsWindow, pictures, pointerClickInView, saveKeys, startFakeProvider, typeInto,
  writeOldKeyFile,
} from './ai_helpers.mjs';
import { dragNounWithPointer, pointerClick } from './pointer_helpers.mjs';

const ownDisplay = await startDisplay();
const { display } = ownDisplay;
const fake = await startFakeProvider();

const secretService = path.join(repoRoot, 'tests', 'secret_service');
const work = await fsp.mkdtemp(path.join(os.tmpdir(), 'tovali-e2e-keyring-'));

// The session bus, inherited by the prompter, the daemon and the application.
const [busAddress, busPid] = execFileSync('dbus-daemon', [
  `--config-file=${path.join(secretService, 'session.conf')}`, '--fork', '--print-address=1', '--print-pid=1',
], { encoding: 'utf8' }).trim().split('\n');
process.env.DBUS_SESSION_BUS_ADDRESS = busAddress;
process.env.TOVALI_TEST_SECRET_SERVICE = '1';

// The prompter: commands in, one answer line each out.
const prompter = spawn(path.join(path.dirname(process.env.TOVALI_APP), 'tests', 'tovali_test_prompter'), [], {
  stdio: ['pipe', 'pipe', 'inherit'],
});
const lines = readline.createInterface({ input: prompter.stdout })[Symbol.asyncIterator]();
const prompterName = (await lines.next()).value;
async function tellPrompter(command) {
  prompter.stdin.write(`${command}\n`);
  return (await lines.next()).value;
}

// The keyring daemon put into a state of keyring.sh ("fresh", "lock", "stop").
function keyring(action) {
  execFileSync(path.join(secretService, 'keyring.sh'), [action, work], {
    env: { ...process.env, GNOME_KEYRING_TEST_PROMPTER: prompterName },
    stdio: 'inherit',
  });
}

after(async () => {
  await ownDisplay.stop();
  keyring('stop');
  prompter.stdin.end();
  prompter.kill();
  process.kill(Number(busPid));
  await fsp.rm(work, { recursive: true, force: true });
});

const PASSWORD = 'throw-away-password'; // keyring.sh's
const THINK_MS = 4000; // the person's time to answer a prompt: longer than the dialogs' 300 ms
// A person who reads the prompt, mistypes, reads the warning and gives up: each step longer
// than half the while (10 s) after which the engine drops the context it keeps for the window.
const SLOW_THINK_MS = 6000;
const PICTURES_THINK_MS = 15_000; // a prompt read while the window is pictured in four ways
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const LOCKED_FR = 'Impossible de lire le trousseau de clés : le trousseau de clés est resté verrouillé.';

const notice = (app) => app.execute(`
  const notice = document.getElementById('compareKeyNotice');
  return {
    shown: !notice.hidden,
    text: notice.querySelector('.compare-key-notice-text') ? notice.querySelector('.compare-key-notice-text').textContent : '',
    waiting: !!notice.querySelector('.loading-spinner'),
    retry: !!document.getElementById('btnRetryCompareKeys'),
    cards: [...document.querySelectorAll('.compare-provider-item')].map((card) => [card.dataset.provider, card.classList.contains('disabled')]),
  };`);

const keyDialog = (app) => app.execute(`
  const line = document.getElementById('apiKeyStatus');
  return { open: document.getElementById('apiKeyModal').style.display === 'flex', status: line.textContent, kind: line.className };`);

appTest('with a locked keyring the comparison dialog says that it stayed locked and asks again, and the key dialog can be left during the prompt', async (app) => {
  keyring('fresh');
  await saveKeys(app, { openai: 'sk-real-openai-0123456789', google: 'AIza-real-google-0123456789' });
  keyring('lock');
  await chainWithPrompt(app);

  // The password prompt shows, and is dismissed.
  assert.equal(await tellPrompter(`dismiss ${THINK_MS}`), 'ok');
  await clickElement(app, '#btnCompareAi');
  await until(async () => (await notice(app)).waiting, 'the dialog waiting for the keyring');
  await until(async () => (await notice(app)).retry, 'the locked keyring');
  assert.deepEqual(await notice(app), {
    shown: true, waiting: false, retry: true,
    text: 'キーリングを読み取れませんでした: キーリングのロックは解除されませんでした。',
    cards: [['openai', true], ['anthropic', true], ['google', true]],
  });
  // One prompt for the whole listing.
  assert.equal(await tellPrompter('count'), '1');

  // Try again, and the password is entered: the keys are there.
  assert.equal(await tellPrompter(`password ${THINK_MS} ${PASSWORD}`), 'ok');
  await clickElement(app, '#btnRetryCompareKeys');
  await until(async () => (await notice(app)).waiting, 'the dialog waiting again');
  await until(async () => !(await notice(app)).shown, 'the keys');
  assert.deepEqual((await notice(app)).cards, [['openai', false], ['anthropic', true], ['google', false]]);
  assert.equal(await tellPrompter('count'), '1');
  await app.execute('aiCompareManager.hideCompareModal();');

  // The key dialog, closed while the prompt of a save shows: the key is saved, and the answer
  // that comes later says nothing in the closed dialog.
  await clickElement(app, '#btnSettings');
  await until(async () => (await keyDialog(app)).open && (await keyDialog(app)).kind === 'api-key-status-line', 'the key rows');
  keyring('lock');
  assert.equal(await tellPrompter(`password ${THINK_MS} ${PASSWORD}`), 'ok');
  await clickElement(app, '.api-key-item[data-provider="openai"] .btn-edit-key');
  await typeInto(app, '.api-key-item[data-provider="openai"] .api-key-input', 'sk-saved-late-9876543210');
  await clickElement(app, '.api-key-item[data-provider="openai"] .btn-save-key');
  await until(async () => (await keyDialog(app)).kind === 'api-key-status-line is-waiting', 'the key dialog waiting');
  await clickElement(app, '#closeApiKeyModalBtn');
  assert.equal((await keyDialog(app)).open, false);
  await until(async () => (await tellPrompter('count')) === '1', 'the prompt');
  // Key commands after the save has had its answer (the keyring takes one call at a time),
  // and after anything the page would have asked on that answer.
  assert.deepEqual(await app.invoke('has_api_key', { provider: 'openai' }), { ok: true, value: true });
  assert.equal((await app.invoke('list_api_keys', {})).value[0].masked_key, 'sk-s...3210', 'the key saved');
  assert.deepEqual(await keyDialog(app), { open: false, status: '', kind: 'api-key-status-line' });
  assert.deepEqual(await app.dialogs(), []);
}, { timeout: 120_000 });

appTest('after a wrong password and Cancel, and a second Cancel, the window lives on and says the keyring stayed locked', async (app) => {
  keyring('fresh');
  await saveKeys(app, { openai: 'sk-real-openai-0123456789' });
  keyring('lock');
  await chainWithPrompt(app);
  const pid = await app.pid();
  const settled = async () => (await keyDialog(app)).kind !== 'api-key-status-line is-waiting';

  // A wrong password, the prompt asks again, and Cancel.
  assert.equal(await tellPrompter(`wrong ${SLOW_THINK_MS} not-the-password`), 'ok');
  await pointerClick(app, display, '#btnSettings');
  await until(async () => !(await settled()), 'the key dialog waiting for the keyring');
  await until(settled, 'the end of the prompt');
  assert.deepEqual(await keyDialog(app), { open: true, status: LOCKED_JA, kind: 'api-key-status-line is-error' });
  assert.equal(await tellPrompter('count'), '2', 'asked, and asked again after the wrong password');

  // Closed, opened again in French, and the new prompt dismissed.
  await pointerClick(app, display, '#closeApiKeyModalBtn');
  await app.execute("setLocale('fr');");
  assert.equal(await tellPrompter(`dismiss ${SLOW_THINK_MS}`), 'ok');
  await pointerClick(app, display, '#btnSettings');
  await until(async () => !(await settled()), 'the key dialog waiting again');
  await until(settled, 'the end of the second prompt');
  assert.deepEqual(await keyDialog(app), { open: true, status: LOCKED_FR, kind: 'api-key-status-line is-error' });
  await pointerClick(app, display, '#closeApiKeyModalBtn');

  // Ordinary use: drags with the pointer, and calls after pauses longer than the engine's while.
  await dragNounWithPointer(app, display);
  for (let pause = 0; pause < 2; pause += 1) {
    await sleep(12_000);
    assert.deepEqual(await app.invoke('generate_prompt_from_text', { input: `_N:after${pause}` }),
      { ok: true, value: `after${pause} (NOUN)\n` });
    await dragNounWithPointer(app, display);
    assert.ok(isRunning(pid), 'the window died');
  }
  assert.deepEqual(await app.dialogs(), []);
}, { display, timeout: 180_000 });

const loadingLine = (app) => app.execute(`
  const line = document.querySelector('#compareResultsContainer .compare-loading');
  return line ? line.textContent : null;`);

appTest('a comparison started after the keyring locked asks for its password once, says that it waits, and sends nothing when it stays locked', async (app) => {
  keyring('fresh');
  fake.reset();
  await saveKeys(app, { openai: 'sk-real-openai-0123456789', google: 'AIza-real-google-0123456789' });
  await chainWithPrompt(app);
  const rows = [
    // [how the prompt is answered, what the dialog shows after it]
    ['dismiss', async () => {
      await until(async () => (await notice(app)).retry, 'the locked keyring');
      assert.equal((await notice(app)).text, LOCKED_JA);
      assert.deepEqual(fake.requests, [], 'nothing was sent');
    }],
    ['password', async () => {
      await until(() => app.execute('return document.querySelectorAll(".compare-result-column").length === 2;'), 'the answers');
      assert.deepEqual(fake.requests.map((r) => r.provider).sort(), ['google', 'openai']);
    }],
  ];
  for (const [answer, check] of rows) {
    // The keys are listed while the keyring is open; it locks while the dialog stands.
    keyring('restart');
    await pointerClick(app, display, '#btnCompareAi');
    await until(async () => !(await notice(app)).shown && (await notice(app)).cards.length === 3, 'the cards');
    await pointerClick(app, display, '#compare_openai');
    await pointerClick(app, display, '#compare_google');
    keyring('lock');
    // The dismissed prompt is read for a while: long enough for pictures of the wait.
    assert.equal(await tellPrompter(answer === 'password' ? `password ${THINK_MS} ${PASSWORD}` : `dismiss ${PICTURES_THINK_MS}`), 'ok');
    await pointerClick(app, display, '#btnStartCompare');
    await until(async () => (await loadingLine(app)) === 'キーリングの応答を待っています… パスワードを求められたら入力してください。',
      'the loading line waiting for the keyring');
    if (answer === 'dismiss') {
      const { width, height } = await app.request('GET', '/window/rect');
      await pictures(app, 'compare-start-keyring-waiting', async function () {
        assert.equal(await fitsWindow(this, '#aiCompareModal .modal-content'), true);
        assert.notEqual(await loadingLine(this), null, 'still waiting');
      });
      await app.request('POST', '/window/rect', { width, height });
    }
    await check();
    assert.equal(await tellPrompter('count'), '1', `${answer}: one prompt for both providers`);
    await app.execute('aiCompareManager.hideCompareModal();');
  }
  assert.deepEqual(await app.dialogs(), []);
}, { display, timeout: 120_000 });

appTest('Start pressed while the comparison still waits for the keyring waits for the keys', async (app) => {
  keyring('fresh');
  await saveKeys(app, { openai: 'sk-real-openai-0123456789', google: 'AIza-real-google-0123456789' });
  keyring('lock');
  await chainWithPrompt(app);
  assert.equal(await tellPrompter(`password ${THINK_MS} ${PASSWORD}`), 'ok');
  await pointerClick(app, display, '#btnCompareAi');
  await until(async () => (await notice(app)).waiting, 'the dialog waiting for the keyring');
  await pointerClick(app, display, '#btnStartCompare');
  await until(async () => (await app.dialogs()).length === 1, 'the answer to Start');
  // The keys were read first: what stops the comparison is that none is ticked yet.
  assert.equal((await app.dialogs())[0].message, '2つ以上のプロバイダーを選択してください。');
  assert.deepEqual((await notice(app)).cards, [['openai', false], ['anthropic', true], ['google', false]]);
  assert.equal(await tellPrompter('count'), '1');
}, { display, timeout: 120_000 });

// The key each request went out with.
const sentKeys = () => fake.requests.map((r) => r.headers.authorization || new URL(r.url, 'http://x').searchParams.get('key')).sort();

appTest('one Start shows at most one password prompt, whatever holds the keys', async (app) => {
  await chainWithPrompt(app);
  const FILE_OPENAI = 'sk-file-openai-0123456789';
  const FILE_GOOGLE = 'AIza-file-google-0123456789';
  const KEYRING_OPENAI = 'sk-keyring-openai-0123456789';
  const rows = [
    // [keys in the keyring beside the older key file's OpenAI and Google keys, the answer to
    //  the prompt, the keys the comparison goes out with]
    // The keys only in the key file; the prompt is for Anthropic's key.
    [{ anthropic: 'sk-ant-keyring-0123456789' }, 'dismiss', [`Bearer ${FILE_OPENAI}`, FILE_GOOGLE]],
    // OpenAI's key in the keyring too: after the dismissed prompt the file's keys go out, and
    // the keyring is not asked a second time for the sending.
    [{ openai: KEYRING_OPENAI }, 'dismiss', [`Bearer ${FILE_OPENAI}`, FILE_GOOGLE]],
    [{ openai: KEYRING_OPENAI }, 'password', [`Bearer ${KEYRING_OPENAI}`, FILE_GOOGLE]],
  ];
  for (const [inKeyring, answer, sent] of rows) {
    const row = `${Object.keys(inKeyring)} in the keyring, ${answer}`;
    keyring('fresh');
    fake.reset();
    await saveKeys(app, inKeyring);
    await writeOldKeyFile(app, { openai: FILE_OPENAI, google: FILE_GOOGLE });
    // The keys are listed while the keyring is open; it locks while the dialog stands.
    await pointerClickInView(app, display, '#btnCompareAi');
    await until(async () => !(await notice(app)).shown && (await notice(app)).cards.length === 3, 'the cards');
    await pointerClickInView(app, display, '#compare_openai');
    await pointerClickInView(app, display, '#compare_google');
    keyring('lock');
    assert.equal(await tellPrompter(`${answer} ${PERSON_MS}${answer === 'password' ? ` ${PASSWORD}` : ''}`), 'ok');
    await pointerClickInView(app, display, '#btnStartCompare');
    await until(() => app.execute('return document.querySelectorAll(".compare-result-column:not(:has(.error-content))").length === 2;'),
      `${row}: the answers`);
    assert.deepEqual(sentKeys(), sent.sort(), row);
    assert.equal(await tellPrompter('count'), '1', `${row}: one prompt`);
    assert.equal((await notice(app)).shown, false, row);
    await pointerClickInView(app, display, '#btnCloseCompareModal');
  }

  // A Start pressed while Try again asks for the password takes that listing as its own
  // reading of the keys: after the dismissed prompt the file's keys go out, with no other.
  keyring('fresh');
  fake.reset();
  await saveKeys(app, { anthropic: 'sk-ant-keyring-0123456789' });
  await writeOldKeyFile(app, { openai: FILE_OPENAI, google: FILE_GOOGLE });
  keyring('lock');
  assert.equal(await tellPrompter(`dismiss ${PERSON_MS}`), 'ok');
  await pointerClickInView(app, display, '#btnCompareAi');
  await until(async () => (await notice(app)).retry, 'the locked keyring');
  assert.deepEqual((await notice(app)).cards, [['openai', false], ['anthropic', true], ['google', false]]);
  await pointerClickInView(app, display, '#compare_openai');
  await pointerClickInView(app, display, '#compare_google');
  assert.equal(await tellPrompter(`dismiss ${PERSON_MS}`), 'ok');
  await pointerClickInView(app, display, '#btnRetryCompareKeys');
  await until(async () => (await notice(app)).waiting, 'Try again waiting for the keyring');
  await pointerClickInView(app, display, '#btnStartCompare');
  await until(() => app.execute('return document.querySelectorAll(".compare-result-column:not(:has(.error-content))").length === 2;'),
    'the answers after Try again');
  assert.deepEqual(sentKeys(), [`Bearer ${FILE_OPENAI}`, FILE_GOOGLE].sort());
  assert.equal(await tellPrompter('count'), '1', 'Try again and Start: one prompt');
  assert.deepEqual(await app.dialogs(), []);

  // Started once more, its prompt answered with the password: the keyring has been read, so
  // the banner that said it could not be goes, and the cards show its key too, ticks kept.
  assert.equal((await notice(app)).retry, true, 'the banner of the dismissed prompt');
  fake.reset();
  assert.equal(await tellPrompter(`password ${PERSON_MS} ${PASSWORD}`), 'ok');
  await pointerClickInView(app, display, '#btnStartCompare');
  await until(async () => fake.requests.length === 2
    && await app.execute('return !document.getElementById("btnStartCompare").disabled;'), 'the answers after the unlock');
  const after = await notice(app);
  assert.deepEqual([after.shown, after.cards], [false, [['openai', false], ['anthropic', false], ['google', false]]]);
  assert.deepEqual(await app.execute('return [...document.querySelectorAll(".compare-provider-item input:checked")].map((box) => box.id);'),
    ['compare_openai', 'compare_google']);
  assert.equal(await tellPrompter('count'), '1', 'the unlocking Start: one prompt');
}, { display, timeout: 300_000 });
