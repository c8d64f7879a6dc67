// What the template tests share: the block menu's "Save as Template", the "My Templates"
// category and its buttons, typing into fields and answering the page's text prompt.
import { until } from './lib/app.mjs';
import { centreOf, click, dragFromTo, grabPointOf, pointer } from './page_helpers.mjs';

export const TEMPLATES_KEY = 'tovali-xel-templates';

export const storedTemplates = (app) =>
  app.execute(`return JSON.parse(localStorage.getItem('${TEMPLATES_KEY}') || '[]');`);

export const isOpen = (app, id) =>
  app.execute('return document.getElementById(arguments[0]).classList.contains("modal-visible");', id);

// Types `text` into the field matched by `selector`, as the keyboard does.
export async function typeInto(app, selector, text) {
  const element = await app.request('POST', '/element', { using: 'css selector', value: selector });
  const id = Object.values(element)[0];
  await app.request('POST', `/element/${id}/value`, { text });
}

// Answers the page's text prompt (`window.prompt`) that `action` opens: a text typed before
// OK, or null for Cancel. Returns the question it asked.
export async function answerPrompt(app, answer, action) {
  const before = (await app.dialogs()).length;
  await app.queueDialogs([answer === null ? 'cancel' : { text: answer }]);
  await action();
  const shown = await until(async () => (await app.dialogs()).slice(before).find((d) => d.kind === 'prompt'),
    'the text prompt');
  return shown.message;
}

// Opens the block menu of `blockId` with a right click and answers the texts of its items.
// Blockly's menu does not take WebDriver's synthetic pointer on its items, and after it the
// driver's pointer no longer reaches the editor (and its typing loses Shift and non-ASCII
// keys): tests check the menu last and otherwise run the item's own action, as the menu
// would.
export async function blockMenu(app, blockId) {
  const at = await grabPointOf(app, blockId);
  await pointer(app, [
    { type: 'pointerMove', x: Math.round(at.x), y: Math.round(at.y) },
    { type: 'pointerDown', button: 2 },
    { type: 'pointerUp', button: 2 },
  ]);
  const items = await until(() => app.execute(`
    const items = [...document.querySelectorAll('.blocklyContextMenu .blocklyMenuItem')];
    return items.length ? items.map((item) => item.textContent) : null;`), 'the block menu');
  return items;
}

export async function runSaveAsTemplate(app, blockId) {
  await app.execute(`
    Blockly.ContextMenuRegistry.registry.getItem('save_as_template')
      .callback({ block: workspace.getBlockById(arguments[0]) });
    Blockly.ContextMenu.hide();`, blockId);
  await until(() => isOpen(app, 'templateNameModal'), 'the name dialog');
}

// Opens "My Templates" (the last category) and waits for its flyout.
export async function openMyTemplates(app) {
  const count = await app.execute(`return document.querySelectorAll('.blocklyToolboxCategory').length;`);
  // A click on the selected category closes it: start from no selection unless it is open.
  const selected = await app.execute(`
    const toolbox = workspace.getToolbox();
    const item = toolbox.getSelectedItem();
    const open = !!item && item.getId() === 'catMyTemplates' && workspace.getFlyout().isVisible();
    if (!open) toolbox.clearSelection();
    return open;`);
  if (!selected) {
    await click(app, await centreOf(app, '.blocklyToolboxCategory', count - 1));
  }
  await until(() => app.execute('return workspace.getFlyout().isVisible();'), 'the My Templates flyout');
}

// The flyout's items as the user sees them: ['label', text], ['block', type], ['button', text].
export function flyoutItems(app) {
  return app.execute(`
    return workspace.getFlyout().getContents().map((item) => item.getElement()).flatMap((element) => {
      if (element instanceof Blockly.FlyoutButton) {
        return [[element.isLabel() ? 'label' : 'button', element.getButtonText()]];
      }
      return element instanceof Blockly.BlockSvg ? [['block', element.type]] : []; // gaps
    });`);
}

// Clicks the flyout button (or label) whose text is `text`.
export async function clickFlyoutButton(app, text) {
  const at = await until(() => app.execute(`
    const item = workspace.getFlyout().getContents().map((i) => i.getElement())
      .find((e) => e instanceof Blockly.FlyoutButton && e.getButtonText() === arguments[0]);
    if (!item) return null;
    const r = item.getSvgRoot().getBoundingClientRect();
    return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`, text), `the button ${text}`);
  await click(app, at);
}

// Drags the template block of `templateId` from the open flyout to the page point `target`.
export async function dragTemplateBlock(app, templateId, target) {
  const source = await until(() => app.execute(`
    const block = workspace.getFlyout().getWorkspace().getTopBlocks(false)
      .find((b) => b.type === 'tovali_template_' + arguments[0]);
    if (!block) return null;
    const r = block.getSvgRoot().getBoundingClientRect();
    return { x: r.x + 8, y: r.y + 12 };`, templateId), 'the template block');
  await dragFromTo(app, source, target);
}

// The chains of the workspace, top to bottom, as rows of "type" or "type:text".
export function chains(app) {
  return app.execute(`
    return workspace.getTopBlocks(true).map((top) => {
      const rows = [];
      for (let b = top; b; b = b.getNextBlock()) rows.push(b.getField('TEXT') ? b.type + ':' + b.getFieldValue('TEXT') : b.type);
      return rows;
    });`);
}

export const blockCount = (app) => app.execute('return workspace.getAllBlocks(false).length;');
