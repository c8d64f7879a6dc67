// Sharing work by QR code as a user does: generate the code in the dialog, save it through
// the save dialog, and import the file in another copy of the application with a fresh
// profile in another language; pictures of both tabs in both appearances and sizes.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';

import { appTest, repoRoot, saveFailureArtifacts, startApp, until } from './lib/app.mjs';
import { buildChain, openEditor, reload } from './page_helpers.mjs';
import { editorSettled, fieldTexts, folder, pressButton, waitForTitle } from './project_helpers.mjs';
import { importFile, openQrDialog, pressInDialog, showTab, payloadPng, previewInfo, qrMessage, qrState, resizeWindow } from './qr_helpers.mjs';

const screenshotDir = path.join(repoRoot, 'test-artifacts', 'qr');

appTest('a QR code saved in Japanese brings the work back in an English profile', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  await buildChain(app, [['tovali_noun', '報告書 "v2"'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]]);
  await editorSettled(app);

  // The project saved as "My Project": its name travels and names the proposed file.
  await app.queueDialogs([path.join(dir, 'My Project')]);
  await pressButton(app, 'btnSave');
  await waitForTitle(app, 'My Project - Tovali');

  await openQrDialog(app);
  await pressInDialog(app, 'btnGenerateQr');
  const shown = await until(async () => {
    const state = await qrState(app);
    return state.imageShown ? state : null;
  }, 'the QR code');
  assert.equal(await qrMessage(app), 'QRコードを生成しました');
  assert.match(shown.dataSize, /^データサイズ: \d+ バイト$/);
  assert.equal(shown.saveDisabled, false);
  // The picture is the smallest symbol's: (200 + 32 * version) pixels a side.
  assert.equal((shown.naturalWidth - 200) % 32, 0);

  const target = path.join(dir, 'shared');
  await app.queueDialogs([target]);
  await pressInDialog(app, 'btnSaveQr');
  await until(async () => (await qrMessage(app)) === 'QRコードを保存しました', 'the saved message');
  assert.deepEqual((await app.dialogs()).at(-1), {
    kind: 'save', title: 'Save QR Code', defaultName: 'My_Project.png',
    filters: [{ name: 'PNG Images', extensions: ['png'] }], answer: target,
  });
  // The file holds exactly the PNG on show.
  const saved = await fsp.readFile(`${target}.png`);
  const dataUrl = await app.execute('return qrShareManager.currentQrImage;');
  assert.deepEqual(saved, Buffer.from(dataUrl.slice('data:image/png;base64,'.length), 'base64'));
  const blocks = await fieldTexts(app);

  // Another copy, fresh profile, English interface.
  const other = await startApp();
  try {
    await openEditor(other);
    await other.execute(`localStorage.setItem('tovali-lang', 'en');`);
    await reload(other);
    await buildChain(other, [['tovali_noun', 'unsaved draft']]);
    await waitForTitle(other, 'Untitled * - Tovali');

    await openQrDialog(other);
    await showTab(other, 'import');
    await other.queueDialogs([`${target}.png`, 'ok']);
    await pressInDialog(other, 'btnImportQr');
    const preview = await until(() => other.execute(`
      const box = document.getElementById('qrImportPreview');
      return box.style.display === 'block' ? box.innerText : null;`), 'the import preview');
    assert.match(preview, /Project Name: My Project/);
    assert.match(preview, /Language: ja/);

    // Applying over unsaved work asks first, like Open; the carried language comes back.
    await pressInDialog(other, 'btnApplyImport');
    await until(() => other.execute('return getLocale() === "ja";'), 'the Japanese interface');
    await until(async () => JSON.stringify(await fieldTexts(other)) === JSON.stringify(blocks), 'the blocks');
    const dialogs = await other.dialogs();
    assert.deepEqual(dialogs.at(-2).title, 'Open QR Code Image');
    assert.equal(dialogs.at(-1).kind, 'confirm');
    assert.equal(dialogs.at(-1).answer, 'ok');
    assert.equal(await other.execute(`return document.getElementById('qrShareModal').classList.contains('modal-visible');`), false);
    assert.equal(await other.execute('return document.documentElement.lang;'), 'ja');
    // The imported work belongs to the open project, unsaved.
    await waitForTitle(other, 'Untitled * - Tovali');
    await until(async () => (await other.execute(`return document.getElementById('promptPreview').textContent;`)).includes('報告書'), 'the prompt');
  } catch (error) {
    await saveFailureArtifacts('qr-import-in-another-profile', other);
    throw error;
  } finally {
    await other.quit();
  }
}, { timeout: 120_000 });

// Pictures for a person to look at: both tabs, light and dark, large and small windows. The
// dialog fits the smallest window, its body scrolling.
appTest('pictures of both tabs in both appearances and sizes', async (app) => {
  await openEditor(app);
  const dir = await folder(app);

  // Nothing to share yet: the dialog says so and calls nothing.
  await openQrDialog(app);
  await pressInDialog(app, 'btnGenerateQr');
  await until(async () => (await qrMessage(app)) === 'プロンプトがありません。先にプロンプトを作成してください。', 'the empty-work message');
  assert.equal((await app.events()).includes('call generate_qr_code'), false);
  assert.equal((await qrState(app)).saveDisabled, true);
  await pressInDialog(app, 'btnCloseQrModal');

  await buildChain(app, [['tovali_noun', '報告書'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null],
    ['tovali_punct_kuten', null]], -120, -60);
  await editorSettled(app);
  await openQrDialog(app);
  await pressInDialog(app, 'btnGenerateQr');
  await until(async () => (await qrState(app)).imageShown, 'the QR code');
  const file = path.join(dir, 'work.png');
  await app.queueDialogs([file]);
  await pressInDialog(app, 'btnSaveQr');
  await until(async () => (await qrMessage(app)) === 'QRコードを保存しました', 'the saved message');

  const fits = () => app.execute(`
    const box = document.querySelector('#qrShareModal .modal-content').getBoundingClientRect();
    return box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;`);
  const tabsPlace = () => app.execute(`
    const box = document.querySelector('#qrShareModal .qr-tabs').getBoundingClientRect();
    return [box.left, box.top];`);
  for (const [width, height] of [[1920, 1000], [800, 600]]) {
    await resizeWindow(app, width, height);
    for (const mode of ['light', 'dark']) {
      await app.execute(`if ((document.documentElement.getAttribute('data-theme') === 'dark') !== (arguments[0] === 'dark')) toggleTheme();`, mode);
      await showTab(app, 'generate');
      // Colours change over 0.3 s after the mode is set.
      await new Promise((resolve) => setTimeout(resolve, 600));
      assert.equal(await fits(), true, `the dialog fits ${width} x ${height}`);
      await app.screenshot(path.join(screenshotDir, `qr-generate-${mode}-${width}x${height}.png`));

      // The tabs stay where they are while the content below them changes.
      const tabs = await tabsPlace();
      await showTab(app, 'import');
      await importFile(app, file);
      await until(async () => (await previewInfo(app)).apply, 'the import preview');
      assert.equal(await fits(), true);
      assert.deepEqual(await tabsPlace(), tabs, 'the tabs did not move');
      await app.screenshot(path.join(screenshotDir, `qr-import-${mode}-${width}x${height}.png`));
    }
  }
  // An old payload's text in the preview, in the small window.
  await importFile(app, payloadPng(path.join(dir, 'legacy.png'),
    { v: 1, name: 'Old work', dsl: '_N:User が _V:作成 '.repeat(12), locale: 'ja' }));
  await app.screenshot(path.join(screenshotDir, 'qr-import-legacy-dark-800x600.png'));
}, { timeout: 120_000 });
