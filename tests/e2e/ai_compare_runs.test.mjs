// A comparison run as a user lives with it: closed and opened again while its answers still
// come, sent with keys that came from two places, a banner's Try again while the run waits
// for the keyring, and a run started again after one that ended. Answers and prompts are held
// as long as a person would hold them.
import assert from 'node:assert/strict';
import { after } from 'node:test';

import { PERSON_MS, appTest, startDisplay, until } from './lib/app.mjs';
import {
  LOCKED_JA, chainWithPrompt, fitsWindow, pictures, pointerClickInView, saveKeys, startFakeProvider, writeOldKeyFile,
} from './ai_helpers.mjs';
import { xdotool } from './x_helpers.mjs';

const fake = await startFakeProvider();
const ownDisplay = await startDisplay();
const { display } = ownDisplay;
after(() => ownDisplay.stop());

const compareRun = (app) => app.execute(`
  const notice = document.getElementById('compareKeyNotice');
  const start = document.getElementById('btnStartCompare');
  return {
    open: document.getElementById('aiCompareModal').classList.contains('modal-visible'),
    notice: notice.hidden ? null : notice.querySelector('.compare-key-notice-text').textContent,
    retry: !!document.getElementById('btnRetryCompareKeys'),
    cards: document.querySelectorAll('.compare-provider-item').length,
    ticked: [...document.querySelectorAll('.compare-provider-item input:checked')].map((box) => box.id),
    columns: [...document.querySelectorAll('.compare-result-column')].map((c) =>
      [c.querySelector('.result-provider').textContent, c.querySelector('.compare-result-content').textContent]),
    loading: document.querySelector('#compareResultsContainer .compare-loading')
      ? document.querySelector('#compareResultsContainer .compare-loading').textContent : null,
    start: [start.disabled, start.textContent],
  };`);

async function openCompare(app, ready = (run) => run.notice === null) {
  await pointerClickInView(app, display, '#btnCompareAi');
  await until(async () => {
    const run = await compareRun(app);
    return run.open && run.cards === 3 && ready(run);
  }, 'the dialog with its cards');
}

async function tick(app, ...providers) {
  for (const provider of providers) await pointerClickInView(app, display, `#compare_${provider}`);
}

// Counts the comparisons whose answer the page has received (before the page acts on it).
const countComparisonsAnswered = (app) => app.execute(`
  window.comparisonsAnswered = 0;
  const real = window.__TOVALI_INTERNALS__.invoke;
  window.invoke = (command, args) => {
    const answer = real(command, args);
    if (command === 'send_to_multiple_ai') answer.finally(() => { window.comparisonsAnswered += 1; }).catch(() => {});
    return answer;
  };`);
const comparisonsAnswered = (app) => app.execute('return window.comparisonsAnswered;');

const totalTime = (app) => app.execute(`return document.getElementById('compareTotalTime').textContent;`);

const held = async (app) => (await app.events()).filter((event) => event === 'keyring-held').length;

// The key each request went out with.
const sentKeys = () => fake.requests.map((r) => r.headers.authorization || new URL(r.url, 'http://x').searchParams.get('key')).sort();

appTest('a comparison closed while its answers come leaves the next opening ready to start, and its end changes nothing there', async (app) => {
  await saveKeys(app, { openai: 'k-o', google: 'k-g' });
  await chainWithPrompt(app);
  await countComparisonsAnswered(app);
  const closers = {
    '×': () => pointerClickInView(app, display, '#btnCloseCompareModal'),
    Escape: () => xdotool(display, 'key', 'Escape'),
  };
  for (const [closer, close] of Object.entries(closers)) {
    fake.reset();
    const answeredBefore = await comparisonsAnswered(app);
    await openCompare(app);
    await tick(app, 'openai', 'google');
    // The providers take as long as a person waits before closing the dialog.
    fake.replies = { openai: { text: 'first openai', delay: PERSON_MS }, google: { text: 'first google', delay: PERSON_MS } };
    await pointerClickInView(app, display, '#btnStartCompare');
    await until(async () => fake.requests.length === 2, `${closer}: the first run sent`);
    await close();
    await until(async () => !(await compareRun(app)).open, `${closer}: the dialog closed`);

    // Opened again: ready at once, with nothing of the run under way.
    await openCompare(app);
    assert.deepEqual(await compareRun(app), {
      open: true, notice: null, retry: false, cards: 3, ticked: [], columns: [], loading: null, start: [false, '比較開始'],
    }, closer);
    // A run of its own, which is still going when the first one ends.
    fake.replies = { openai: { text: 'second openai', delay: PERSON_MS }, google: { text: 'second google', delay: PERSON_MS } };
    await tick(app, 'google', 'openai');
    await pointerClickInView(app, display, '#btnStartCompare');
    await until(async () => fake.requests.length === 4, `${closer}: the second run sent`);
    await until(async () => (await comparisonsAnswered(app)) === answeredBefore + 1, `${closer}: the first run's answer`);
    const during = await compareRun(app);
    assert.deepEqual([during.columns, during.start, during.loading], [[], [true, '送信中...'], '送信中...'],
      `${closer}: the first run's end left the second run alone`);
    await until(async () => (await compareRun(app)).columns.length === 2, `${closer}: the second run's answers`);
    const shown = await compareRun(app);
    assert.deepEqual([shown.columns, shown.start], [
      [['Google AI', 'second google'], ['OpenAI', 'second openai']], [false, '比較開始']], closer);
    await pointerClickInView(app, display, '#btnCloseCompareModal');
  }
  assert.deepEqual(await app.dialogs(), []);
}, { display, timeout: 240_000 });

appTest('a Start whose reading of the keys found the keyring locked midway sends each provider with the key it found for it', async (app) => {
  await chainWithPrompt(app);
  const KEYRING_OPENAI = 'sk-keyring-openai-0123456789';
  const FILE_GOOGLE = 'AIza-file-google-0123456789';
  const rows = [
    // [the reading the Start goes by, the older key file's keys beside OpenAI's in the keyring]
    // Google's key only in the key file.
    ['its own', { google: FILE_GOOGLE }],
    // Pressed while Try again reads the keys; OpenAI's key in the key file too, whose older
    // key the cards' first listing found while the keyring was locked.
    ['Try again\'s', { openai: 'sk-file-openai-0123456789', google: FILE_GOOGLE }],
  ];
  for (const [reading, file] of rows) {
    const row = `${reading} reading`;
    fake.reset();
    await saveKeys(app, { openai: KEYRING_OPENAI });
    await writeOldKeyFile(app, file);
    const before = await held(app);
    // The keyring gives OpenAI's key, then locks: its prompt for Anthropic's key is dismissed.
    if (reading === 'its own') {
      await openCompare(app);
      await tick(app, 'openai', 'google');
      await app.holdKeyring('anthropic');
      await pointerClickInView(app, display, '#btnStartCompare');
    } else {
      await app.lockKeyring();
      await openCompare(app, (run) => run.retry);
      await tick(app, 'openai', 'google');
      await app.unlockKeyring();
      await app.holdKeyring('anthropic');
      await pointerClickInView(app, display, '#btnRetryCompareKeys');
      await until(async () => (await held(app)) > before, `${row}: Try again's prompt`);
      await pointerClickInView(app, display, '#btnStartCompare');
    }
    await until(async () => (await held(app)) > before, `${row}: the prompt`);
    await app.lockKeyring();
    await app.releaseKeyring();
    await until(async () => (await compareRun(app)).columns.length === 2, `${row}: the answers`);
    assert.deepEqual((await compareRun(app)).columns, [['OpenAI', 'answer of openai'], ['Google AI', 'answer of google']], row);
    assert.deepEqual(sentKeys(), [FILE_GOOGLE, `Bearer ${KEYRING_OPENAI}`], row);
    // One prompt: the keyring, still locked, was not asked again.
    assert.equal((await held(app)) - before, 1, row);
    await app.unlockKeyring();
    await pointerClickInView(app, display, '#btnCloseCompareModal');
  }
  assert.deepEqual(await app.dialogs(), []);
}, { display, timeout: 180_000 });

appTest('while a Start waits for the keyring, the banner of the locked keyring offers no Try again', async (app) => {
  fake.reset();
  await writeOldKeyFile(app, { openai: 'sk-file-openai-0123456789', google: 'AIza-file-google-0123456789' });
  await chainWithPrompt(app);
  // The dialog's listing finds the keyring locked; the key file's keys can be ticked.
  await app.lockKeyring();
  await openCompare(app, (run) => run.retry);
  await tick(app, 'openai', 'google');
  await app.unlockKeyring();
  // The Start's own reading waits for the keyring's prompt.
  const before = await held(app);
  await app.holdKeyring();
  await pointerClickInView(app, display, '#btnStartCompare');
  await until(async () => (await held(app)) > before, 'the prompt');
  await until(async () => (await compareRun(app)).loading === 'キーリングの応答を待っています… パスワードを求められたら入力してください。',
    'the run waiting for the keyring');
  const waiting = await compareRun(app);
  assert.deepEqual([waiting.notice, waiting.retry, waiting.cards, waiting.ticked],
    [LOCKED_JA, false, 3, ['compare_openai', 'compare_google']]);
  await pictures(app, 'compare-run-waiting-keyring', async function () {
    assert.equal(await fitsWindow(this, '#aiCompareModal .modal-content'), true);
    assert.equal((await compareRun(this)).retry, false, 'still no Try again');
  });
  await app.releaseKeyring();
  await until(async () => (await compareRun(app)).columns.length === 2, 'the answers');
  const run = await compareRun(app);
  // Read now, the keyring's banner goes; the ticks stay, and there was one prompt.
  assert.deepEqual([run.notice, run.ticked, run.start], [null, ['compare_openai', 'compare_google'], [false, '比較開始']]);
  assert.equal((await held(app)) - before, 1);
  await pictures(app, 'compare-run-answered', async function () {
    assert.equal(await fitsWindow(this, '#aiCompareModal .modal-content'), true);
  });
}, { display, timeout: 180_000 });

appTest('a new run shows no total time until its own answers come', async (app) => {
  fake.reset();
  await saveKeys(app, { openai: 'k-o', google: 'k-g' });
  await chainWithPrompt(app);
  await openCompare(app);
  await tick(app, 'openai', 'google');
  await pointerClickInView(app, display, '#btnStartCompare');
  await until(async () => (await compareRun(app)).columns.length === 2, 'the first run\'s answers');
  assert.match(await totalTime(app), /^合計: \d+ms$/);

  // Started again, the run waits on its providers until the test lets them answer.
  let answer;
  const answered = new Promise((resolve) => { answer = resolve; });
  fake.replies = { openai: { text: 'second openai', after: answered }, google: { text: 'second google', after: answered } };
  await pointerClickInView(app, display, '#btnStartCompare');
  await until(async () => fake.requests.length === 4, 'the second run sent');
  const during = await compareRun(app);
  assert.deepEqual([await totalTime(app), during.loading, during.start], ['', '送信中...', [true, '送信中...']]);
  await pictures(app, 'compare-second-run', async function () {
    assert.equal(await fitsWindow(this, '#aiCompareModal .modal-content'), true);
    assert.equal(await totalTime(this), '', 'no total while the run goes on');
  });

  answer();
  await until(async () => (await compareRun(app)).columns.length === 2, 'the second run\'s answers');
  assert.deepEqual((await compareRun(app)).columns, [['OpenAI', 'second openai'], ['Google AI', 'second google']]);
  assert.match(await totalTime(app), /^合計: \d+ms$/);
}, { display, timeout: 120_000 });
