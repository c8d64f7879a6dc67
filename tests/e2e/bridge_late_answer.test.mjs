// A call whose answer comes late, as after a keyring's password prompt, a native dialog
// left open or a slow provider: the engine drops the JavaScript context it keeps for the
// window after some seconds without traffic and makes a new one at the next use. The late
// answer, and everything after it, must reach the page, and the window must live on. The
// test build's keyring holds its caller as a prompt would; the blocks are dragged with the
// real pointer, on an X display of the test's own.
import assert from 'node:assert/strict';
import { after } from 'node:test';

import { appTest, isRunning, startDisplay, until } from './lib/app.mjs';
import { openEditor } from './page_helpers.mjs';
import { dragNounWithPointer } from './pointer_helpers.mjs';

const ownDisplay = await startDisplay();
after(() => ownDisplay.stop());
const { display } = ownDisplay;

// Longer than the engine keeps an unused context (10 s in WebKitGTK 2.50): the user reads
// the prompt and types a password.
const PROMPT_MS = 15_000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts a call in the page without waiting for it; `answerOf(name)` reads its answer later.
const startCall = (app, name, command, args) => app.execute(`
  window.lateCalls = window.lateCalls || {};
  window.__TOVALI_INTERNALS__.invoke(arguments[1], arguments[2]).then(
    (value) => { window.lateCalls[arguments[0]] = { ok: true, value }; },
    (error) => { window.lateCalls[arguments[0]] = { ok: false, error }; });`, name, command, args);
const answerOf = (app, name) => app.execute('return (window.lateCalls || {})[arguments[0]] || null;', name);

appTest('answers that come after a long prompt reach the page, and the window lives on', async (app) => {
  await openEditor(app);
  assert.deepEqual(await app.invoke('save_api_key', { provider: 'openai', apiKey: 'sk-late-0123456789' }),
    { ok: true, value: { success: true, message: 'OpenAI API key saved successfully' } });
  const pid = await app.pid();
  const listing = await app.invoke('list_api_keys', {});
  assert.equal(listing.ok, true);
  // Three prompts in a row, each followed by a while of ordinary use.
  for (let round = 1; round <= 3; round += 1) {
    await app.holdKeyring();
    await startCall(app, `listing ${round}`, 'list_api_keys', {});
    await until(async () => (await app.events()).filter((e) => e === 'keyring-held').length === round,
      'the keyring holding the call');
    await sleep(PROMPT_MS);
    assert.equal(await answerOf(app, `listing ${round}`), null, 'answered while the keyring held it');
    await app.releaseKeyring();
    assert.deepEqual(await until(() => answerOf(app, `listing ${round}`), 'the late answer'),
      listing, `round ${round}`);

    // Ordinary use afterwards: a call, a drag, and calls with pauses longer than the
    // engine's while between them.
    assert.deepEqual(await app.invoke('generate_prompt_from_text', { input: `_N:late${round}` }),
      { ok: true, value: `late${round} (NOUN)\n` }, `round ${round}`);
    await dragNounWithPointer(app, display);
    for (let call = 0; call < 2; call += 1) {
      await sleep(12_000);
      assert.deepEqual(await app.invoke('list_api_keys', {}), listing, `round ${round}, call ${call}`);
      assert.ok(isRunning(pid), `the window died in round ${round}`);
    }
  }
}, { display, timeout: 240_000 });
