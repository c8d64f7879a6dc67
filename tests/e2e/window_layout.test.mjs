// The page at the three sizes a user meets most, in every language and both appearances: the
// favourites palette, the prompt preview, the validation panel and the chain never overlap,
// every toolbox category is in view, no control's text is cut off and no text stays in the
// language before. Pictures of each case.
import assert from 'node:assert/strict';
import path from 'node:path';

import { appTest, until } from './lib/app.mjs';
import { buildChain, openEditor, screenshotDir, setWindowSize } from './page_helpers.mjs';

const CHAIN = [['tovali_noun', '四半期の報告書'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null],
  ['tovali_noun', 'three bullet points'], ['tovali_particle_de', null], ['tovali_verb_summarize', null]];

// Boxes on screen of what must stay in view, and their pairs that overlap.
const overlaps = (app) => app.execute(`
  const box = (el) => { const r = el && el.getBoundingClientRect();
    return r && r.width > 0 && r.height > 0 ? r : null; };
  const union = (rects) => rects.length === 0 ? null : {
    left: Math.min(...rects.map((r) => r.left)), top: Math.min(...rects.map((r) => r.top)),
    right: Math.max(...rects.map((r) => r.right)), bottom: Math.max(...rects.map((r) => r.bottom)) };
  // The chain as far as the canvas shows it.
  const canvas = document.getElementById('blocklyDiv').getBoundingClientRect();
  const shownPart = (r) => ({ left: Math.max(r.left, canvas.left), top: Math.max(r.top, canvas.top),
    right: Math.min(r.right, canvas.right), bottom: Math.min(r.bottom, canvas.bottom) });
  const chain = union(workspace.getTopBlocks(false).map((b) => shownPart(b.getSvgRoot().getBoundingClientRect())));
  const boxes = {
    palette: box(document.getElementById('floatingPalette')),
    preview: box(document.getElementById('promptPreview')),
    validation: box(document.getElementById('validationResult')),
    chain: chain && chain.right > chain.left && chain.bottom > chain.top ? chain : null,
  };
  const names = Object.keys(boxes).filter((name) => boxes[name]);
  const found = [];
  for (let i = 0; i < names.length; i++) {
    for (let j = i + 1; j < names.length; j++) {
      const a = boxes[names[i]];
      const b = boxes[names[j]];
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
        found.push(names[i] + '/' + names[j]);
      }
    }
  }
  return { shown: names, found };`);

// Controls whose text does not fit their box: wider than it (scrollWidth), or for a list the
// chosen entry's text wider than its content box.
const clippedTexts = (app) => app.execute(`
  const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const name = (el) => (el.id ? '#' + el.id : el.className || el.tagName) + ' "' + el.textContent.trim().slice(0, 30) + '"';
  const clipped = [];
  const kinds = 'button, label, select, h2, h3, .toolbar-label, .radio-label, .blocklyToolboxCategoryLabel, .palette-title';
  for (const el of document.querySelectorAll(kinds)) {
    // Labels kept for screen readers only are one pixel wide on purpose.
    if (!shown(el) || el.clientWidth <= 1) continue;
    if (el.tagName === 'SELECT') {
      const style = getComputedStyle(el);
      const context = document.createElement('canvas').getContext('2d');
      context.font = style.font;
      const option = el.options[el.selectedIndex];
      const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (option && context.measureText(option.text).width > room + 1) clipped.push(name(el));
    } else if (el.scrollWidth > el.clientWidth + 1) {
      clipped.push(name(el));
    }
  }
  return clipped;`);

// Toolbox categories not wholly inside the toolbox as shown.
const hiddenCategories = (app) => app.execute(`
  const toolbox = document.querySelector('#blocklyDiv .blocklyToolbox').getBoundingClientRect();
  const bottom = Math.min(toolbox.bottom, innerHeight);
  return [...document.querySelectorAll('#blocklyDiv .blocklyToolboxCategory')]
    .filter((c) => { const r = c.getBoundingClientRect(); return r.height === 0 || r.bottom > bottom + 1 || r.top < toolbox.top; })
    .map((c) => c.textContent.trim());`);

// Texts left in another language after a change of language: Japanese script in English or
// French, French letters in Japanese or English. What the user typed (the blocks, the prompt,
// the favourites' names) is not the page's own text; the language button names the next
// language in that language.
const strayTexts = (app, lang) => app.execute(`
  const foreign = { ja: /[àâçéèêëîïôûùüÿœ]/i, en: /[\u3040-\u30ff\u4e00-\u9fff]|[àâçéèêëîïôûùüÿœ]/i,
    fr: /[\u3040-\u30ff\u4e00-\u9fff]/ }[arguments[0]];
  const skip = '#blocklyDiv .blocklyBlockCanvas, #promptPreview, .palette-block, .blocklyFlyout, #btnLang, script, style';
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const found = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!foreign.test(node.textContent) || parent.closest(skip) || parent.getClientRects().length === 0) continue;
    found.push(node.textContent.trim().slice(0, 40));
  }
  for (const el of document.querySelectorAll('[title]')) {
    if (foreign.test(el.title) && el.getClientRects().length > 0 && !el.closest(skip)) found.push('title: ' + el.title);
  }
  return found;`, lang);

// The page in `lang` and `mode`, its new editor built and its colours settled.
async function switchTo(app, lang, mode) {
  await app.execute(`
    if (document.documentElement.getAttribute('data-theme') !== arguments[1]) toggleTheme();
    if (document.documentElement.lang !== arguments[0]) setLocale(arguments[0]);`, lang, mode);
  await until(() => app.execute(`
    const category = document.querySelector('#blocklyDiv .blocklyToolboxCategoryLabel');
    const probe = document.createElement('div');
    probe.style.cssText = 'position: fixed; visibility: hidden; transition: none; background-color: var(--bg-surface);';
    document.body.appendChild(probe);
    const wanted = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return document.documentElement.lang === arguments[0] && !!category && category.textContent === t('blockly.category.noun')
      && document.querySelectorAll('#blocklyDiv .blockly-host').length === 1
      && getComputedStyle(document.querySelector('.workspace')).backgroundColor === wanted;`, lang), `${lang} ${mode}`);
  // Two frames: the palette finds its place on the frame after the editor's changes.
  await app.execute('return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));');
}

for (const [width, height] of [[1920, 1000], [1280, 720], [800, 600]]) {
  appTest(`${width} × ${height}: palette, preview, validation panel and chain apart, every category and text whole, in every language and appearance`, async (app) => {
    await openEditor(app);
    await setWindowSize(app, width, height);
    await buildChain(app, CHAIN, 20, 20);
    // Two favourites give the palette its usual height.
    await app.execute(`for (const block of workspace.getTopBlocks(false)[0].getDescendants(false).slice(0, 2)) {
      blockFavoritesManager.addFavorite(block); }`);
    for (const mode of ['light', 'dark']) {
      for (const lang of ['ja', 'en', 'fr']) {
        const where = `${width}x${height} ${lang} ${mode}`;
        await switchTo(app, lang, mode);
        const seen = await overlaps(app);
        assert.ok(seen.shown.includes('palette') && seen.shown.includes('chain'), `${where}: ${seen.shown}`);
        assert.deepEqual(seen.found, [], where);
        assert.deepEqual(await clippedTexts(app), [], where);
        assert.deepEqual(await hiddenCategories(app), [], where);
        assert.deepEqual(await strayTexts(app, lang), [], where);
        await app.screenshot(path.join(screenshotDir, `layout-${width}x${height}-${lang}-${mode}.png`));
      }
    }
  }, { timeout: 180_000 });
}
