// The window is an application, not a browser: a right click never offers Back, Forward,
// Stop or Reload (a text field keeps its editing items, the block canvas its own menu, and
// elsewhere no menu comes up), and no key, mouse button or script reloads the page or
// leaves it, which would drop the open project and its unsaved work. With the real pointer
// and keyboard, on an X display of the test's own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after } from 'node:test';

import { appTest, startDisplay, until } from './lib/app.mjs';
import { buildChain, centreOf, grabPointOf, openEditor } from './page_helpers.mjs';
import { title, waitForTitle } from './project_helpers.mjs';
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

  // Unsaved work in the window; the page notes what it has seen.
  await app.execute(`projectManager.markDirty(); window.stayed = true; window.seen = [];
    for (const type of ['keydown', 'mouseup']) {
      document.addEventListener(type, (e) => window.seen.push(type === 'keydown' ? e.key : 'button' + e.button), true);
    }`);
  await waitForTitle(app, 'Untitled * - Tovali');
  const loads = (await app.events()).filter((event) => event === 'load-finished').length;
  await pointAt('#recentProjectsList');
  // The keys and mouse buttons that reload a browser's page or step through its history.
  for (const key of ['F5', 'ctrl+r', 'ctrl+shift+r', 'alt+Left', 'alt+Right']) xdotool(display, 'key', key);
  for (const button of ['8', '9']) xdotool(display, 'click', button);
  // Seen by the page after all of them: their own work was done by then.
  xdotool(display, 'click', '1');
  await until(() => app.execute(`return window.seen.includes('button0');`).catch(() => false), 'the closing click');
  assert.ok(await app.execute('return window.seen.includes("F5");'));
  // A script's reload is refused too.
  const count = (await app.events()).length;
  await app.execute('setTimeout(() => location.reload(), 0);');
  const outcome = await until(async () => (await eventsSince(count))
    .find((event) => event.startsWith('navigation-refused') || event === 'load-finished'), 'the reload');
  assert.equal(outcome, 'navigation-refused tovali://app/index.html');
  assert.equal(await app.execute('return window.stayed === true;'), true);
  assert.equal((await app.events()).filter((event) => event === 'load-finished').length, loads);
  assert.equal(await title(app), 'Untitled * - Tovali');
  // Nothing asked whether to leave the page.
  assert.deepEqual(await app.dialogs(), []);
}, { display, timeout: 180_000 });
