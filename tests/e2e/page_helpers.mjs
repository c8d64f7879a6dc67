// What the page tests do in the editor: wait for it, press keys, drag blocks with the
// pointer, and build chains through Blockly's own API.
import path from 'node:path';

import { repoRoot, until } from './lib/app.mjs';

export const screenshotDir = path.join(repoRoot, 'test-artifacts', 'page');

// The page has booted and draws frames: Blockly reports every change on the next frame, and
// under Xvfb the first frames come a few seconds after the page has loaded.
export async function openEditor(app) {
  await until(() =>
    app.execute(`return document.readyState === 'complete' && !!window.workspace
      && !document.querySelector('#blocklyDiv > .placeholder')
      && document.documentElement.classList.contains('booted');`),
  );
  // Blockly reports the boot's own changes on a later frame, and the preview updates they
  // start answer shortly after: let them pass so that a test sees only its own changes.
  await app.execute('return new Promise((resolve) => requestAnimationFrame(() => resolve(true)));');
  await app.execute('return new Promise((resolve) => setTimeout(() => resolve(true), 300));');
}

// Reloads the page (after a change of stored settings) and waits for the editor again.
export async function reload(app) {
  // The test's edits are no work to keep: without this the leave guard would hold the reload.
  // The window loads its page afresh as it does at start: any other load is refused.
  await app.execute(`if (window.projectManager) projectManager.resetDirtyState();
    window.beforeReload = true;`);
  await app.loadPage('tovali://app/index.html');
  // Scripts sent while the old page unloads fail: those polls count as "not yet".
  await until(() => app.execute('return !window.beforeReload && document.readyState === "complete";')
    .catch(() => false));
  await openEditor(app);
}

export function pointer(app, actions) {
  return app.request('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
  });
}

export async function click(app, point) {
  await pointer(app, [
    { type: 'pointerMove', x: Math.round(point.x), y: Math.round(point.y) },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerUp', button: 0 },
  ]);
}

// Presses a key with modifiers held: keys are WebDriver key values (see the constants).
export async function press(app, key, modifiers = []) {
  const actions = [];
  for (const modifier of modifiers) actions.push({ type: 'keyDown', value: modifier });
  actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
  for (const modifier of [...modifiers].reverse()) actions.push({ type: 'keyUp', value: modifier });
  await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

export const CONTROL = '\uE009';
export const SHIFT = '\uE008';
export const META = '\uE03D';
export const ESCAPE = '\uE00C';
export const ENTER = '\uE007';
export const ARROW_UP = '\uE013';

// What the system clipboard holds, as a paste into a field shows it.
export async function clipboardText(app) {
  await app.execute(`const area = document.createElement('textarea'); area.id = 'scratch';
    document.body.append(area); area.focus();`);
  await press(app, 'v', [CONTROL]);
  return app.execute(`const area = document.getElementById('scratch'); const value = area.value;
    area.remove(); return value;`);
}

// Centre of the element matched by `selector` (the nth match), once the columns around it
// have stopped moving: a busy machine may still be animating a toggle of the page's.
export function centreOf(app, selector, index = 0) {
  return app.execute(
    `const element = document.querySelectorAll(arguments[0])[arguments[1]];
     if (!element) return null;
     const moving = [];
     for (let node = element; node; node = node.parentElement) {
       for (const animation of node.getAnimations()) {
         if (animation instanceof CSSTransition && animation.playState === 'running') moving.push(animation.finished.catch(() => null));
       }
     }
     return Promise.all(moving).then(() => {
       const r = element.getBoundingClientRect();
       return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
     });`,
    selector,
    index,
  );
}

// Opens toolbox category `categoryIndex` with a click and drags its block `type` from the
// flyout, by its left edge, to `target` (page coordinates of the grabbed point), moving in
// small steps as a hand does.
export async function dragFromToolbox(app, categoryIndex, type, target) {
  await click(app, await centreOf(app, '.blocklyToolboxCategory', categoryIndex));
  const source = await until(() =>
    app.execute(
      `const flyout = workspace.getFlyout();
       if (!flyout || !flyout.isVisible()) return null;
       const block = flyout.getWorkspace().getTopBlocks(false).find((b) => b.type === arguments[0]);
       if (!block) return null;
       const r = block.getSvgRoot().getBoundingClientRect();
       return { x: r.x + 8, y: r.y + 12 };`,
      type,
    ),
  );
  await dragFromTo(app, source, target);
}

export async function dragFromTo(app, source, target) {
  const steps = [
    { type: 'pointerMove', x: Math.round(source.x), y: Math.round(source.y) },
    { type: 'pointerDown', button: 0 },
  ];
  const count = 12;
  for (let i = 1; i <= count; i += 1) {
    steps.push({
      type: 'pointerMove',
      duration: 15,
      x: Math.round(source.x + ((target.x - source.x) * i) / count),
      y: Math.round(source.y + ((target.y - source.y) * i) / count),
    });
  }
  steps.push({ type: 'pointerUp', button: 0 });
  await pointer(app, steps);
  // Done once Blockly has ended the gesture and reported it (on its next frame): a pointer
  // pressed while the last gesture is still open is ignored, so a drag straight after
  // another one could do nothing. A drop that connects also draws a ripple over the blocks
  // for 150 ms (a circle straight in the editor's SVG); a press on it misses the block.
  await until(() => app.execute(`return new Promise((resolve) => requestAnimationFrame(() =>
    setTimeout(() => resolve(!Blockly.Gesture.inProgress()
      && !Blockly.getMainWorkspace().getParentSvg().querySelector(':scope > circle')))));`), 'the drag to end');
}

// Page coordinates of the grab point (left edge, first row) of the block with `id`.
export function grabPointOf(app, id) {
  return app.execute(
    `const r = workspace.getBlockById(arguments[0]).getSvgRoot().getBoundingClientRect();
     return { x: r.x + 8, y: r.y + 12 };`,
    id,
  );
}

// Builds one chain at workspace position (x, y) from rows [type, text for TEXT or null];
// answers the block ids in chain order. Blockly reports the change on its next frame.
export function buildChain(app, rows, x = 0, y = 0) {
  return app.execute(
    `const [rows, x, y] = arguments;
     let previous = null;
     const ids = [];
     for (const [type, text] of rows) {
       const block = workspace.newBlock(type);
       if (text !== null) block.setFieldValue(text, 'TEXT');
       block.initSvg();
       block.render();
       if (previous) previous.nextConnection.connect(block.previousConnection);
       else block.moveBy(x, y);
       previous = block;
       ids.push(block.id);
     }
     return ids;`,
    rows,
    x,
    y,
  );
}

// The preview's state: its text, and whether it shows the placeholder or an error.
export function previewState(app) {
  return app.execute(`
    const preview = document.getElementById('promptPreview');
    const first = preview.firstElementChild;
    return {
      text: preview.textContent,
      placeholder: !!preview.querySelector('.placeholder'),
      error: !!first && !first.className && first.tagName === 'P',
      elements: preview.querySelectorAll('*').length,
    };`);
}

export function counterState(app) {
  return app.execute(`
    const counter = document.getElementById('blockCounter');
    const tip = counter.querySelector('.block-limit-tooltip');
    return {
      count: document.getElementById('blockCount').textContent,
      classes: [...counter.classList].filter((c) => c !== 'block-counter').sort(),
      tooltip: tip ? tip.textContent : null,
    };`);
}

// Sets the window's size (the GTK window, menu bar included) and waits until the page has
// laid itself out for it: the resize has reached the page, and the columns' 0.3 s moves
// have ended.
export async function setWindowSize(app, width, height) {
  await app.request('POST', '/window/rect', { width, height });
  await until(() => app.execute('return window.outerWidth === arguments[0] && window.outerHeight === arguments[1];',
    width, height), `a ${width} × ${height} window`);
  await app.execute(`return new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => resolve(true), 400))));`);
}
