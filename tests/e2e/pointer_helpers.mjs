// The user's hand on the real X pointer, for the tests on a display of their own: a click on
// an element, and a drag of a block from the toolbox onto the canvas in a hand's small steps.
import { until } from './lib/app.mjs';
import { centreOf } from './page_helpers.mjs';
import { onScreen, xdotool } from './x_helpers.mjs';

// A click with the pointer on the centre of the element `selector`.
export async function pointerClick(app, display, selector) {
  const at = await onScreen(app, await until(() => centreOf(app, selector), selector));
  xdotool(display, 'mousemove', String(at.x), String(at.y), 'click', '1');
}

// A press at the screen point `from`, a move in a hand's small steps to `to`, and the release.
export function dragWithPointer(display, from, to) {
  xdotool(display, 'mousemove', String(from.x), String(from.y), 'mousedown', '1');
  for (let step = 1; step <= 12; step += 1) {
    const x = Math.round(from.x + ((to.x - from.x) * step) / 12);
    const y = Math.round(from.y + ((to.y - from.y) * step) / 12);
    xdotool(display, 'mousemove', String(x), String(y));
  }
  xdotool(display, 'mouseup', '1');
}

// A drag of the noun block from the first toolbox category onto the canvas's centre.
export async function dragNounWithPointer(app, display) {
  const count = await app.execute('return workspace.getAllBlocks(false).length;');
  await pointerClick(app, display, '.blocklyToolboxCategory');
  const from = await onScreen(app, await until(() => app.execute(`
    const flyout = workspace.getFlyout();
    if (!flyout || !flyout.isVisible()) return null;
    const block = flyout.getWorkspace().getTopBlocks(false).find((b) => b.type === 'tovali_noun');
    if (!block) return null;
    const r = block.getSvgRoot().getBoundingClientRect();
    return { x: r.x + 8, y: r.y + 12 };`), 'the toolbox flyout'));
  dragWithPointer(display, from, await onScreen(app, await centreOf(app, '#blocklyDiv')));
  await until(() => app.execute('return workspace.getAllBlocks(false).length === arguments[0] + 1;', count),
    'the dragged block on the canvas');
}
