// Text that is too long, as a user meets it: a text block stops taking characters at its
// limit and says so while typing or pasting, and a chain too long for the back end's
// per-edit commands (only a project made elsewhere holds one) is named in the preview.
import assert from 'node:assert/strict';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import { CONTROL, buildChain, openEditor, previewState, reload, screenshotDir } from './page_helpers.mjs';

const END = '\uE010';

const NOTICES = {
  ja: 'テキストブロックに入力できるのは 500 文字までです。超えた分は入力されません。',
  en: 'A text block holds at most 500 characters: what goes beyond is not taken.',
  fr: 'Un bloc de texte contient au plus 500 caractères : le surplus n\'est pas pris.',
};

// Opens the editor of the text field of block `id`, with the keyboard in it.
async function editField(app, id) {
  await app.execute('workspace.getBlockById(arguments[0]).getField("TEXT").showEditor();', id);
  await until(() => app.execute(`const input = document.querySelector('.blocklyWidgetDiv input');
    return !!input && document.activeElement === input;`));
}

// Types `text` key by key into whatever has the keyboard, as a user does. In runs of 50
// keys: one request of hundreds of keys outlasts the driver on a loaded machine, which
// then answers "unknown error".
async function type(app, text) {
  const keys = [...text];
  for (let at = 0; at < keys.length; at += 50) {
    const actions = [];
    for (const key of keys.slice(at, at + 50)) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
    await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }
}

// Ctrl and `key` together.
async function chord(app, key) {
  const actions = [{ type: 'keyDown', value: CONTROL }, { type: 'keyDown', value: key },
    { type: 'keyUp', value: key }, { type: 'keyUp', value: CONTROL }];
  await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

const fieldState = (app) => app.execute(`
  const input = document.querySelector('.blocklyWidgetDiv input');
  const notice = document.querySelector('.blocklyWidgetDiv .text-limit-notice');
  return { length: input ? input.value.length : -1, notice: notice ? notice.textContent : null };`);

async function closeEditor(app) {
  await app.execute('Blockly.WidgetDiv.hide(); Blockly.DropDownDiv.hideWithoutAnimation();');
}

appTest('a text block takes at most 500 characters and says so; a chain beyond the per-edit bound is named in the preview', async (app) => {
  await openEditor(app);
  const [id] = await buildChain(app, [['tovali_other', '']], 40, 40);

  // Typing: the 500th character is taken, the ones after it are not, and the user is told.
  await editField(app, id);
  await type(app, 'a'.repeat(499));
  assert.deepEqual(await fieldState(app), { length: 499, notice: null });
  await type(app, 'bcd');
  assert.deepEqual(await fieldState(app), { length: 500, notice: NOTICES.ja });
  await closeEditor(app);
  assert.equal(await app.execute('return workspace.getBlockById(arguments[0]).getFieldValue("TEXT");', id),
    'a'.repeat(499) + 'b');
  // The notice goes with the editor.
  assert.equal(await app.execute("return document.querySelectorAll('.text-limit-notice').length;"), 0);

  // Pasting over a selection: what fits is taken, the rest is cut, and the user is told.
  // The text goes to the clipboard as a user puts it there: selected, and Ctrl+C.
  await app.execute(`const area = document.createElement('textarea');
    area.id = 'source'; area.value = 'x'.repeat(800); document.body.append(area);
    area.focus(); area.select();`);
  await chord(app, 'c');
  await app.execute("document.getElementById('source').remove();");
  await editField(app, id);
  await app.execute("document.querySelector('.blocklyWidgetDiv input').select();");
  await chord(app, 'v');
  assert.deepEqual(await fieldState(app), { length: 500, notice: NOTICES.ja });
  assert.equal(await app.execute("return document.querySelector('.blocklyWidgetDiv input').value;"),
    'x'.repeat(500));
  await closeEditor(app);

  // A short edit says nothing.
  await editField(app, id);
  await app.execute(`const input = document.querySelector('.blocklyWidgetDiv input');
    input.select(); document.execCommand('insertText', false, 'short');`);
  assert.deepEqual(await fieldState(app), { length: 5, notice: null });
  await closeEditor(app);
  // A chain beyond the per-edit bound is named in the preview, and a long stored text is kept
  // whole.
  await app.execute('workspace.clear();');
  // A project made elsewhere: text fields far longer than the editor takes, set as a file's
  // contents would be.
  const long = 'word '.repeat(60_000); // 300 000 characters each
  const ids = await buildChain(app, [['tovali_other', long], ['tovali_other', long]], 40, 40);
  assert.equal(await app.execute(
    'return workspace.getBlockById(arguments[0]).getFieldValue("TEXT").length;', ids[0]), long.length);
  const state = await until(async () => {
    const s = await previewState(app);
    return s.text.includes('KB') && s;
  });
  assert.equal(state.text,
    'ブロックの文章が長すぎるため、プレビューと文法チェックを行えません（586 KB、上限 512 KB）。テキストブロックを短くしてください。');
  assert.equal(await app.execute("return document.getElementById('validationResult').textContent;"), '');
  await app.screenshot(path.join(screenshotDir, 'preview-too-long-ja.png'));

  // The back end refuses the same text on its own, for any caller.
  const refused = await app.invoke('validate_dsl_sequence', { input: long + long, locale: 'en' });
  assert.deepEqual(refused, {
    ok: false,
    error: 'invalid args `input` for command `validate_dsl_sequence`: the text is too long: '
      + '600000 bytes, at most 524288',
  });

  // Shortened, the chain is previewed again.
  await app.execute(`workspace.getBlockById(arguments[1]).dispose(true);
    workspace.getBlockById(arguments[0]).setFieldValue('word word', 'TEXT');`, ids[0], ids[1]);
  await until(async () => (await previewState(app)).text === 'word word\n');
}, { timeout: 120_000 });

appTest('the notice in each language, light and dark, in the smallest window', async (app) => {
  await openEditor(app);
  for (const [lang, mode, width, height] of [['ja', 'dark', 800, 600], ['fr', 'light', 800, 600],
    ['en', 'light', 1920, 1000], ['fr', 'dark', 1920, 1000]]) {
    await app.execute(`localStorage.setItem('tovali-lang', arguments[0]);
      localStorage.setItem('tovali-theme', arguments[1]);`, lang, mode);
    await app.request('POST', '/window/rect', { width, height });
    await reload(app);
    const [id] = await buildChain(app, [['tovali_noun', 'n'.repeat(500)]], -200, -100);
    // The editor opens with the text selected: the caret goes to its end first.
    await editField(app, id);
    await type(app, END);
    await type(app, 'z');
    assert.equal((await fieldState(app)).notice, NOTICES[lang]);
    // The notice lies inside the window once the window and the editor have their places.
    await until(() => app.execute(`const r = document.querySelector('.text-limit-notice')
      .getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;`),
    `the notice inside the window: ${lang} ${mode} ${width}`);
    await app.screenshot(path.join(screenshotDir, `text-limit-notice-${lang}-${mode}-${width}.png`));
    await closeEditor(app);
  }
}, { timeout: 120_000 });
