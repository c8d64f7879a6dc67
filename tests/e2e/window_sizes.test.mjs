// The window at every size from its minimum up: every toolbar button inside the window and
// clickable, the editor keeping the larger share, nothing scrolling sideways; pictures of
// each size in both appearances.
import assert from 'node:assert/strict';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import { buildChain, centreOf, click, openEditor, screenshotDir, setWindowSize } from './page_helpers.mjs';

// The minimum, two common laptop screens and the window's own default size.
const SIZES = [[800, 600], [1280, 720], [1366, 768], [1920, 1000]];
const TOOLBAR = ['btnUndo', 'btnRedo', 'btnNew', 'btnOpen', 'btnSave', 'btnSaveAs', 'btnExport',
  'btnBlockFavorites', 'btnQrShare', 'btnLanShare', 'btnWizard', 'btnTheme', 'btnColorTheme',
  'btnSettings', 'btnLang'];
// The editor never has less than this share of the window's width.
const WORKSPACE_SHARE = 0.5;
// Below this width the sidebar is drawn as its strip.
const NARROW_BELOW = 1280;

// What the user can see and reach at the present size. A button counts as clickable when it
// lies wholly inside the window and is what a click at its centre lands on.
function layout(app) {
  return app.execute(`
    const inside = (r) => r.width > 0 && r.left >= 0 && r.top >= 0
      && r.right <= innerWidth && r.bottom <= innerHeight;
    const unreachable = arguments[0].filter((id) => {
      const button = document.getElementById(id);
      const r = button.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !inside(r) || !hit || !button.contains(hit);
    });
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const canvas = box('#blocklyDiv');
    const svg = box('#blocklyDiv .blocklySvg');
    const sidebar = document.getElementById('projectSidebar');
    const root = document.documentElement;
    return {
      unreachable,
      share: box('.workspace').width / innerWidth,
      scrollsSideways: root.scrollWidth > root.clientWidth || document.body.scrollWidth > document.body.clientWidth,
      // The editor's drawing follows its area when the columns move.
      editorFits: Math.abs(svg.width - canvas.width) <= 1 && Math.abs(svg.height - canvas.height) <= 1,
      sidebarWidth: Math.round(sidebar.getBoundingClientRect().width),
      // The user's own choice, which a narrow window must not change.
      sidebarCollapsed: sidebar.classList.contains('collapsed'),
      previewWidth: Math.round(box('.preview-pane').width),
      subtitleShown: box('.header-title .subtitle').height > 0,
      labelsShown: [...document.querySelectorAll('.toolbar-label')].every((l) => l.getBoundingClientRect().width > 1),
      // One row: no button starts below the bottom of another.
      toolbarWraps: (() => {
        const rects = [...document.querySelectorAll('.app-header .toolbar-btn')].map((b) => b.getBoundingClientRect());
        return Math.max(...rects.map((r) => r.top)) >= Math.min(...rects.map((r) => r.bottom));
      })(),
    };`, TOOLBAR);
}

const pageState = (app) => app.execute(`return {
  lang: document.documentElement.lang, theme: document.documentElement.getAttribute('data-theme') };`);

// Checks the layout at the present size; `where` names the case in failures.
async function checkLayout(app, width, where) {
  const seen = await layout(app);
  assert.deepEqual(seen.unreachable, [], where);
  assert.ok(seen.share >= WORKSPACE_SHARE, `${where}: the editor has ${seen.share} of the width`);
  assert.equal(seen.scrollsSideways, false, where);
  assert.equal(seen.editorFits, true, where);
  assert.equal(seen.toolbarWraps, false, where);
  assert.equal(seen.sidebarCollapsed, false, where);
  assert.equal(seen.sidebarWidth, width < NARROW_BELOW ? 44 : 260, where);
  if (width === 1920) {
    // Today's look: the whole header, the columns at their full widths.
    assert.deepEqual([seen.subtitleShown, seen.labelsShown, seen.previewWidth], [true, true, 350], where);
  }
}

async function settle(app, ms) {
  await app.execute('return new Promise((resolve) => setTimeout(() => resolve(true), arguments[0]));', ms);
}

const CHAIN = [['tovali_noun', '報告書'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]];

appTest('at every size and in every language every toolbar button is reachable, the editor keeps the larger share and nothing scrolls sideways', async (app) => {
  await openEditor(app);
  await buildChain(app, CHAIN, 20, 20);
  for (const [width, height] of SIZES) {
    await setWindowSize(app, width, height);
    for (const lang of ['ja', 'en', 'fr']) {
      assert.equal((await pageState(app)).lang, lang);
      await checkLayout(app, width, `${width}x${height} ${lang}`);
      await app.screenshot(path.join(screenshotDir, `window-${width}x${height}-${lang}-light.png`));
      // A real click on the last button, the one a narrow window used to push out.
      await click(app, await centreOf(app, '#btnLang'));
      await until(async () => (await pageState(app)).lang !== lang, 'the next language');
      await settle(app, 300);
    }
  }
}, { timeout: 240_000 });

appTest('the dark appearance at every size, in Japanese and French', async (app) => {
  await openEditor(app);
  await buildChain(app, CHAIN, 20, 20);
  await click(app, await centreOf(app, '#btnTheme'));
  for (const [width, height] of SIZES) {
    await setWindowSize(app, width, height);
    for (const lang of ['ja', 'fr']) {
      await app.execute('setLocale(arguments[0]);', lang);
      // Colours change over 0.3 s; the editor is rebuilt in the new language.
      await settle(app, 600);
      assert.deepEqual(await pageState(app), { lang, theme: 'dark' });
      await checkLayout(app, width, `${width}x${height} ${lang} dark`);
      await app.screenshot(path.join(screenshotDir, `window-${width}x${height}-${lang}-dark.png`));
    }
  }
}, { timeout: 240_000 });
