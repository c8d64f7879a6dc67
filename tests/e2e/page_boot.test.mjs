// The page as a user first sees it: texts in the stored language, the toolbar, the empty
// preview, both appearances; and the language surviving a restart.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { appTest, makeProfile, room, saveFailureArtifacts, startApp, until } from './lib/app.mjs';
import { buildChain, click, centreOf, openEditor, previewState, reload, screenshotDir } from './page_helpers.mjs';

const TOOLBAR = ['btnUndo', 'btnRedo', 'btnNew', 'btnOpen', 'btnSave', 'btnSaveAs', 'btnExport',
  'btnBlockFavorites', 'btnQrShare', 'btnLanShare', 'btnWizard', 'btnTheme', 'btnColorTheme',
  'btnSettings', 'btnLang'];

// What each language shows at start; the texts are the system's own, byte for byte.
const LANGUAGES = [
  {
    lang: 'ja', button: 'JA', buttonTitle: 'Switch to English', previewTitle: '生成されたプロンプト',
    placeholder: '生成されたプロンプトがここに表示されます。', workspaceTitle: 'ワークスペース',
    save: '保存', saveTitle: 'プロジェクトを保存 (Ctrl+S)', counter: 'ブロック',
    themeTitle: 'ダークモードへ切替',
    categories: ['名詞', '助詞', '動詞', '句読点', 'その他', 'マイテンプレート'],
    deleteBlock: 'ブロックを削除',
  },
  {
    lang: 'en', button: 'EN', buttonTitle: 'Passer en français', previewTitle: 'Generated Prompt',
    placeholder: 'Generated prompt will appear here.', workspaceTitle: 'Workspace',
    save: 'Save', saveTitle: 'Save Project (Ctrl+S)', counter: 'blocks',
    themeTitle: 'Switch to Dark Mode',
    categories: ['Noun', 'Connector', 'Article', 'Action', 'Punctuation', 'Other', 'My Templates'],
    deleteBlock: 'Delete Block',
  },
  {
    lang: 'fr', button: 'FR', buttonTitle: '日本語に切り替え', previewTitle: 'Prompt généré',
    placeholder: 'Le prompt généré apparaîtra ici.', workspaceTitle: 'Espace de travail',
    save: 'Enregistrer', saveTitle: 'Enregistrer le projet (Ctrl+S)', counter: 'blocs',
    themeTitle: 'Passer au mode sombre',
    categories: ['Nom', 'Connecteur', 'Article', 'Action', 'Ponctuation', 'Autre', 'Mes modèles'],
    deleteBlock: 'Supprimer le bloc',
  },
];

function pageTexts(app) {
  return app.execute(`
    const text = (selector) => document.querySelector(selector).textContent.trim();
    const lang = document.getElementById('btnLang');
    return {
      htmlLang: document.documentElement.lang,
      button: lang.querySelector('.toolbar-label').textContent,
      buttonTitle: lang.title,
      previewTitle: text('.preview-pane > h2'),
      workspaceTitle: text('.workspace > h2'),
      save: document.querySelector('#btnSave .toolbar-label').textContent,
      saveTitle: document.getElementById('btnSave').title,
      counter: text('#blockCounter'),
      footer: text('.app-footer > span'),
      themeTitle: document.getElementById('btnTheme').title,
      title: document.title,
      categories: [...document.querySelectorAll('.blocklyToolboxCategoryLabel')].map((e) => e.textContent),
      toolbar: [...document.querySelectorAll('.app-header .toolbar-btn')]
        .map((b) => ({ id: b.id, disabled: b.disabled })),
    };`);
}

// Blockly's own menu, opened on a lone block with the secondary button.
async function blockMenuTexts(app) {
  const [id] = await buildChain(app, [['tovali_noun', 'menu']], 40, 40);
  const point = await app.execute(
    `const r = workspace.getBlockById(arguments[0]).getSvgRoot().getBoundingClientRect();
     return { x: Math.round(r.x + 10), y: Math.round(r.y + 10) };`, id);
  await app.request('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', ...point }, { type: 'pointerDown', button: 2 },
        { type: 'pointerUp', button: 2 }],
    }],
  });
  const texts = await app.execute(
    `return [...document.querySelectorAll('.blocklyContextMenu .blocklyMenuItemContent')]
       .map((e) => e.textContent);`);
  await app.execute(`Blockly.hideChaff(); workspace.getBlockById(arguments[0]).dispose();`, id);
  return texts;
}

appTest('boots in each language with its texts, the toolbar and the empty preview', async (app) => {
  for (const expected of LANGUAGES) {
    await app.execute(`localStorage.setItem('tovali-lang', arguments[0]);`, expected.lang);
    await reload(app);
    const texts = await pageTexts(app);
    assert.deepEqual(
      {
        htmlLang: texts.htmlLang, button: texts.button, buttonTitle: texts.buttonTitle,
        previewTitle: texts.previewTitle, workspaceTitle: texts.workspaceTitle, save: texts.save,
        saveTitle: texts.saveTitle, themeTitle: texts.themeTitle, categories: texts.categories,
      },
      {
        htmlLang: expected.lang, button: expected.button, buttonTitle: expected.buttonTitle,
        previewTitle: expected.previewTitle, workspaceTitle: expected.workspaceTitle,
        save: expected.save, saveTitle: expected.saveTitle, themeTitle: expected.themeTitle,
        categories: expected.categories,
      },
      expected.lang,
    );
    assert.equal(texts.counter.replace(/\s+/g, ' '), `${expected.counter} 0 / 100`);
    assert.equal(texts.footer, 'Tovali Xel v2.1.0 - Wizard');
    assert.equal(texts.title, 'Untitled - Tovali');
    // Every button is there in order; only Undo and Redo wait for something to undo.
    assert.deepEqual(texts.toolbar, TOOLBAR.map((id) => ({ id, disabled: id === 'btnUndo' || id === 'btnRedo' })));
    assert.deepEqual(await previewState(app),
      { text: expected.placeholder, placeholder: true, error: false, elements: 1 });
    // Blockly's own texts follow the language too.
    const menu = await blockMenuTexts(app);
    assert.ok(menu.includes(expected.deleteBlock), `${expected.lang}: ${menu.join(', ')}`);
  }
}, { timeout: 120_000 });

appTest('a stored language that has no texts reads Japanese and toggles back to Japanese', async (app) => {
  await app.execute(`localStorage.setItem('tovali-lang', 'de');`);
  await reload(app);
  const texts = await pageTexts(app);
  assert.equal(texts.htmlLang, 'de');
  assert.equal(texts.previewTitle, '生成されたプロンプト');
  // The English lists without the Japanese particles, and no Article category.
  assert.deepEqual(texts.categories, ['名詞', '助詞', '動詞', '句読点', 'その他', 'マイテンプレート']);
  await click(app, await centreOf(app, '#btnLang'));
  assert.equal(await app.execute('return getLocale();'), 'ja');
});

test('the chosen language and appearance survive a restart', { timeout: room(90_000) }, async () => {
  const profile = await makeProfile();
  let app = await startApp({ profile });
  try {
    await openEditor(app);
    await click(app, await centreOf(app, '#btnLang'));
    await click(app, await centreOf(app, '#btnTheme'));
  } finally {
    await app.quit();
  }
  app = await startApp({ profile });
  try {
    await openEditor(app);
    // The page's colours change over 0.3 s once the stored appearance applies.
    const dark = 'rgb(26, 26, 46)';
    await until(() => app.execute('return getComputedStyle(document.body).backgroundColor === arguments[0];', dark),
      'the dark background');
    const state = await app.execute(`return {
      lang: document.documentElement.lang,
      theme: document.documentElement.getAttribute('data-theme'),
      label: document.querySelector('#btnLang .toolbar-label').textContent,
      themeTitle: document.getElementById('btnTheme').title,
      background: getComputedStyle(document.body).backgroundColor,
    };`);
    assert.deepEqual(state, {
      lang: 'en', theme: 'dark', label: 'EN', themeTitle: 'Switch to Light Mode',
      background: dark,
    });
  } catch (error) {
    await saveFailureArtifacts('language-and-appearance-survive-restart', app);
    throw error;
  } finally {
    await app.quit();
  }
});

// Pictures of the page for a person to look at: each language, light and dark, with a chain
// in the editor and a toolbox category open.
appTest('screenshots of the page in both appearances and every language', async (app) => {
  const chains = {
    ja: [['tovali_noun', '報告書'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null],
      ['tovali_punct_kuten', null]],
    en: [['tovali_article_please', null], ['tovali_verb_summarize', null], ['tovali_article_the', null],
      ['tovali_noun', 'report'], ['tovali_punct_period', null]],
    fr: [['tovali_article_please', null], ['tovali_verb_summarize', null], ['tovali_article_the', null],
      ['tovali_noun', 'rapport'], ['tovali_punct_period', null]],
  };
  for (const mode of ['light', 'dark']) {
    for (const lang of ['ja', 'en', 'fr']) {
      await app.execute(`localStorage.setItem('tovali-lang', arguments[0]);
        localStorage.setItem('tovali-theme', arguments[1]);`, lang, mode);
      await reload(app);
      await buildChain(app, chains[lang], -120, -60);
      await buildChain(app, [['tovali_other', lang === 'ja' ? '丁寧に' : 'briefly']], -120, 120);
      await app.execute(`return new Promise((resolve) => {
        const check = () => document.querySelector('#promptPreview .placeholder') ? setTimeout(check, 50) : resolve();
        check(); });`);
      // Opened through the toolbox itself: pointer actions right after six reloads have
      // proved unreliable in the driver, and the picture is what this test is for.
      await app.execute('workspace.getToolbox().selectItemByPosition(3);');
      await until(() => app.execute('return workspace.getFlyout().isVisible();'));
      // Colours change over 0.3 s after the mode is set.
      await new Promise((resolve) => setTimeout(resolve, 600));
      await app.screenshot(path.join(screenshotDir, `page-${lang}-${mode}.png`));
    }
  }
}, { timeout: 180_000 });

appTest('texts follow the language, with their placeholders filled', async (app) => {
  await openEditor(app);
  const lookups = () => app.execute(`return [
    t('scan.found', { count: 3 }), t('xel.compare.totalTime', { ms: 1250, unused: 'x' }),
    t('colorTheme.resetConfirm'), t('no.such.key'), t('blockly.particle.ga.output')];`);
  assert.deepEqual(await lookups(), ['3件のプロジェクトが見つかりました', '合計: 1250ms',
    '{mode}の色をデフォルトに戻しますか？', 'no.such.key', 'が ']);

  // A language without texts changes nothing: no store, no event, no relabelling.
  await app.execute(`window.changes = []; window.addEventListener('localechange', (e) => changes.push(e.detail.locale));
    setLocale('de');`);
  assert.deepEqual(await app.execute(`return [getLocale(), localStorage.getItem('tovali-lang'), changes,
    document.querySelector('.preview-pane > h2').textContent];`), ['ja', null, [], '生成されたプロンプト']);

  // Three toggles pass English and French and come back, one event each.
  await app.execute('toggleLocale(); toggleLocale();');
  assert.deepEqual(await lookups(), ['3 projets trouvés', 'Total : 1250ms',
    'Réinitialiser les couleurs de {mode} par défaut ?', 'no.such.key', '']);
  await app.execute('toggleLocale();');
  assert.deepEqual(await app.execute('return changes;'), ['en', 'fr', 'ja']);
  // The preview's placeholder is relabelled with the page.
  assert.equal((await previewState(app)).text, '生成されたプロンプトがここに表示されます。');
});

// The editor's sounds come once the page has booted: the workspace then has its audio context
// and the three sounds, and so has the new editor that a change of language builds.
appTest("the editor's sounds are loaded after the boot, and again for the editor of a new language", async (app) => {
  await openEditor(app);
  const sounds = () => app.execute(`const audio = workspace.getAudioManager();
    return audio.context instanceof AudioContext ? [...audio.sounds.keys()].sort() : [];`);
  for (const lang of ['ja', 'en']) {
    if (lang !== 'ja') await app.execute('setLocale(arguments[0]);', lang);
    await until(async () => (await sounds()).length === 3, `the sounds (${lang})`);
    assert.deepEqual(await sounds(), ['click', 'delete', 'disconnect'], lang);
  }
});
