// The comparison and key dialogs against a real gnome-keyring whose login keyring is locked:
// a private D-Bus session with the keyring daemon of tests/secret_service/keyring.sh, whose
// password prompts the tests' own prompter answers (or dismisses) after a person's think
// time. The test build uses this Secret Service (TOVALI_TEST_SECRET_SERVICE).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after } from 'node:test';

import { appTest, repoRoot, until } from './lib/app.mjs';
import { chainWithPrompt, clickElement, saveKeys } from './ai_helpers.mjs';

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
  keyring('stop');
  prompter.stdin.end();
  prompter.kill();
  process.kill(Number(busPid));
  await fsp.rm(work, { recursive: true, force: true });
});

const PASSWORD = 'throw-away-password'; // keyring.sh's
const THINK_MS = 4000; // the person's time to answer a prompt: longer than the dialogs' 300 ms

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
    text: 'キーリングを読み取れませんでした: キーリングのロックは解除されませんでした（パスワードが入力されませんでした）。',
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

  // The key dialog, closed while the prompt shows: the answer that comes later changes nothing.
  keyring('lock');
  assert.equal(await tellPrompter(`password ${THINK_MS} ${PASSWORD}`), 'ok');
  await clickElement(app, '#btnSettings');
  await until(async () => (await keyDialog(app)).kind === 'api-key-status-line is-waiting', 'the key dialog waiting');
  await clickElement(app, '#closeApiKeyModalBtn');
  assert.equal((await keyDialog(app)).open, false);
  await until(async () => (await tellPrompter('count')) === '1', 'the prompt');
  // A key command after the listing has had its answer: the keyring takes one call at a time.
  assert.deepEqual(await app.invoke('has_api_key', { provider: 'openai' }), { ok: true, value: true });
  assert.deepEqual(await keyDialog(app), { open: false, status: '', kind: 'api-key-status-line' });
  assert.deepEqual(await app.dialogs(), []);
}, { timeout: 120_000 });
