// The window is an application, not a browser: a right click never offers Back, Forward,
// Stop or Reload (a text field keeps its editing items, the block canvas its own menu, and
// elsewhere no menu comes up), and no key, mouse button or script reloads the page or
// leaves it, which would drop the open project and its unsaved work. With the real pointer
// and keyboard, on an X display of the test's own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, room, startDisplay, until } from './lib/app.mjs';
import {
  buildChain, centreOf, clipboardText, grabPointOf, openEditor, previewState, screenshotDir, setWindowSize,
} from './page_helpers.mjs';
import { pointerClick } from './pointer_helpers.mjs';
import { onScreen, shownWindows, xdotool } from './x_helpers.mjs';

// An X display of its own: these tests drive the real pointer and keyboard.
const ownDisplay = await startDisplay();
after(() => ownDisplay.stop());
const { display } = ownDisplay;

// The engine's own items in English, whatever the language of the machine running the test.
process.env.LANGUAGE = 'en';

// GTK names a pop-up's window (a menu, a tooltip) after the program.
const POPUP = '^tovali-xel';

// The menus on the screen (not the tooltips).
function shownMenus(display) {
  return shownWindows(display, POPUP).filter((id) => {
    try {
      return execFileSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8', env: { ...process.env, DISPLAY: display } })
        .includes('_NET_WM_WINDOW_TYPE_POPUP_MENU');
    } catch {
      return false; // gone meanwhile
    }
  });
}
const BROWSING = ['Back', 'Forward', 'Stop', 'Reload'];

// The page's address as the shell loads it at start, and a second one that it loads later.
const FIRST = 'tovali://app/index.html';
const SECOND = 'tovali://app/index.html?second';

// The ways a page is reloaded or left for its own address, each refused. The engine binds
// none of the keys and buttons a browser uses; the page does for them what a browser would
// (`action`), so that the engine is asked. `asks`: there is a step to take (nothing comes
// after the page in the history, so Forward asks nothing); `seen`: what the page saw.
const NAVIGATIONS = [
  { how: 'F5', key: 'F5', action: 'reload', asks: true, seen: 'F5' },
  { how: 'Ctrl+R', key: 'ctrl+r', action: 'reload', asks: true, seen: 'r' },
  { how: 'Ctrl+Shift+R', key: 'ctrl+shift+r', action: 'reload', asks: true, seen: 'R' },
  { how: 'Alt+Left', key: 'alt+Left', action: 'back', asks: true, seen: 'ArrowLeft', refused: FIRST },
  { how: 'Alt+Right', key: 'alt+Right', action: 'forward', asks: false, seen: 'ArrowRight' },
  { how: 'button 8', button: '8', action: 'back', asks: true, seen: 'press', refused: FIRST },
  { how: 'button 9', button: '9', action: 'forward', asks: false, seen: 'press' },
  // A script's own, to the page's own address.
  { how: 'location.reload()', script: 'location.reload()', asks: true },
  { how: 'location.assign()', script: `location.assign('${FIRST}')`, asks: true, refused: FIRST },
  { how: 'location.href =', script: `location.href = '${FIRST}'`, asks: true, refused: FIRST },
  { how: 'a meta refresh', asks: true, refused: FIRST, script: `const meta = document.createElement('meta');
    meta.httpEquiv = 'refresh'; meta.content = '0; url=${FIRST}'; document.head.append(meta);` },
];

// Where a right click lands, and what it shows there: the items of the engine's menu, or
// null for no menu of the engine's.
const RIGHT_CLICKS = [
  // The faults: the engine's browsing menu on the sidebar and inside a dialog.
  { where: 'the sidebar', selector: '#recentProjectsList', menu: null },
  { where: 'a dialog', selector: '#lanShareModal .lan-status-bar', open: 'lanShareManager.showModal();', menu: null },
  // Editing in a field stays possible.
  { where: 'the search field', selector: '#projectSearch', menu: ['Cut', 'Copy', 'Paste', 'Select All'] },
  { where: 'a field in a dialog', selector: '#newTagInput', open: "document.getElementById('tagEditorModal').classList.add('modal-visible');", menu: ['Cut', 'Copy', 'Paste', 'Select All'] },
];

appTest('a right click offers no browsing, and nothing reloads or leaves the page', async (app) => {
  const eventsSince = async (count) => (await app.events()).slice(count);
  const pointAt = async (selector) => {
    const point = await onScreen(app, await until(() => centreOf(app, selector), selector));
    xdotool(display, 'mousemove', String(point.x), String(point.y));
  };
  await openEditor(app);
  await app.execute('document.activeElement.blur();');

  for (const row of RIGHT_CLICKS) {
    if (row.open) await app.execute(row.open);
    await pointAt(row.selector);
    const before = (await app.events()).length;
    xdotool(display, 'click', '3');
    // The engine's decision: a menu on the screen, or none.
    const shown = await until(async () => {
      const onTheScreen = shownMenus(display).length > 0;
      const events = await eventsSince(before);
      if (events.includes('context-menu none')) return { menu: null };
      const popup = events.find((event) => event.startsWith('popup-menu '));
      if (popup) return { menu: popup.slice('popup-menu '.length).split('|') };
      // A build that does not tell which menu it showed: what the screen shows.
      return onTheScreen && { menu: ['(a menu)'] };
    }, `the right click on ${row.where}`);
    if (shown.menu) {
      xdotool(display, 'key', 'Escape');
      await until(() => shownMenus(display).length === 0, 'the menu to close');
    }
    if (row.menu === null) {
      assert.equal(shown.menu, null, `no menu on ${row.where}`);
    } else {
      assert.ok(row.menu.every((item) => shown.menu.includes(item)), `${row.where}: ${shown.menu}`);
      assert.deepEqual(shown.menu.filter((item) => BROWSING.includes(item)), [], `${row.where}: ${shown.menu}`);
    }
    await app.execute(`for (const m of document.querySelectorAll('.modal-visible')) m.classList.remove('modal-visible');
      document.activeElement.blur();`);
  }

  // A block has the page's own menu, in the page's language; the engine shows none there.
  await app.execute("i18n.setLocale('fr');");
  const [id] = await buildChain(app, [['tovali_noun', 'menu']], 40, 40);
  const block = await onScreen(app, await grabPointOf(app, id));
  const before = (await app.events()).length;
  xdotool(display, 'mousemove', String(block.x), String(block.y));
  xdotool(display, 'click', '3');
  const items = await until(() => app.execute(`
    const items = [...document.querySelectorAll('.blocklyContextMenu .blocklyMenuItemContent')];
    return items.length > 0 && items.map((item) => item.textContent);`), 'the block menu');
  assert.ok(items.includes('Enregistrer comme modèle'), String(items));
  assert.deepEqual((await eventsSince(before)).filter((event) => event.startsWith('popup-menu')), []);
  assert.deepEqual(shownMenus(display), []);
  xdotool(display, 'key', 'Escape');
  await until(() => app.execute(`const menu = document.querySelector('.blocklyContextMenu');
    return !menu || menu.getBoundingClientRect().width === 0;`), 'the block menu closed');

  // A second document in the history, loaded by the shell itself: Back has somewhere to go.
  await app.execute('projectManager.resetDirtyState();');
  await app.loadPage(SECOND);
  await until(() => app.execute('return location.href === arguments[0] && !!window.projectManager;', SECOND)
    .catch(() => false), 'the second load');
  await openEditor(app);
  await pointAt('#recentProjectsList');

  const outcomes = [];
  for (const row of NAVIGATIONS) {
    // The page stands in for a browser: the next key or button press does what a browser does
    // with it. No unsaved work: the leave guard would hold a reload on its own.
    await app.execute(`window.stayed = true; window.seen = []; window.armed = arguments[0];
      if (!window.fixture) {
        window.fixture = true;
        const act = (what) => {
          const action = window.armed;
          window.armed = null;
          window.seen.push(what);
          if (action === 'reload') location.reload();
          else if (action === 'back') history.back();
          else if (action === 'forward') history.forward();
        };
        document.addEventListener('keydown', (e) => {
          if (!['Control', 'Shift', 'Alt'].includes(e.key)) act(e.key);
        }, true);
        document.addEventListener('mousedown', () => act('press'), true);
      }`, row.action || null);
    const count = (await app.events()).length;
    if (row.key) xdotool(display, 'key', row.key);
    else if (row.button) xdotool(display, 'click', row.button);
    else await app.execute(`setTimeout(() => { ${row.script}; }, 0);`);
    // What the engine did with it: the shell refused it or let it load; without a step to take
    // (no later document for Forward) it asks nothing, and a script's reload after it shows
    // that nothing came before.
    const outcome = (events) => events.slice(count).find((e) => e.startsWith('navigation-refused') || e === 'load-finished');
    if (!row.asks) {
      await until(() => app.execute('return window.seen.length > 0;').catch(() => true), `${row.how} seen`);
      await app.execute('setTimeout(() => location.reload(), 0);');
    }
    const first = await until(async () => outcome(await app.events()), `the outcome of ${row.how}`);
    const stayed = await until(() => app.execute('return document.readyState === "complete" && window.stayed === true;')
      .then((value) => ({ value }), () => false), `the page after ${row.how}`);
    const seen = await app.execute('return window.seen || [];').catch(() => []);
    outcomes.push({ how: row.how, outcome: first, stayed: stayed.value, seen });
    // After a fault the next row starts on the page that was loaded.
    if (!stayed.value) await openEditor(app);
  }
  assert.deepEqual(outcomes, NAVIGATIONS.map((row) => ({
    how: row.how, outcome: `navigation-refused ${row.refused || SECOND}`, stayed: true, seen: row.seen ? [row.seen] : [],
  })));
  assert.equal(await app.execute('return location.href;'), SECOND);
  // Nothing asked whether to leave the page.
  assert.deepEqual(await app.dialogs(), []);
}, { display, timeout: room(180_000) });

// A chain of blocks (rows of buildChain) whose prompt the preview shows.
async function showPrompt(app, chain = [['tovali_noun', 'User'], ['tovali_particle_ga', null], ['tovali_verb_create', null]]) {
  await app.execute('workspace.clear();');
  await until(async () => (await previewState(app)).placeholder, 'the empty prompt');
  await buildChain(app, chain, 40, 40);
  await until(async () => !(await previewState(app)).placeholder, 'the generated prompt');
}

// Selects the first line of the text in `selector` with the real pointer, as a user drags
// over it, or (`click`) clicks in it, which leaves the caret there; answers the selected text
// and the middle of the line on the screen.
async function selectLineIn(app, display, selector, how = 'drag') {
  const line = await app.execute(`document.activeElement.blur();
    getSelection().removeAllRanges();
    const walker = document.createTreeWalker(document.querySelector(arguments[0]), NodeFilter.SHOW_TEXT,
      { acceptNode: (node) => node.textContent.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP });
    const range = document.createRange();
    range.selectNodeContents(walker.nextNode());
    const r = range.getClientRects()[0];
    return { left: r.left + 1, right: r.right - 1, y: r.top + r.height / 2 };`, selector);
  const from = await onScreen(app, { x: line.left, y: line.y });
  const to = await onScreen(app, { x: line.right, y: line.y });
  const middle = { x: Math.round((from.x + to.x) / 2), y: from.y };
  if (how === 'click') {
    xdotool(display, 'mousemove', String(middle.x), String(middle.y), 'click', '1');
    await until(() => app.execute('return getSelection().type === "Caret";'), 'the caret');
    return { text: '', middle };
  }
  xdotool(display, 'mousemove', String(from.x), String(from.y), 'mousedown', '1');
  xdotool(display, 'mousemove', String(to.x), String(to.y), 'mouseup', '1');
  const text = await until(() => app.execute('return String(window.getSelection());'), 'the selected text');
  return { text, middle };
}

// Chooses item `index` of the menu on the screen with the pointer; the items share its height.
async function chooseMenuItem(display, index) {
  const [menu] = shownMenus(display);
  const place = Object.fromEntries(xdotool(display, 'getwindowgeometry', '--shell', menu).split('\n')
    .map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
  const count = 2;
  const y = place.Y + Math.round((place.HEIGHT * (2 * index + 1)) / (2 * count));
  xdotool(display, 'mousemove', String(place.X + 20), String(y), 'click', '1');
  await until(() => shownMenus(display).length === 0, 'the menu to close');
}

// The labels of the next menu that GTK pops up after the event number `count`.
async function nextMenu(app, count, what) {
  const popup = await until(async () => {
    const events = (await app.events()).slice(count);
    if (events.includes('context-menu none')) return 'none';
    return events.find((event) => event.startsWith('popup-menu '));
  }, what);
  return popup === 'none' ? null : popup.slice('popup-menu '.length).split('|');
}

appTest('selected text that cannot be edited offers Copy and Select All, in the page\'s language', async (app) => {
  await openEditor(app);
  for (const [locale, words] of [['fr', ['Copier', 'Tout sélectionner']], ['ja', ['コピー', 'すべて選択']]]) {
    await app.execute('i18n.setLocale(arguments[0]);', locale);
    await openEditor(app);
    await showPrompt(app);
    const selected = await selectLineIn(app, display, '#promptPreview');
    const count = (await app.events()).length;
    xdotool(display, 'mousemove', String(selected.middle.x), String(selected.middle.y), 'click', '3');
    assert.deepEqual(await nextMenu(app, count, 'the menu on the selected text'), words);
    // Copy, chosen with the pointer.
    await chooseMenuItem(display, 0);
    assert.equal(await clipboardText(app), selected.text);
    // The block canvas's own menu still opens at the next right click.
    const [id] = await app.execute('return workspace.getTopBlocks(true).map((b) => b.id);');
    const block = await onScreen(app, await grabPointOf(app, id));
    xdotool(display, 'mousemove', String(block.x), String(block.y), 'click', '3');
    await until(() => app.execute(`return document.querySelectorAll('.blocklyContextMenu .blocklyMenuItemContent').length > 0;`),
      'the block menu');
    xdotool(display, 'key', 'Escape');
    await until(() => app.execute(`const menu = document.querySelector('.blocklyContextMenu');
      return !menu || menu.getBoundingClientRect().width === 0;`), 'the block menu closed');
  }
}, { display, timeout: room(120_000) });

// Read-only text, and how the user comes to it.
const TEXT_PANES = [
  { pane: 'the prompt preview', selector: '#promptPreview' },
  // A dialog's text, in a format of several lines.
  { pane: "the export dialog's preview", selector: '#exportPreviewContent', open: ['#btnExport', '#formatOptionMd'] },
];

// The ways to Select All (the menu on the selection, a key, the window's menu), in text
// selected with the pointer or where a click left the caret; then Copy from the menu on the
// selection or with its key.
const SELECT_ALL_ROUTES = [
  { route: 'Select All in the menu on the selection', menuItem: 1, start: 'drag', copyItem: 0 },
  { route: 'Ctrl+A', key: 'ctrl+a', start: 'click', copyKey: 'ctrl+c' },
  { route: 'Edit > Select All', windowItem: 'Edit/Select All', start: 'drag', copyKey: 'ctrl+c' },
];

appTest('Select All in read-only text selects the text of its pane alone, and Copy copies just that', async (app) => {
  await openEditor(app);
  // A prompt of two lines, of which the pointer selects the first.
  await showPrompt(app, [['tovali_noun', 'User'], ['tovali_particle_ga', null], ['tovali_verb_create', null],
    ['tovali_noun', 'Report'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]]);
  await app.execute(`window.copies = 0; document.addEventListener('copy', () => { window.copies += 1; });`);
  for (const { pane, selector, open = [] } of TEXT_PANES) {
    for (const { route, menuItem, key, windowItem, start, copyItem, copyKey } of SELECT_ALL_ROUTES) {
      const row = `${route} in ${pane}`;
      for (const control of open) await pointerClick(app, display, control);
      const place = await selectLineIn(app, display, selector, start);
      const paneText = await app.execute('return document.querySelector(arguments[0]).innerText;', selector);
      const fromMenu = async (index) => {
        const count = (await app.events()).length;
        xdotool(display, 'mousemove', String(place.middle.x), String(place.middle.y), 'click', '3');
        await nextMenu(app, count, `the menu on the selection, ${row}`);
        await chooseMenuItem(display, index);
      };
      if (key) xdotool(display, 'key', key);
      else if (windowItem) await app.clickMenu(windowItem);
      else await fromMenu(menuItem);
      const selected = await until(() => app.execute(`const text = String(getSelection());
        return text !== arguments[0] && { text };`, place.text), `the selection after ${row}`);

      const copies = await app.execute('return window.copies;');
      if (copyKey) xdotool(display, 'key', copyKey);
      else await fromMenu(copyItem);
      await until(() => app.execute('return window.copies > arguments[0];', copies), `the copy after ${row}`);
      if (open.length > 0) {
        xdotool(display, 'key', 'Escape');
        await until(() => app.execute('return !document.querySelector(".modal-overlay.modal-visible");'), 'the dialog closed');
      }
      // The clipboard's plain text keeps fewer of the line breaks at the end.
      assert.deepEqual({ selected: selected.text, clipboard: (await clipboardText(app)).trimEnd() },
        { selected: paneText, clipboard: paneText.trimEnd() }, row);
    }
  }
}, { display, timeout: room(120_000) });

// After the engine's menu, or its refusal, the page's pointer is as the user's: a menu opened
// from the keyboard came with no press and hands no button release to the page, a right click
// where no menu shows gets its release back, and the next real clicks start their gestures.
// `opened`: the pointer events that the opening itself gives the page.
const MENU_OPENINGS = [
  { how: 'the Menu key', key: 'Menu', opened: [] },
  { how: 'Shift+F10', key: 'shift+F10', opened: [] },
  { how: 'a right click on the sidebar', click: '#recentProjectsList', opened: ['pointerdown 2', 'pointerup 2'] },
];

appTest('after a menu or its refusal the next real clicks work, with no stray button release', async (app) => {
  await openEditor(app);
  const [id] = await buildChain(app, [['tovali_noun', 'menu']], 40, 40);
  const block = await onScreen(app, await grabPointOf(app, id));
  const field = await onScreen(app, await centreOf(app, '#projectSearch'));
  const blockMenuClosed = () => until(() => app.execute(`const menu = document.querySelector('.blocklyContextMenu');
    return !menu || menu.getBoundingClientRect().width === 0;`), 'the block menu closed');
  const results = [];
  for (const row of MENU_OPENINGS) {
    // The focus in the search field: the keys open its editing menu.
    xdotool(display, 'mousemove', String(field.x), String(field.y), 'click', '1');
    await until(() => app.execute(`return document.activeElement.id === 'projectSearch';`), `the field focused before ${row.how}`);
    await app.execute(`if (!window.buttons) {
        for (const type of ['pointerdown', 'pointerup']) {
          document.addEventListener(type, (e) => window.buttons.push(type + ' ' + e.button), true);
        }
      }
      window.buttons = [];`);
    const count = (await app.events()).length;
    if (row.key) {
      xdotool(display, 'mousemove', String(block.x), String(block.y), 'key', row.key);
      assert.ok((await nextMenu(app, count, `the menu of ${row.how}`)).includes('Paste'), row.how);
      xdotool(display, 'key', 'Escape');
      await until(async () => (await app.events()).slice(count).includes('popup-menu-closed'), 'the menu to close');
    } else {
      const point = await onScreen(app, await centreOf(app, row.click));
      xdotool(display, 'mousemove', String(point.x), String(point.y), 'click', '3');
      assert.equal(await nextMenu(app, count, `the right click of ${row.how}`), null, row.how);
    }
    // A left click on the field: its release always reaches the page, and its press does
    // only when the page took no button for held.
    const leftClick = async () => {
      const before = await app.execute('return window.buttons.length;');
      xdotool(display, 'mousemove', String(field.x), String(field.y), 'click', '1');
      await until(() => app.execute(`return window.buttons.slice(arguments[0]).includes('pointerup 0');`, before),
        `the left click after ${row.how}`);
    };
    await leftClick();
    const result = { how: row.how, buttons: await app.execute('return window.buttons;'), blockMenu: false };
    // Then a real right click opens the block's own menu, and a left click works after it.
    if (JSON.stringify(result.buttons) === JSON.stringify([...row.opened, 'pointerdown 0', 'pointerup 0'])) {
      await app.execute('window.buttons = [];');
      xdotool(display, 'mousemove', String(block.x), String(block.y), 'click', '3');
      await until(() => app.execute(`return document.querySelectorAll('.blocklyContextMenu .blocklyMenuItemContent').length > 0;`),
        `the block menu after ${row.how}`);
      xdotool(display, 'key', 'Escape');
      await blockMenuClosed();
      await leftClick();
      result.blockMenu = await app.execute('return window.buttons;');
    }
    results.push(result);
  }
  assert.deepEqual(results, MENU_OPENINGS.map((row) => ({ how: row.how,
    buttons: [...row.opened, 'pointerdown 0', 'pointerup 0'],
    blockMenu: ['pointerdown 2', 'pointerup 2', 'pointerdown 0', 'pointerup 0'] })));
}, { display, timeout: room(120_000) });

// ---- Copy and Cut with nothing selected, Select All in a dialog ----------------------

// Puts `text` on the system clipboard as a user does elsewhere: selected in a field of its
// own, and Ctrl+C.
async function putOnClipboard(app, display, text) {
  await app.execute(`const area = document.createElement('textarea'); area.id = 'scratch';
    area.value = arguments[0]; document.body.append(area); area.focus(); area.select();`, text);
  await pressKeys(app, display, 'ctrl+c');
  await app.execute(`document.getElementById('scratch').remove();`);
}

// Types `keys` (xdotool's words) on the window; done once the page has had the last key's
// release, after which the engine's work for its press (a copy, a selection) is done.
async function pressKeys(app, display, keys) {
  const count = await app.execute(`if (window.keyReleases === undefined) {
      window.keyReleases = 0;
      window.addEventListener('keyup', () => { window.keyReleases += 1; }, true);
    }
    return window.keyReleases;`);
  xdotool(display, 'key', keys);
  await until(() => app.execute('return window.keyReleases > arguments[0];', count), `the release of ${keys}`);
}

// Chooses `item` from the window's Edit menu; done once the page or the engine has done it.
async function chooseEdit(app, item) {
  const edits = async () => (await app.events()).filter((event) => event.startsWith('edit '));
  const before = (await edits()).length;
  await app.clickMenu(item);
  await until(async () => (await edits()).length > before, `the work of ${item}`);
}

// A click with the real pointer on a spot of `selector` that has no text: below the text of
// a pane, in the middle of an empty one; the `nth` of a few spots across it, so that clicks
// in a row are not taken for a double click.
async function clickBelowText(app, display, selector, nth) {
  const at = await onScreen(app, await app.execute(`const element = document.querySelector(arguments[0]);
    const r = element.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(element);
    const text = range.getBoundingClientRect();
    const below = text.height > 0 ? text.bottom + (r.bottom - text.bottom) / 2 : r.top + r.height / 2;
    return { x: r.left + r.width * (0.2 + 0.15 * (arguments[1] % 5)), y: below };`, selector, nth));
  xdotool(display, 'mousemove', String(at.x), String(at.y), 'click', '1');
  await until(() => app.execute('return getSelection().type !== "Range";'), `the click in ${selector}`);
}

// Where nothing is selected, and how the user gets there. The engine's Copy on a caret
// outside a text field put an empty text on the clipboard.
const NOTHING_SELECTED = [
  { place: 'an empty part of the prompt pane', click: '#promptPreview' },
  { place: 'the empty canvas', click: '.blocklyMainBackground' },
  { place: "the export dialog's preview", open: '#btnExport', click: '#exportPreviewContent' },
  // A field keeps its own commands, which already leave the clipboard alone.
  { place: 'the search field with its caret only', click: '#projectSearch' },
];
const COPY_ROUTES = [
  { route: 'Ctrl+C', key: 'ctrl+c' }, { route: 'Ctrl+X', key: 'ctrl+x' },
  // GTK's text bindings, which the web view uses, copy and cut by these keys too.
  { route: 'Ctrl+Insert', key: 'ctrl+Insert' }, { route: 'Shift+Delete', key: 'shift+Delete' },
  { route: 'Edit > Copy', item: 'Edit/Copy' }, { route: 'Edit > Cut', item: 'Edit/Cut' },
];

appTest('Copy and Cut with nothing selected leave the clipboard as it was', async (app) => {
  await openEditor(app);
  await showPrompt(app);
  const results = [];
  for (const { place, open, click } of NOTHING_SELECTED) {
    for (const [nth, { route, key, item }] of COPY_ROUTES.entries()) {
      const row = `${route} in ${place}`;
      await putOnClipboard(app, display, row);
      if (open) {
        await pointerClick(app, display, open);
        await until(() => app.execute('return !!document.querySelector(".modal-overlay.modal-visible");'), 'the dialog');
      }
      await clickBelowText(app, display, click, nth);
      if (key) await pressKeys(app, display, key);
      else await chooseEdit(app, item);
      if (open) {
        await pressKeys(app, display, 'Escape');
        await until(() => app.execute('return !document.querySelector(".modal-overlay.modal-visible");'), 'the dialog closed');
      }
      results.push({ row, clipboard: await clipboardText(app) });
    }
  }
  assert.deepEqual(results, results.map(({ row }) => ({ row, clipboard: row })));
}, { display, timeout: room(180_000) });

// Dialogs opened over text selected in the preview: Select All acts inside the dialog, on
// its own text when it has some (`pane`), else on nothing, and Copy copies only that.
const DIALOGS_OVER_A_SELECTION = [
  // The full project's text differs from the prompt's; the keys that choose it leave the
  // selection in the preview as it was.
  { dialog: 'Export', open: '#btnExport', keys: ['Right'], pane: '#exportPreviewContent' },
  { dialog: 'the wizard', open: '#btnWizard', keys: [], pane: null },
];
const DIALOG_SELECT_ALL = [
  { route: 'Ctrl+A', key: 'ctrl+a' },
  { route: 'Edit > Select All', item: 'Edit/Select All' },
];

appTest('Select All in a dialog acts where the focus is, never on the text behind the dialog', async (app) => {
  await openEditor(app);
  await showPrompt(app, [['tovali_noun', 'User'], ['tovali_particle_ga', null], ['tovali_verb_create', null],
    ['tovali_noun', 'Report'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]]);
  const results = [];
  const expected = [];
  for (const { dialog, open, keys, pane } of DIALOGS_OVER_A_SELECTION) {
    for (const { route, key, item } of DIALOG_SELECT_ALL) {
      const row = `${route} in ${dialog}`;
      await putOnClipboard(app, display, row);
      const line = await selectLineIn(app, display, '#promptPreview');
      assert.ok(line.text.length > 0, row);
      await pointerClick(app, display, open);
      // The focus on one of the dialog's controls (not a text field), as the dialog takes it
      // when it opens.
      await until(() => app.execute(`const overlay = document.querySelector('.modal-overlay.modal-visible');
        const focused = document.activeElement;
        return !!overlay && overlay.contains(focused) && focused.tabIndex >= 0 && !pageHelpers.isTextField(focused);`),
      `${row}: the focus on a control of the dialog`);
      for (const key of keys) await pressKeys(app, display, key);
      const paneText = pane ? await until(() => app.execute(`const text = document.querySelector(arguments[0]).innerText;
        return text.trim() !== '' && text !== document.getElementById('promptPreview').innerText && text;`, pane),
      `${row}: the dialog's own text`) : '';
      assert.equal(String(await app.execute('return String(getSelection());')), line.text, `${row}: the selection behind`);
      if (key) await pressKeys(app, display, key);
      else await chooseEdit(app, item);
      const selected = await app.execute('return String(getSelection());');
      await pressKeys(app, display, 'ctrl+c');
      await pressKeys(app, display, 'Escape');
      await until(() => app.execute('return !document.querySelector(".modal-overlay.modal-visible");'), 'the dialog closed');
      // The clipboard's plain text keeps fewer of the line breaks at the end.
      results.push({ row, selected, clipboard: (await clipboardText(app)).trimEnd() });
      expected.push({ row, selected: paneText, clipboard: pane ? paneText.trimEnd() : row });
    }
  }
  assert.deepEqual(results, expected);

  // Pictures: Ctrl+A in the export dialog, in each size and look.
  await pointerClick(app, display, '#btnExport');
  await until(() => app.execute(`const overlay = document.getElementById('exportModal');
    return overlay.classList.contains('modal-visible') && overlay.contains(document.activeElement);`), 'the export dialog');
  await pressKeys(app, display, 'ctrl+a');
  assert.equal(await app.execute(`return String(getSelection()) === document.getElementById('exportPreviewContent').innerText;`),
    true, 'the pictures show the export preview selected');
  for (const mode of ['light', 'dark']) {
    await app.execute(`if (document.documentElement.getAttribute('data-theme') !== arguments[0]) toggleTheme();`, mode);
    for (const size of [[1920, 1000], [800, 600]]) {
      await setWindowSize(app, ...size);
      // A small window shows the dialog's top: its preview is scrolled to, as a user would.
      await app.execute(`document.getElementById('exportPreviewContent').scrollIntoView({ block: 'nearest' });`);
      await app.screenshot(path.join(screenshotDir, `select-all-export-${size.join('x')}-${mode}.png`));
    }
  }
}, { display, timeout: room(120_000) });
