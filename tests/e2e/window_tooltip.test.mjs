// A tooltip that a press closes leaves no blank box over the page: the part it covered is
// drawn again at once, not only with the page's next frame (a toolbar button's tooltip,
// closed by the click that opens a dialog, left one for as long as the dialog took to draw).
// Looked at on the screen itself, on an X display of the test's own where the pointer is a
// real one.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import { test } from 'node:test';

import { room, saveFailureArtifacts, startApp, startDisplay, until } from './lib/app.mjs';
import { openEditor } from './page_helpers.mjs';
import { differingPixels, screen, shownWindows, xdotool } from './x_helpers.mjs';

// GTK names a tooltip's window after the program (the test build's name is longer).
const TOOLTIP = '^tovali-xel';

// A green box with the tooltip `title`, drawn on the screen; answers its centre on the screen.
async function showBox(app, display, title) {
  const centre = await app.execute(`
    const box = document.createElement('div');
    box.title = arguments[0];
    Object.assign(box.style, { position: 'fixed', left: '500px', top: '250px', width: '240px',
      height: '120px', background: '#2e7d5b', zIndex: 5000 });
    document.body.appendChild(box);
    document.activeElement.blur();
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve({
      x: Math.round(620 + screenX), y: Math.round(310 + screenY + outerHeight - innerHeight) }))));`, title);
  await until(() => screen(display).pixel(centre.x, centre.y) === 0x2e7d5b, 'the box on the screen');
  return centre;
}

test('a tooltip closed by a press leaves the page under it drawn', { timeout: room(60_000) }, async () => {
  const { display, stop } = await startDisplay();
  const app = await startApp({ display });
  let passed = false;
  try {
    await openEditor(app);
    // A box with a tooltip that does not change when hovered or pressed: no frame of the
    // page's own draws under the closed tooltip again.
    const centre = await showBox(app, display, 'A tooltip long enough to cover some of the page');
    const before = screen(display);

    xdotool(display, 'mousemove', String(centre.x), String(centre.y));
    const [tooltip] = await until(() => {
      const shown = shownWindows(display, TOOLTIP);
      return shown.length > 0 && shown;
    }, 'the tooltip');
    const place = Object.fromEntries(xdotool(display, 'getwindowgeometry', '--shell', tooltip).split('\n')
      .map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
    const covered = { x: place.X, y: place.Y, width: place.WIDTH, height: place.HEIGHT };

    // The press closes the tooltip; the page under it is drawn again within a few frames
    // (the page draws no frame of its own here: without the fix it stays blank).
    xdotool(display, 'mousedown', '1');
    await until(() => shownWindows(display, TOOLTIP).length === 0, 'the tooltip to close');
    let blank = -1;
    const started = performance.now();
    for (let polls = 0; blank !== 0 && (polls < 40 || performance.now() - started < room(2000)); polls += 1) {
      if (polls > 0) await new Promise((resolve) => setTimeout(resolve, 50));
      blank = differingPixels(before, screen(display), covered);
    }
    xdotool(display, 'mouseup', '1');
    assert.equal(blank, 0, `pixels of the page not drawn again under the closed tooltip at ${JSON.stringify(covered)}`);
    passed = true;
  } catch (error) {
    await saveFailureArtifacts('closed tooltip', app);
    throw error;
  } finally {
    await app.quit();
    await stop();
    if (passed) await fsp.rm(app.profile, { recursive: true, force: true }).catch(() => {});
  }
});

// Without a GPU every partial redraw is answered from a drawing of the whole view; that
// drawing's surface is made once and kept while the view keeps its size.
test('partial redraws without a GPU reuse one drawing of the whole view', { timeout: room(60_000) }, async (t) => {
  const gpu = await fsp.readdir('/dev/dri').then((names) => names.some((n) => n.startsWith('renderD')), () => false);
  if (gpu) {
    t.skip('the engine renders on the GPU here');
    return;
  }
  const { display, stop } = await startDisplay();
  const app = await startApp({ display });
  let passed = false;
  try {
    await openEditor(app);
    const centre = await showBox(app, display, 'A tooltip over a box that nothing redraws');
    // Three tooltips, each closed by a press: three redraws of the part it covered.
    for (let round = 0; round < 3; round += 1) {
      xdotool(display, 'mousemove', String(centre.x + round), String(centre.y));
      await until(() => shownWindows(display, TOOLTIP).length > 0, 'the tooltip');
      xdotool(display, 'mousedown', '1');
      await until(() => shownWindows(display, TOOLTIP).length === 0, 'the tooltip to close');
      xdotool(display, 'mouseup', '1', 'mousemove', String(centre.x - 300), String(centre.y));
    }
    const events = await until(async () => {
      const all = await app.events();
      return all.includes('view-redraw whole') && all;
    }, 'a partial redraw drawn whole');
    // The engine was asked how it renders before the view's first draw, not inside a draw
    // handler: the question sets up EGL, a hitch that must not fall into a redraw.
    const asked = events.indexOf('view-rendering software');
    assert.ok(asked >= 0 && asked < events.indexOf('view-draw first'), `asked at ${asked}: ${events.join(', ')}`);
    const surfaces = events.filter((event) => event.startsWith('view-surface '));
    assert.equal(surfaces.length, 1, `drawings of the whole view made: ${surfaces.join(', ')}`);
    passed = true;
  } catch (error) {
    await saveFailureArtifacts('whole view reused', app);
    throw error;
  } finally {
    await app.quit();
    await stop();
    if (passed) await fsp.rm(app.profile, { recursive: true, force: true }).catch(() => {});
  }
});
