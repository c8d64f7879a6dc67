// What opens over the page takes its appearance: a select's open list (drawn by GTK) and the
// editor's right-click menus of a block and of the workspace are dark in the dark appearance,
// with readable items (highlighted and disabled ones too), and light again in the light one. Looked at on the screen itself, on an
// X display of the test's own, opened with the real pointer. Pictures of the window with each
// open go to test-artifacts/popups/.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, repoRoot, startDisplay, until } from './lib/app.mjs';
import { buildChain, centreOf, click, grabPointOf, openEditor, setWindowSize } from './page_helpers.mjs';
import { installLooks, settled } from './look_checks.mjs';
import { luminance, mostCommonColour, pngOf, screen, shownWindows, withWindow, xdotool } from './x_helpers.mjs';

// An X display of its own: these tests drive the real pointer and keyboard.
const ownDisplay = await startDisplay();
after(() => ownDisplay.stop());
const { display } = ownDisplay;

const pictureDir = path.join(repoRoot, 'test-artifacts', 'popups');
// GTK names a popup's window after the program (the test build's name is longer).
const POPUP = '^tovali-xel';
const SIZES = [[1920, 1000], [800, 600]];

// The screen rectangle of the page's box `selector`, scrolled into view first.
const screenRect = (app, selector) => app.execute(`
  const element = document.querySelector(arguments[0]);
  if (!element) return null;
  element.scrollIntoView({ block: 'nearest' });
  const r = element.getBoundingClientRect();
  const top = screenY + outerHeight - innerHeight;
  return { x: Math.round(r.x + screenX), y: Math.round(r.y + top),
    width: Math.floor(r.width), height: Math.floor(r.height) };`, selector);

async function setAppearance(app, mode) {
  const now = () => app.execute(`return document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';`);
  if ((await now()) !== mode) await click(app, await centreOf(app, '#btnTheme'));
  await until(async () => (await now()) === mode, `the ${mode} appearance`);
  await settled(app);
}

// Each menu item's text against what it stands on, as the page draws it: the menu's
// background with the item's own laid over it.
const menuItemContrasts = (app) => app.execute(`
  const menu = document.querySelector('.blocklyWidgetDiv .blocklyMenu');
  const under = window.__looks.parseColor(getComputedStyle(menu).backgroundColor);
  return [...menu.querySelectorAll('.blocklyMenuItem')].map((item) => {
    const style = getComputedStyle(item);
    const own = window.__looks.parseColor(style.backgroundColor);
    const a = own.a;
    const ground = { r: own.r * a + under.r * (1 - a), g: own.g * a + under.g * (1 - a), b: own.b * a + under.b * (1 - a), a: 1 };
    return { text: item.textContent, disabled: item.classList.contains('blocklyMenuItemDisabled'),
      highlighted: item.classList.contains('blocklyMenuItemHighlight'),
      contrast: window.__looks.contrast(window.__looks.parseColor(style.color), ground) };
  });`);

// A screen point on the editor's bare background, away from the blocks and the controls.
const emptyWorkspacePoint = (app) => app.execute(`
  const r = document.querySelector('.blocklySvg').getBoundingClientRect();
  for (const [fx, fy] of [[0.6, 0.3], [0.5, 0.5], [0.7, 0.6], [0.4, 0.7]]) {
    const x = r.left + r.width * fx;
    const y = r.top + r.height * fy;
    if (document.elementFromPoint(x, y)?.classList.contains('blocklyMainBackground')) {
      return { x: Math.round(x + screenX), y: Math.round(y + screenY + outerHeight - innerHeight) };
    }
  }
  return null;`);

// Right-clicks at the screen point and waits for the editor's menu; answers its rectangle.
async function openMenu(app, display, at) {
  xdotool(display, 'mousemove', String(at.x), String(at.y));
  xdotool(display, 'click', '3');
  await until(() => app.execute(`const menu = document.querySelector('.blocklyWidgetDiv .blocklyMenu');
    return !!menu && menu.getBoundingClientRect().height > 20;`), 'the right-click menu');
  await settled(app);
  return screenRect(app, '.blocklyWidgetDiv .blocklyMenu');
}

async function closeMenu(app, display) {
  xdotool(display, 'key', 'Escape');
  await until(() => app.execute(`return !document.querySelector('.blocklyWidgetDiv .blocklyMenu');`), 'the menu to close');
}

// Clicks the select open with the real pointer; answers the open list's window: its X id
// and its place on the screen.
async function openSelect(app, display) {
  const box = await screenRect(app, '#aiProviderSelect');
  xdotool(display, 'mousemove', String(box.x + box.width / 2), String(box.y + box.height / 2));
  xdotool(display, 'mousedown', '1');
  const [list] = await until(() => {
    const shown = shownWindows(display, POPUP);
    return shown.length > 0 && shown;
  }, 'the open list');
  xdotool(display, 'mouseup', '1');
  const place = Object.fromEntries(xdotool(display, 'getwindowgeometry', '--shell', list).split('\n')
    .map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
  return { id: list, x: place.X, y: place.Y, width: place.WIDTH, height: place.HEIGHT };
}

// A click beside the list closes it, as a user does; the engine then takes the next click.
// (Closed with Escape, the engine drops the next press that reaches the view.)
async function closeSelect(app, display) {
  const footer = await screenRect(app, '.app-footer > span');
  xdotool(display, 'mousemove', String(footer.x + 4), String(footer.y + footer.height / 2));
  xdotool(display, 'click', '1');
  await until(() => shownWindows(display, POPUP).length === 0, 'the list to close');
}

// The background of the rectangle of `take()`'s picture once it is drawn: not the bare black
// of a window not drawn yet, and with some text on it.
async function backgroundOf(take, rect) {
  const inner = { x: rect.x + 2, y: rect.y + 2, width: rect.width - 4, height: rect.height - 4 };
  return until(() => {
    const picture = take();
    const colour = mostCommonColour(picture, inner);
    let text = false;
    for (let y = inner.y; y < inner.y + inner.height && !text; y += 1) {
      for (let x = inner.x; x < inner.x + inner.width && !text; x += 1) text = picture.pixel(x, y) !== colour;
    }
    return colour !== 0 && text && { colour };
  }, 'the drawing').then(({ colour }) => colour);
}

// The window's part of the screen.
async function picture(name, shot, [width, height]) {
  await fsp.mkdir(pictureDir, { recursive: true });
  await fsp.writeFile(path.join(pictureDir, `${name}.png`), pngOf(shot, { x: 0, y: 0, width, height }));
}

appTest('the open list of a select and the right-click menus take the page\'s appearance', async (app) => {
  await openEditor(app);
  await installLooks(app);
  const [blockId] = await buildChain(app, [['tovali_noun', 'report']], 40, 40);
  const failures = [];
  for (const [width, height] of SIZES) {
    await setWindowSize(app, width, height);
    // Light first: the dark list must go back to light with the page.
    for (const mode of ['light', 'dark', 'light']) {
      const label = `${width}x${height} ${mode}`;
      await setAppearance(app, mode);
      const dark = mode === 'dark';
      const fits = (colour) => (dark ? luminance(colour) < 0.1 : luminance(colour) > 0.7);
      const hex = (colour) => `#${colour.toString(16).padStart(6, '0')}`;

      const list = await openSelect(app, display);
      const listColour = await backgroundOf(() => screen(display, list.id), { x: 0, y: 0, width: list.width, height: list.height });
      if (!fits(listColour)) failures.push(`${label}: the select's open list is ${hex(listColour)}`);
      await picture(`${width}x${height}-${mode}-select`, withWindow(screen(display), screen(display, list.id), list),
        [width, height]);
      await closeSelect(app, display);

      const grab = await grabPointOf(app, blockId);
      const top = await app.execute('return { x: screenX, y: screenY + outerHeight - innerHeight };');
      const menus = [
        ['block', { x: Math.round(grab.x + top.x), y: Math.round(grab.y + top.y) }],
        ['workspace', await emptyWorkspacePoint(app)],
      ];
      for (const [name, at] of menus) {
        const menu = await openMenu(app, display, at);
        const menuColour = await backgroundOf(() => screen(display), menu);
        if (!fits(menuColour)) failures.push(`${label}: the ${name} menu is ${hex(menuColour)}`);
        // The pointer on the first item highlights it.
        xdotool(display, 'mousemove', String(menu.x + 30), String(menu.y + 14));
        await until(() => app.execute(`return !!document.querySelector('.blocklyWidgetDiv .blocklyMenuItemHighlight');`)
          .catch(() => false), 'a highlighted item');
        const items = await menuItemContrasts(app);
        if (name === 'workspace' && !items.some((item) => item.disabled)) failures.push(`${label}: no disabled item to check`);
        // The light menus are the editor's own.
        for (const item of dark ? items : []) {
          if (item.contrast < 4.5) {
            failures.push(`${label}: ${name} menu item "${item.text}"${item.disabled ? ' (disabled)' : ''}`
              + `${item.highlighted ? ' (highlighted)' : ''} at ${item.contrast.toFixed(2)}:1`);
          }
        }
        await picture(`${width}x${height}-${mode}-${name}-menu`, screen(display), [width, height]);
        await closeMenu(app, display);
      }
    }
  }
  assert.deepEqual(failures, []);
}, { display, timeout: 180_000 });
