// The page's alert, confirm and prompt, the confirm command and the close guard reach the
// native dialogs (answered from the test build's script).
import assert from 'node:assert/strict';

import { appTest, exited, until } from './lib/app.mjs';

const last = async (app) => (await app.dialogs()).at(-1);

appTest('confirm() answers from the native OK/Cancel box', async (app) => {
  const rows = [
    // [how the user answers, what confirm resolves to]
    ['ok', true],
    ['cancel', false],
    ['escape', false],
  ];
  for (const [answer, expected] of rows) {
    await app.queueDialogs([answer]);
    assert.equal(await app.execute('return confirm(arguments[0]);', `Discard? (${answer})`), expected);
    assert.deepEqual(await last(app), {
      kind: 'confirm',
      title: 'Tovali Xel',
      message: `Discard? (${answer})`,
      level: 'info',
      answer,
    });
  }
});

appTest('alert() shows a native message and the page does not wait for it', async (app) => {
  // "hold" leaves the box open, as a user who has not answered yet.
  await app.queueDialogs(['hold']);
  assert.equal(await app.execute("return alert('Saved.') === undefined;"), true);
  const shown = await until(async () => (await app.dialogs()).find((d) => d.kind === 'message'));
  assert.deepEqual(shown, {
    kind: 'message', title: 'Tovali Xel', message: 'Saved.', level: 'info', answer: 'hold',
  });
  // The bridge still serves the page while the box is open.
  assert.deepEqual(await app.invoke('greet', { name: 'A' }), {
    ok: true, value: 'Hello, A! Welcome to Tovali.',
  });
});

appTest("prompt() asks in the application's own dialog, titled with its name", async (app) => {
  const rows = [
    // [how the user answers, what prompt returns]
    [{ text: '  仕事  ' }, '  仕事  '],
    // OK keeps the offered text.
    ['ok', 'Work'],
    ['cancel', null],
    ['escape', null],
  ];
  for (const [answer, expected] of rows) {
    await app.queueDialogs([answer]);
    assert.equal(await app.execute("return prompt('Category name:', 'Work');"), expected);
    assert.deepEqual(await last(app), {
      kind: 'prompt', title: 'Tovali Xel', message: 'Category name:', initial: 'Work', answer,
    });
  }
});

appTest('show_confirm_dialog is a warning box with the given title', async (app) => {
  const rows = [
    // [title, user's answer, result]
    ['Unsaved changes', 'ok', true],
    ['Unsaved changes', 'cancel', false],
    // An empty title stays empty rather than becoming the product name.
    ['', 'escape', false],
  ];
  for (const [title, answer, value] of rows) {
    await app.queueDialogs([answer]);
    assert.deepEqual(await app.invoke('show_confirm_dialog', { title, message: 'Discard?' }), {
      ok: true, value,
    });
    assert.deepEqual(await last(app), {
      kind: 'confirm', title, message: 'Discard?', level: 'warning', answer,
    });
  }
});

const leaveGuard = `
  window.addEventListener('beforeunload', (event) => {
    event.preventDefault();
    event.returnValue = 'You have unsaved changes. Are you sure you want to leave?';
    return event.returnValue;
  });`;

appTest('closing the window asks the user when the page holds it', async (app) => {
  await app.execute(leaveGuard);
  const question = {
    kind: 'confirm',
    title: 'Tovali Xel',
    message: 'You have unsaved changes. Are you sure you want to leave?',
    level: 'warning',
  };
  // Cancel keeps the window and its page.
  await app.queueDialogs(['cancel']);
  await app.requestClose();
  await until(async () => (await app.dialogs()).length === 1, 'the question');
  assert.deepEqual(await app.dialogs(), [{ ...question, answer: 'cancel' }]);
  assert.deepEqual(await app.invoke('greet', { name: 'B' }), {
    ok: true, value: 'Hello, B! Welcome to Tovali.',
  });
  // The next close asks again, and OK closes.
  const pid = await app.pid();
  await app.queueDialogs(['ok']);
  await app.requestClose();
  await exited(pid);
  assert.deepEqual((await app.dialogs())[1], { ...question, answer: 'ok' });
});

appTest('closing the window without a guard closes at once, with no dialog', async (app) => {
  const pid = await app.pid();
  await app.requestClose();
  await exited(pid);
  assert.deepEqual(await app.dialogs(), []);
});
