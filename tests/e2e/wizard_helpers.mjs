// What the wizard tests share: opening the dialog, clicking cards, options and buttons as a
// user does, and reading the chain the editor holds and the stored custom wizards.
import { until } from './lib/app.mjs';
import { centreOf, click } from './page_helpers.mjs';

export const STORE_KEY = 'tovali-xel-custom-wizards';

export const isOpen = (app, id) =>
  app.execute('return document.getElementById(arguments[0]).classList.contains("modal-visible");', id);

// Clicks the element matched by `selector` whose text contains `text` (the first match).
export async function clickText(app, selector, text) {
  const index = await until(async () => {
    const found = await app.execute(
      `const nodes = [...document.querySelectorAll(arguments[0])];
       const i = nodes.findIndex((n) => n.offsetParent !== null && n.textContent.includes(arguments[1]));
       if (i >= 0) nodes[i].scrollIntoView({ block: 'center' });
       return i < 0 ? null : i + 1;`,
      selector,
      text,
    );
    return found;
  }, `${selector} with ${text}`);
  await click(app, await centreOf(app, selector, index - 1));
}

export async function press(app, id) {
  // Scrolled into view first, as a user scrolls a long dialog to reach it, and pressed once
  // it holds still: on a busy machine the dialog may still be laid out anew (a list drawn,
  // the focus moved into it) after the scroll.
  const centre = await until(() => app.execute(`const b = document.getElementById(arguments[0]);
    if (!b || b.hidden) return null;
    b.scrollIntoView({ block: 'center' });
    const at = () => { const r = b.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; };
    const first = at();
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const second = at();
      resolve(second.x === first.x && second.y === first.y && b.getClientRects().length > 0 ? second : null);
    })));`, id), `the button ${id}`);
  await click(app, centre);
}

// Opens the dialog with the toolbar button and waits for its list of cards.
export async function openWizard(app) {
  await click(app, await centreOf(app, '#btnWizard'));
  await until(async () => (await isOpen(app, 'wizardModal'))
    && (await app.execute('return document.querySelectorAll("#wizardCardList .wizard-card").length > 1;')),
  'the wizard list');
}

// The translation wizard up to its last screen: text, into Chinese.
export async function translationWizard(app) {
  await openWizard(app);
  await clickText(app, '.wizard-card', '翻訳ウィザード');
  await answer(app, 'テキスト');
  await answer(app, '中国語');
}

// The card titles in list order (the create card first), with their badges.
export function cards(app) {
  return app.execute(`return [...document.querySelectorAll('#wizardCardList .wizard-card')].map((card) => ({
    icon: card.querySelector('.wizard-card-icon').textContent,
    name: card.querySelector('.wizard-card-title').textContent,
    badge: card.querySelector('.wizard-custom-badge') ? card.querySelector('.wizard-custom-badge').textContent : null,
    actions: !!card.querySelector('.wizard-card-actions'),
  }));`);
}

// The question screen as shown: title, description and option rows.
export function questionScreen(app) {
  return app.execute(`return {
    title: document.getElementById('wizardStepTitle').textContent,
    description: document.getElementById('wizardStepDescription').textContent,
    options: [...document.querySelectorAll('#wizardStepOptions .wizard-option')].map((row) =>
      row.querySelector('.wizard-option-label').textContent),
    selected: [...document.querySelectorAll('#wizardStepOptions .wizard-option.selected')].map((row) =>
      row.querySelector('.wizard-option-label').textContent),
    dots: [...document.querySelectorAll('#wizardStepIndicator .wizard-step-dot')].map((d) =>
      d.textContent + (d.classList.contains('active') ? '*' : '') + (d.classList.contains('completed') ? '+' : '')),
    buttons: ['btnWizardBack', 'btnWizardCancel', 'btnWizardNext', 'btnWizardApply']
      .filter((id) => !document.getElementById(id).hidden),
  };`);
}

// The preview chips: [kind, label].
export function previewChips(app) {
  return app.execute(`return [...document.querySelectorAll('#wizardPreviewBlocks .wizard-preview-block')]
    .map((chip) => [[...chip.classList].find((c) => c.startsWith('block-')), chip.textContent]);`);
}

// Answers the current question by its option label and goes on.
export async function answer(app, label) {
  await clickText(app, '#wizardStepOptions .wizard-option', label);
  await press(app, 'btnWizardNext');
}

// Every chain of the editor, top to bottom: [type, TEXT or null] rows, with where the first
// block stands.
export function chains(app) {
  return app.execute(`return workspace.getTopBlocks(true).map((top) => {
    const rows = [];
    for (let b = top; b; b = b.getNextBlock()) rows.push([b.type, b.getField('TEXT') ? b.getFieldValue('TEXT') : null]);
    const xy = top.getRelativeToSurfaceXY();
    return { x: xy.x, y: xy.y, rows };
  });`);
}

export function store(app) {
  return app.execute('return JSON.parse(localStorage.getItem(arguments[0]));', STORE_KEY);
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

async function elementId(app, selector, index = 0) {
  const found = await until(async () => {
    const list = await app.request('POST', '/elements', { using: 'css selector', value: selector });
    return list.length > index ? list : null;
  }, `${selector} #${index}`);
  return found[index][ELEMENT];
}

// Types `text` into the field matched by `selector` (the nth match), as keys. The field is
// scrolled to the middle of the dialog's body first, as a user brings it into view: the
// driver's own scrolling may leave a field at the body's edge, where it counts as hidden.
export async function type(app, selector, text, index = 0) {
  const id = await elementId(app, selector, index);
  await app.execute(`arguments[0].scrollIntoView({ block: 'center' });`, { [ELEMENT]: id });
  await app.request('POST', `/element/${id}/click`, {});
  await app.request('POST', `/element/${id}/value`, { text });
}

// Chooses the entry whose text is `label` in the selection list matched by `selector`.
export async function choose(app, selector, label, index = 0) {
  const id = await elementId(app, selector, index);
  const options = await app.request('POST', `/element/${id}/elements`, { using: 'css selector', value: 'option' });
  for (const option of options) {
    const text = await app.request('GET', `/element/${option[ELEMENT]}/text`);
    if (text === label) {
      await app.request('POST', `/element/${option[ELEMENT]}/click`, {});
      return;
    }
  }
  throw new Error(`no entry ${label} in ${selector}`);
}

// Clicks the nth element matched by `selector`, scrolled into view first.
export async function clickOn(app, selector, index = 0) {
  await until(() => app.execute(`const node = document.querySelectorAll(arguments[0])[arguments[1]];
    if (!node) return false;
    node.scrollIntoView({ block: 'center' });
    return true;`, selector, index), selector);
  await click(app, await centreOf(app, selector, index));
}
