// Importing QR codes: what an image carries is shown as text; older payloads cannot be
// applied; a payload the editor refuses, or a user who keeps unsaved work, changes nothing.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import { ESCAPE, buildChain, click, openEditor, press } from './page_helpers.mjs';
import { editorSettled, fieldTexts, folder, title, waitForTitle } from './project_helpers.mjs';
import { importFile, openQrDialog, pressInDialog, showTab, payloadPng, previewInfo, qrMessage } from './qr_helpers.mjs';

const ONE_NOUN = JSON.stringify({
  blocks: { languageVersion: 0, blocks: [{ type: 'tovali_noun', x: 20, y: 20, fields: { TEXT: 'imported' } }] },
});
const dialogOpen = (app) => app.execute(`return document.getElementById('qrShareModal').classList.contains('modal-visible');`);

// Presses Apply and answers what came of it as soon as anything did: the messages the dialog
// showed, the questions asked, and whether the dialog closed. A refusal is seen at once, and
// so is an import that went ahead instead.
async function applyOutcome(app) {
  await app.execute(`
    const manager = qrShareManager;
    if (!manager.shownMessages) {
      const show = manager.showQrMessage;
      manager.shownMessages = [];
      manager.showQrMessage = function (message, kind) {
        manager.shownMessages.push(String(message));
        return show.call(this, message, kind);
      };
    }
    manager.shownMessages.length = 0;`);
  const asked = (await app.dialogs()).length;
  await pressInDialog(app, 'btnApplyImport');
  return until(async () => {
    const outcome = {
      messages: await app.execute('return qrShareManager.shownMessages.slice();'),
      questions: (await app.dialogs()).slice(asked).map((d) => d.message),
      closed: !(await dialogOpen(app)),
    };
    return (outcome.messages.length > 0 || outcome.questions.length > 0 || outcome.closed) && outcome;
  }, 'what came of Apply');
}

appTest('an import shows its payload as text; legacy payloads cannot be applied', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  await openQrDialog(app);
  await showTab(app, 'import');

  // Markup in the name and an unsupported language code are shown as they are.
  const marked = payloadPng(path.join(dir, 'marked.png'),
    { v: 2, name: '<b>Bold</b> & <img src=x>', ws: ONE_NOUN, locale: 'xx' });
  await importFile(app, marked);
  assert.deepEqual(await previewInfo(app), {
    shown: true, fields: ['プロジェクト名: <b>Bold</b> & <img src=x>', '言語: xx'],
    dsl: null, legacy: null, apply: true, markup: 0,
  });

  // A failed import reports the back end's text and leaves the earlier preview.
  const notImage = path.join(dir, 'notes.png');
  await fsp.writeFile(notImage, 'This is a text file, not a picture.');
  await importFile(app, notImage);
  assert.equal(await qrMessage(app), 'Failed to open image: Not a PNG file');
  assert.equal((await previewInfo(app)).apply, true);

  // A kilobyte of finder marks, which once kept the search busy for minutes, ends within the
  // time budget; that failure is told in the page's language.
  const marks = path.join(dir, 'marks.png');
  await fsp.copyFile(new URL('../../fuzz/corpus/qr_image/finder_marks', import.meta.url), marks);
  await importFile(app, marks);
  assert.equal(await qrMessage(app), '時間内に画像を読み取れませんでした');
  assert.equal((await previewInfo(app)).apply, true);

  // Its Apply still applies the earlier payload; the unknown language changes nothing.
  await pressInDialog(app, 'btnApplyImport');
  await until(async () => !(await dialogOpen(app)), 'the dialog to close');
  assert.deepEqual(await fieldTexts(app), ['imported']);
  assert.equal(await app.execute('return getLocale();'), 'ja');

  // A legacy payload: its Zerv text as text, the legacy line, no Apply.
  await openQrDialog(app);
  await showTab(app, 'import');
  const legacy = payloadPng(path.join(dir, 'legacy.png'),
    { v: 1, name: 'Old <i>work</i>', dsl: '_N:User が _V:作成\n<script>x</script>', locale: 'en' });
  await importFile(app, legacy);
  assert.deepEqual(await previewInfo(app), {
    shown: true,
    fields: ['プロジェクト名: Old <i>work</i>', '言語: en', 'DSL: _N:User が _V:作成\n<script>x</script>'],
    dsl: '_N:User が _V:作成\n<script>x</script>',
    legacy: '旧形式のQRコードです。v2.0.0以降で生成したQRコードをご利用ください。',
    apply: false, markup: 0,
  });
  // A payload of version 2 without blocks is of the older form too; its missing text is not shown.
  await importFile(app, payloadPng(path.join(dir, 'empty-ws.png'), { v: 2, name: 'n', ws: '', locale: 'ja' }));
  const empty = await previewInfo(app);
  assert.equal(empty.apply, false);
  assert.equal(empty.dsl, null);

  // Cancelling the open dialog shows nothing and changes nothing.
  const shownBefore = await previewInfo(app);
  await app.queueDialogs([null]);
  await pressInDialog(app, 'btnImportQr');
  await until(async () => (await app.dialogs()).at(-1).answer === null, 'the cancelled dialog');
  assert.deepEqual(await previewInfo(app), shownBefore);

  // Escape closes the dialog; so does a click on the backdrop, but not one inside the box.
  await press(app, ESCAPE);
  await until(async () => !(await dialogOpen(app)), 'Escape to close the dialog');
  await openQrDialog(app);
  await click(app, { x: 5, y: 5 });
  await until(async () => !(await dialogOpen(app)), 'the backdrop click to close the dialog');
  await openQrDialog(app);
  await showTab(app, 'generate');
  assert.equal(await dialogOpen(app), true);
});

appTest('a payload the editor refuses, or keeping unsaved work, changes nothing', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  await buildChain(app, [['tovali_noun', 'mine'], ['tovali_verb_summarize', null]]);
  await waitForTitle(app, 'Untitled * - Tovali');
  await editorSettled(app);
  const undoDepth = () => app.execute('return workspace.getUndoStack().length;');
  const before = { blocks: await fieldTexts(app), undo: await undoDepth() };
  const unchanged = async () => {
    assert.deepEqual(await fieldTexts(app), before.blocks);
    assert.equal(await undoDepth(), before.undo);
    assert.equal(await title(app), 'Untitled * - Tovali');
    assert.equal(await app.execute('return getLocale();'), 'ja');
    assert.equal(await dialogOpen(app), true);
  };

  await openQrDialog(app);
  await showTab(app, 'import');
  const rows = [
    // [file, workspace state, the message's pattern]
    ['not-json.png', '{"blocks": {', /JSON/],
    ['unknown-block.png', JSON.stringify({ blocks: { languageVersion: 0, blocks: [{ type: 'no_such_block' }] } }), /no_such_block/],
    // Past the block limit: refused before the language or the blocks change.
    ['too-many.png', JSON.stringify({ blocks: { languageVersion: 0, blocks: Array.from({ length: 101 },
      (_, i) => ({ type: 'tovali_noun', x: 20, y: 40 * i, fields: { TEXT: 'trop' } })) } }), /上限（100）/],
  ];
  for (const [file, ws, message] of rows) {
    await importFile(app, payloadPng(path.join(dir, file), { v: 2, name: 'bad', ws, locale: 'fr' }));
    const outcome = await applyOutcome(app);
    assert.deepEqual(outcome.questions, [], `no question before the refusal of ${file}`);
    assert.equal(outcome.closed, false, `the dialog stays open after the refusal of ${file}`);
    assert.equal(outcome.messages.length, 1, `one message for ${file}`);
    assert.match(outcome.messages[0], message);
    await unchanged();
  }
  // No question was asked about the unsaved work for a payload that cannot be applied.
  assert.equal((await app.dialogs()).filter((d) => d.kind === 'confirm').length, 0);

  // A sound payload over unsaved work: the user keeps the work.
  await importFile(app, payloadPng(path.join(dir, 'good.png'), { v: 2, name: 'good', ws: ONE_NOUN, locale: 'fr' }));
  await app.queueDialogs(['cancel']);
  await pressInDialog(app, 'btnApplyImport');
  await until(async () => (await app.dialogs()).at(-1).kind === 'confirm', 'the question');
  assert.deepEqual((await app.dialogs()).at(-1), {
    kind: 'confirm', title: '未保存の変更', message: '未保存の変更があります。破棄しますか？',
    level: 'warning', answer: 'cancel',
  });
  await editorSettled(app);
  await unchanged();
});
