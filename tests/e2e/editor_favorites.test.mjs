// Favourite blocks: saved from a block's menu, placed again by dragging them from the
// floating palette onto the editor, kept with the palette's place across reloads.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, startDisplay, until } from './lib/app.mjs';
import {
  CONTROL, SHIFT, buildChain, centreOf, click, dragFromTo, grabPointOf, openEditor, pointer, press, reload,
  screenshotDir, setWindowSize,
} from './page_helpers.mjs';
import { editorSettled } from './project_helpers.mjs';
import { xdotool } from './x_helpers.mjs';

// The palette is clicked with the real pointer: a display of this file's own, where no
// other test's window lies over this one.
const screen = await startDisplay();
after(() => screen.stop());

const entries = (app) => app.execute(`
  return [...document.querySelectorAll('#floatingPalette .palette-block')].map((e) => [
    e.querySelector('.palette-block-icon').textContent, e.querySelector('.palette-block-name').textContent, e.title]);`);

const chains = (app) => app.execute(`
  return workspace.getTopBlocks(true).map((top) => {
    const rows = [];
    for (let b = top; b; b = b.getNextBlock()) rows.push(b.getField('TEXT') ? b.type + ':' + b.getFieldValue('TEXT') : b.type);
    return rows;
  });`);

const palette = (app) => app.execute(`
  const p = document.getElementById('floatingPalette');
  const r = p.getBoundingClientRect();
  return { shown: p.style.display !== 'none', minimized: p.classList.contains('minimized'),
    x: Math.round(r.left), y: Math.round(r.top), right: r.right, bottom: r.bottom,
    width: innerWidth, height: innerHeight };`);

async function addToFavorites(app, blockId) {
  const at = await grabPointOf(app, blockId);
  await pointer(app, [
    { type: 'pointerMove', x: Math.round(at.x), y: Math.round(at.y) },
    { type: 'pointerDown', button: 2 },
    { type: 'pointerUp', button: 2 },
  ]);
  const index = await until(() => app.execute(`
    const items = [...document.querySelectorAll('.blocklyContextMenu .blocklyMenuItem')];
    const i = items.findIndex((item) => item.textContent === arguments[0]);
    return i >= 0 ? i + 1 : 0;`, 'お気に入りに追加'), 'the block menu');
  // Blockly's menu does not take WebDriver's synthetic pointer on its items; the item's
  // own action runs as the menu would run it.
  await app.execute(`
    const block = workspace.getBlockById(arguments[0]);
    Blockly.ContextMenuRegistry.registry.getItem('add_to_favorites').callback({ block });
    Blockly.ContextMenu.hide();`, blockId);
}

appTest('a chain saved as a favourite is placed again from the palette, also after a reload', async (app) => {
  await openEditor(app);
  const ids = await buildChain(app, [['tovali_noun', 'a<b>&c'], ['tovali_noun', '報告書'],
    ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 40, 40);

  // From the second block: that block and everything below it.
  await addToFavorites(app, ids[1]);
  await until(async () => (await entries(app)).length === 1, 'the new palette entry');
  const add = (id) => app.execute(`Blockly.ContextMenuRegistry.registry.getItem('add_to_favorites')
    .callback({ block: workspace.getBlockById(arguments[0]) });`, id);
  await add(ids[1]); // the same blocks again: still one favourite
  await add(ids[0]);
  await until(async () => (await entries(app)).length === 2);
  assert.deepEqual(await entries(app), [['\u{1F4DD}', '報告書', '報告書'], ['\u{1F4DD}', 'a<b>&c', 'a<b>&c']]);
  assert.equal(await app.execute(`return document.querySelectorAll('#floatingPalette b').length;`), 0);

  await reload(app);
  assert.equal((await entries(app)).length, 2);
  await app.execute('workspace.clear();');

  // Released outside the editor: nothing is placed.
  const source = await centreOf(app, '#floatingPalette .palette-block-name', 0);
  await dragFromTo(app, source, await centreOf(app, '#promptPreview'));
  assert.deepEqual(await chains(app), []);

  // Released on the editor: a copy of the chain at the drop point.
  const canvas = await centreOf(app, '#blocklyDiv');
  await dragFromTo(app, source, canvas);
  await until(async () => (await chains(app)).length === 1, 'the placed favourite');
  assert.deepEqual(await chains(app), [['tovali_noun:報告書', 'tovali_particle_wo', 'tovali_verb_summarize']]);
  await until(async () => (await app.execute(`return document.getElementById('promptPreview').textContent;`))
    .includes('要約して'), 'the preview of the placed chain');
  assert.equal(await app.execute(`return document.querySelector('.palette-drag-preview');`), null);

  // Removing an entry.
  await app.execute(`document.querySelector('#floatingPalette .palette-block-remove').click();`);
  assert.deepEqual((await entries(app)).map((e) => e[1]), ['a<b>&c']);
});

appTest('the palette moves, minimises and toggles, and keeps its state; Ctrl+B does not act in a text field', async (app) => {
  await openEditor(app);
  const start = await palette(app);
  assert.equal(start.shown, true);
  // First shown on the editor's canvas, at its top right (clear of the page's controls).
  const canvas = await app.execute(`const r = document.getElementById('blocklyDiv').getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, middle: r.left + r.width / 2 };`);
  assert.ok(start.x > canvas.middle && start.right < canvas.right && start.y > canvas.top && start.y < canvas.top + 20,
    JSON.stringify({ start, canvas }));

  const header = await centreOf(app, '#floatingPalette .palette-title');
  await dragFromTo(app, header, { x: header.x - 600, y: header.y + 300 });
  const moved = await palette(app);
  assert.ok(Math.abs(moved.x - (start.x - 600)) <= 1 && Math.abs(moved.y - (start.y + 300)) <= 1, JSON.stringify(moved));
  // Dragged far past the corner it stays inside the window, in the corner, over the
  // toolbar and the sidebar where the user put it.
  await dragFromTo(app, await centreOf(app, '#floatingPalette .palette-title'), { x: 5, y: 5 });
  const cornered = await palette(app);
  assert.deepEqual([cornered.x, cornered.y], [0, 0], JSON.stringify(cornered));

  await click(app, await centreOf(app, '#floatingPalette .palette-btn-minimize'));
  await reload(app);
  const after = await palette(app);
  assert.deepEqual([after.shown, after.minimized, after.x, after.y], [true, true, cornered.x, cornered.y]);

  // A place saved in a larger window is brought back inside this one.
  await app.execute(`const s = JSON.parse(localStorage.getItem('tovali-xel-block-favorites'));
    s.paletteState.position = { x: 5000, y: 4000 };
    localStorage.setItem('tovali-xel-block-favorites', JSON.stringify(s));`);
  await reload(app);
  const inside = await palette(app);
  assert.ok(inside.right <= inside.width && inside.bottom <= inside.height && inside.x >= 0, JSON.stringify(inside));

  await press(app, 'b', [CONTROL]);
  assert.equal((await palette(app)).shown, false);
  await press(app, 'B', [CONTROL, SHIFT]);
  assert.equal((await palette(app)).shown, false);
  await click(app, await centreOf(app, '#projectSearch'));
  await press(app, 'b', [CONTROL]);
  assert.equal((await palette(app)).shown, false);
  await click(app, await centreOf(app, '#btnBlockFavorites'));
  assert.equal((await palette(app)).shown, true);
  await reload(app);
  assert.equal((await palette(app)).shown, true);
}, { timeout: 120_000 });

// The palette's box, and the blocks it lies over (as far as the canvas shows them).
const paletteOverBlocks = (app) => app.execute(`
  const p = document.getElementById('floatingPalette').getBoundingClientRect();
  const canvas = document.getElementById('blocklyDiv').getBoundingClientRect();
  const over = workspace.getTopBlocks(false).filter((b) => {
    const r = b.getSvgRoot().getBoundingClientRect();
    const left = Math.max(r.left, canvas.left);
    const right = Math.min(r.right, canvas.right);
    const top = Math.max(r.top, canvas.top);
    const bottom = Math.min(r.bottom, canvas.bottom);
    return left < right && top < bottom && p.left < right && left < p.right && p.top < bottom && top < p.bottom;
  }).map((b) => b.getFieldValue('TEXT') || b.type);
  return { at: [Math.round(p.left), Math.round(p.top)], inside: p.left >= 0 && p.top >= 0
    && p.right <= innerWidth && p.bottom <= innerHeight, over };`);

appTest('the palette never lies over blocks: placed chains, undo and redo, at every size; a new language or look leaves it in place', async (app) => {
  await openEditor(app);
  for (const [width, height] of [[800, 600], [1280, 720], [1920, 1080]]) {
    await setWindowSize(app, width, height);
    await app.execute(`workspace.clear(); document.querySelectorAll('#floatingPalette .palette-block-remove')
      .forEach((b) => b.click()); floatingPaletteInstance.show();`);
    await buildChain(app, [['tovali_noun', 'ユーザー'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 0, 0);
    await app.execute(`Blockly.ContextMenuRegistry.registry.getItem('add_to_favorites')
      .callback({ block: workspace.getTopBlocks(true)[0] });`);
    await until(() => app.execute(`return document.querySelectorAll('#floatingPalette .palette-block').length === 1;`),
      'the palette entry');
    const clear = async (step) => {
      await editorSettled(app);
      const state = await paletteOverBlocks(app);
      assert.deepEqual({ inside: state.inside, over: state.over }, { inside: true, over: [] },
        `${width} × ${height}, ${step}: ${JSON.stringify(state)}`);
      return state.at;
    };
    await clear('at the start');
    // Each click places another chain, until the canvas has no room left for the palette.
    for (let i = 1; i <= 4; i += 1) {
      await app.execute(`blockFavoritesManager.insertFavorite(blockFavoritesManager.getFavorites()[0].id);`);
      await clear(`chain ${i} placed`);
      await press(app, 'z', [CONTROL]);
      await clear(`chain ${i} undone`);
      await press(app, 'y', [CONTROL]);
      await clear(`chain ${i} redone`);
    }
    const at = await clear('before the language');
    await click(app, await centreOf(app, '#btnLang'));
    await until(() => app.execute('return getLocale() === "en";'), 'English');
    assert.deepEqual(await clear('after the language'), at, `${width} × ${height}: the palette stays`);
    await click(app, await centreOf(app, '#btnTheme'));
    assert.deepEqual(await clear('after the appearance'), at, `${width} × ${height}: the palette stays`);
    await click(app, await centreOf(app, '#btnTheme'));
    await app.execute(`i18n.setLocale('ja');`);
    await editorSettled(app);
  }
}, { timeout: 240_000 });

appTest('favourites and colours the full storage refuses: the user is told, and what was stored stays', async (app) => {
  await openEditor(app);
  const ids = await buildChain(app, [['tovali_noun', 'kept'], ['tovali_noun', 'refused']], 40, 40);
  const add = (id) => app.execute(`return !!Blockly.ContextMenuRegistry.registry.getItem('add_to_favorites')
    .callback({ block: workspace.getBlockById(arguments[0]) });`, id);
  await add(ids[1]);
  await until(async () => (await entries(app)).length === 1, 'the first favourite');
  const stored = () => app.execute(`return [localStorage.getItem('tovali-xel-block-favorites'),
    localStorage.getItem('tovali-xel-color-theme')];`);
  const before = await stored();

  // The storage is full from here on.
  await app.queueDialogs(['ok', 'ok', 'ok']);
  await app.execute(`window.realSetItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function () { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };`);
  // [what the user does, the first words of what they are told]
  const rows = [
    [() => add(ids[0]), 'お気に入りを保存できませんでした'],
    [() => app.execute(`document.querySelector('#floatingPalette .palette-block-remove').click();`), 'お気に入りを保存できませんでした'],
    [() => app.execute(`return colorThemeManager.importTheme('{"light": {"--bg-primary": "#000000"}, "dark": {}}');`),
      'カラーテーマを保存できませんでした'],
  ];
  for (const [i, [act, told]] of rows.entries()) {
    await act();
    const message = await until(async () => (await app.dialogs())[i], 'the message');
    assert.ok(message.message.startsWith(told + ': '), JSON.stringify(message));
  }
  await app.execute('Storage.prototype.setItem = window.realSetItem;');
  // Nothing stored changed, and the palette shows what is stored.
  assert.deepEqual(await stored(), before);
  assert.deepEqual((await entries(app)).map((e) => e[1]), ['refused']);
  assert.equal(await app.execute(`return getComputedStyle(document.documentElement).getPropertyValue('--bg-primary').trim();`) === '#000000', false);
});

// Where the palette's entry is, and whether a click there reaches it.
const entryReach = (app) => app.execute(`
  const entry = document.querySelector('#floatingPalette .palette-block');
  const r = entry.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return { reachable: r.width > 0 && r.top >= 0 && r.bottom <= innerHeight && !!hit && entry.contains(hit),
    x: r.left + r.width / 2, y: r.top + r.height / 2 };`);

// A click of the real pointer at the window point `at`.
async function clickOnScreen(app, at) {
  const origin = await app.execute('return { x: screenX, y: screenY + outerHeight - innerHeight };');
  xdotool(screen.display, 'mousemove', String(Math.round(origin.x + at.x)), String(Math.round(origin.y + at.y)));
  xdotool(screen.display, 'click', '1');
}

// Blocks close together, over more than the whole canvas: no room is left for the
// palette's list.
const FULL = Array.from({ length: 60 }, (_, i) => ({ type: 'tovali_noun', x: 120 * (i % 4),
  y: 45 * Math.floor(i / 4), fields: { TEXT: `n${i}` } }));

appTest('at 800 × 600 one click on the palette\'s bar opens its list, and a click on a favourite places it', async (app) => {
  await openEditor(app);
  await setWindowSize(app, 800, 600);
  await app.execute(`Blockly.serialization.workspaces.load({ blocks: { languageVersion: 0, blocks: arguments[0] } }, workspace);
    workspace.scrollCenter();
    Blockly.ContextMenuRegistry.registry.getItem('add_to_favorites').callback({ block: workspace.getTopBlocks(true)[0] });`,
  FULL);
  await editorSettled(app);
  // [what the user clicks on the palette's bar]
  for (const control of ['.palette-title', '.palette-btn-minimize']) {
    // Shown afresh, it waits as its bar, its list out of reach.
    await click(app, await centreOf(app, '#btnBlockFavorites'));
    await click(app, await centreOf(app, '#btnBlockFavorites'));
    await editorSettled(app);
    assert.equal((await entryReach(app)).reachable, false, control);

    await clickOnScreen(app, await centreOf(app, `#floatingPalette ${control}`));
    const entry = await until(async () => {
      const reach = await entryReach(app);
      return reach.reachable && reach;
    }, `the list opened by ${control}`);
    const opened = await palette(app);
    assert.ok(opened.x >= 0 && opened.y >= 0 && opened.right <= opened.width && opened.bottom <= opened.height,
      JSON.stringify(opened));

    const count = await app.execute('return workspace.getTopBlocks(false).length;');
    await clickOnScreen(app, entry);
    await until(() => app.execute('return workspace.getTopBlocks(false).length === arguments[0] + 1;', count),
      `the favourite placed (${control})`);
    await editorSettled(app);
    // The new block lies clear of the palette, which stays open where it was.
    const placed = await app.execute(`const p = document.getElementById('floatingPalette').getBoundingClientRect();
      const r = workspace.getTopBlocks(true).at(-1).getSvgRoot().getBoundingClientRect();
      return r.left < p.right && p.left < r.right && r.top < p.bottom && p.top < r.bottom;`);
    assert.equal(placed, false, control);
    assert.deepEqual(await palette(app), opened, control);
    assert.equal((await entryReach(app)).reachable, true, control);
  }
  // A new language or appearance leaves the open palette where it is.
  const open = await palette(app);
  await click(app, await centreOf(app, '#btnLang'));
  await until(() => app.execute('return getLocale() === "en";'), 'English');
  await editorSettled(app);
  assert.deepEqual(await palette(app), open);
  await click(app, await centreOf(app, '#btnTheme'));
  await editorSettled(app);
  assert.deepEqual(await palette(app), open);
}, { display: screen.display, timeout: 120_000 });

// A drag of the palette by its title with the real pointer, from the window point `from` by
// `by`; done once the palette has stored the place it was dropped at.
async function dragTitleOnScreen(app, by) {
  const from = await centreOf(app, '#floatingPalette .palette-title');
  const before = await app.execute('return JSON.stringify(blockFavoritesManager.getPaletteState().position);');
  const origin = await app.execute('return { x: screenX, y: screenY + outerHeight - innerHeight };');
  const at = (x, y) => [String(Math.round(origin.x + x)), String(Math.round(origin.y + y))];
  const moves = [];
  for (let i = 1; i <= 10; i += 1) {
    moves.push('mousemove', ...at(from.x + (by.x * i) / 10, from.y + (by.y * i) / 10));
  }
  xdotool(screen.display, 'mousemove', ...at(from.x, from.y), 'mousedown', '1', ...moves, 'mouseup', '1');
  await until(() => app.execute('return JSON.stringify(blockFavoritesManager.getPaletteState().position) !== arguments[0];',
    before), 'the dropped palette');
  // Anything that moves the palette afterwards comes with the editor's next frames.
  await editorSettled(app);
}

// Where the palette's top left goes when it is dragged from `start` by `by`: there, moved
// only as far as needed to lie wholly inside the window.
const droppedAt = (start, by) => ({
  x: Math.min(Math.max(start.x + by.x, 0), start.width - (start.right - start.x)),
  y: Math.min(Math.max(start.y + by.y, 0), start.height - (start.bottom - start.y)),
});

appTest('the palette stays where the real pointer drops it, at every window size, moved only to stay inside', async (app) => {
  await openEditor(app);
  await app.execute(`for (const block of workspace.getTopBlocks(false)) block.dispose();`);
  await buildChain(app, [['tovali_noun', 'ユーザー'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 0, 0);
  await app.execute(`Blockly.ContextMenuRegistry.registry.getItem('add_to_favorites')
    .callback({ block: workspace.getTopBlocks(true)[0] });`);
  // [the window, where the palette is dragged to: by how much from where it is]
  const rows = [
    ['800 × 600, down 140 px', [800, 600], async () => ({ x: 0, y: 140 })],
    ['800 × 600, onto the Generated Prompt pane', [800, 600], async (start) => app.execute(`
      const r = document.getElementById('promptPreview').getBoundingClientRect();
      return { x: Math.round(r.left + 10 - arguments[0].x), y: Math.round(r.top + 10 - arguments[0].y) };`, start)],
    ['800 × 600, past the bottom right corner', [800, 600], async (start) => ({ x: start.width, y: start.height })],
    ['1280 × 800, just left of the zoom buttons', [1280, 800], async (start) => app.execute(`
      // Each button shows the part of a picture sheet its clip path lets through.
      const shown = [...document.querySelectorAll('#blocklyDiv .blocklyZoom image')].map((image) => {
        const id = /url\\(["']?#([^"')]+)/.exec(image.getAttribute('clip-path'))[1];
        const r = document.getElementById(id).querySelector('rect');
        return new DOMPoint(r.x.baseVal.value, r.y.baseVal.value).matrixTransform(image.getScreenCTM());
      });
      const zoom = { left: Math.min(...shown.map((p) => p.x)), top: Math.min(...shown.map((p) => p.y)) };
      return { x: Math.round(zoom.left - 4 - (arguments[0].right - arguments[0].x) - arguments[0].x),
        y: Math.round(zoom.top - arguments[0].y) };`, start)],
    ['1920 × 1000, onto the sidebar and the toolbar', [1920, 1000], async (start) => ({ x: 20 - start.x, y: 10 - start.y })],
  ];
  for (const [row, size, target] of rows) {
    await setWindowSize(app, ...size);
    const start = await palette(app);
    const by = await target(start);
    await dragTitleOnScreen(app, by);
    const dropped = await palette(app);
    assert.deepEqual({ x: dropped.x, y: dropped.y }, droppedAt(start, by), `${row}: ${JSON.stringify({ start, by, dropped })}`);
  }

  // Dropped at the bottom right of a large window: a smaller one moves it only as far as it
  // must to stay inside, and the large one gets it back where it was dropped.
  await setWindowSize(app, 1920, 1000);
  const start = await palette(app);
  const by = { x: 1900 - start.right, y: 900 - start.bottom };
  await dragTitleOnScreen(app, by);
  const chosen = await palette(app);
  assert.deepEqual({ x: chosen.x, y: chosen.y }, droppedAt(start, by));
  await setWindowSize(app, 800, 600);
  const small = await palette(app);
  assert.deepEqual([Math.round(small.right), Math.round(small.bottom)], [small.width, small.height], JSON.stringify(small));
  await setWindowSize(app, 1920, 1000);
  const back = await palette(app);
  assert.deepEqual([back.x, back.y], [chosen.x, chosen.y]);
  await reload(app);
  const again = await palette(app);
  assert.deepEqual([again.x, again.y], [chosen.x, chosen.y]);

  // Pictures: the palette dropped over the Generated Prompt pane, in each size and look.
  for (const mode of ['light', 'dark']) {
    await app.execute(`if (document.documentElement.getAttribute('data-theme') !== arguments[0]) toggleTheme();`, mode);
    for (const size of [[1920, 1000], [800, 600]]) {
      await setWindowSize(app, ...size);
      const from = await palette(app);
      await dragTitleOnScreen(app, await app.execute(`const r = document.getElementById('promptPreview').getBoundingClientRect();
        return { x: Math.round(r.left + 10 - arguments[0].x), y: Math.round(r.top + 10 - arguments[0].y) };`, from));
      // The colours change over a moment: done when the page's surface has the look's own.
      await until(() => app.execute(`const probe = document.createElement('div');
        probe.style.cssText = 'position: fixed; visibility: hidden; transition: none; background-color: var(--bg-surface);';
        document.body.appendChild(probe);
        const wanted = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return getComputedStyle(document.getElementById('floatingPalette')).backgroundColor === wanted;`), `the ${mode} look`);
      await app.screenshot(path.join(screenshotDir, `palette-dropped-${size.join('x')}-${mode}.png`));
    }
  }
}, { display: screen.display, timeout: 180_000 });
