// Sending the prompt to one provider as a user does, against a fake provider: the answer
// shown as text and copied, one send at a time, and failures shown as text.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import { CONTROL, press } from './page_helpers.mjs';
import {
  chainWithPrompt, chooseOption, clickElement, fitsWindow, pictures, rawPrompt, saveKeys, startFakeProvider,
} from './ai_helpers.mjs';

const fake = await startFakeProvider();

const panel = (app) => app.execute(`
  const send = document.getElementById('btnSendToAi');
  const content = document.getElementById('aiResponseContent');
  return {
    sendDisabled: send.disabled,
    sendLabel: send.textContent.trim(),
    loading: document.getElementById('aiLoadingIndicator').style.display !== 'none',
    shown: document.getElementById('aiResponseArea').style.display !== 'none',
    label: document.getElementById('aiResponseProvider').textContent,
    content: content.textContent,
    elements: content.querySelectorAll('*').length,
    errorLine: content.querySelector('.error-text') ? content.querySelector('.error-text').textContent : null,
  };`);

// The preview pane scrolls at small sizes: the panel is brought into view, all of it.
async function showPanel() {
  await this.execute(`document.getElementById('btnCompareAi').scrollIntoView({ block: 'end' });`);
  assert.equal(await fitsWindow(this, '#btnCompareAi'), true);
  assert.equal(await fitsWindow(this, '#btnSendToAi'), true);
}

appTest('the answer is shown as text, copied, and a second send waits for the first', async (app) => {
  fake.reset();
  await saveKeys(app, { openai: 'sk-e2e-openai-0001' });
  await chainWithPrompt(app);
  // A prompt but no provider: Send stays disabled; choosing the placeholder again disables it.
  assert.equal((await panel(app)).sendDisabled, true);
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('#aiProviderSelect option')]
    .map((o) => [o.value, o.textContent]);`),
  [['', 'プロバイダーを選択...'], ['openai', 'OpenAI'], ['anthropic', 'Anthropic'], ['google', 'Google AI']]);
  await chooseOption(app, '#aiProviderSelect', 'openai');
  assert.equal((await panel(app)).sendDisabled, false);
  await chooseOption(app, '#aiProviderSelect', '');
  assert.equal((await panel(app)).sendDisabled, true);
  await chooseOption(app, '#aiProviderSelect', 'openai');

  fake.replies.openai = { text: '<b>Summary</b> & "notes"\n  - line two', delay: 1500 };
  await clickElement(app, '#btnSendToAi');
  await until(async () => (await panel(app)).loading, 'the loading indicator');
  const sending = await panel(app);
  assert.equal(sending.sendDisabled, true);
  assert.equal(sending.sendLabel, '▶ 送信中...');
  assert.equal(sending.shown, false);
  // A preview update meanwhile does not enable Send, and a second click sends nothing.
  await app.execute('aiSendManager.updateSendButton(); document.getElementById("btnSendToAi").click();');
  assert.equal((await panel(app)).sendDisabled, true);

  await until(async () => (await panel(app)).shown, 'the answer');
  const answered = await panel(app);
  assert.equal(answered.label, 'OpenAI (gpt-4o-mini)');
  assert.equal(answered.content, '<b>Summary</b> & "notes"\n  - line two');
  assert.equal(answered.elements, 0, 'the answer is text, not markup');
  assert.equal(answered.sendDisabled, false);
  assert.equal(answered.sendLabel, '▶ 送信');
  assert.equal(answered.loading, false);

  // Exactly one request: the raw prompt of the blocks, with the key, for at most 4096 tokens.
  assert.equal(fake.requests.length, 1);
  const [request] = fake.requests;
  assert.equal(request.headers.authorization, 'Bearer sk-e2e-openai-0001');
  assert.deepEqual(JSON.parse(request.body), {
    model: 'gpt-4o-mini', messages: [{ role: 'user', content: await rawPrompt(app) }], max_tokens: 4096,
  });

  // Copy: the button confirms, and the text is on the clipboard (pasted into a field).
  await clickElement(app, '#btnCopyResponse');
  await until(() => app.execute(`return document.getElementById('btnCopyResponse').textContent === '✓';`), 'the check mark');
  await app.execute(`const field = document.createElement('textarea'); field.id = 'pasteHere';
    document.body.append(field); field.focus();`);
  await press(app, 'v', [CONTROL]);
  assert.equal(await app.execute(`return document.getElementById('pasteHere').value;`), answered.content);
  await until(() => app.execute(`return document.getElementById('btnCopyResponse').textContent === '📋';`),
    'the copy icon again');
  await app.execute(`document.getElementById('pasteHere').remove();`);

  await pictures(app, 'send-panel', showPanel);
}, { timeout: 120_000 });

appTest('failures are shown as text in the answer area', async (app) => {
  fake.reset();
  await saveKeys(app, { anthropic: 'sk-e2e-anthropic' });
  await chainWithPrompt(app);
  const rows = [
    // [provider, what the fake answers, the text the user reads]
    ['anthropic', { status: 401, body: '{"error":"<script>alert(1)</script> & bad key"}' },
      'API error (401 Unauthorized): {"error":"<script>alert(1)</script> & bad key"}'],
    ['anthropic', { status: 200, body: 'not json' },
      `Failed to parse response: error decoding response body for url (${process.env.TOVALI_TEST_AI_BASE_URL}/v1/messages)`],
    ['google', { text: 'never asked' }, 'No API key set for Google AI. Please configure it in Settings.'],
  ];
  for (const [provider, reply, expected] of rows) {
    fake.replies[provider] = reply;
    await chooseOption(app, '#aiProviderSelect', provider);
    await app.execute(`document.getElementById('aiResponseArea').style.display = 'none';`);
    await clickElement(app, '#btnSendToAi');
    await until(async () => (await panel(app)).shown && !(await panel(app)).loading, `the failure of ${provider}`);
    const shown = await panel(app);
    assert.equal(shown.label, 'エラー');
    assert.equal(shown.errorLine, expected);
    assert.equal(shown.elements, 1, 'one error line, no markup from the answer');
    assert.equal(await app.execute(`return !!document.querySelector('#aiResponseContent script');`), false);
  }
  // The key never reached the page's markup.
  assert.equal(await app.execute(`return document.documentElement.outerHTML.includes('sk-e2e');`), false);
  // The heading follows a change of language; the provider's own message stays as it came.
  for (const [lang, label] of [['fr', 'Erreur'], ['en', 'Error'], ['ja', 'エラー']]) {
    await app.execute('setLocale(arguments[0]);', lang);
    assert.deepEqual(await panel(app).then((p) => [p.label, p.errorLine]), [label, rows.at(-1)[2]], lang);
  }
  await pictures(app, 'send-panel-error', showPanel);
}, { timeout: 120_000 });
