// Pictures of the template dialogs in both appearances, in a large and in the smallest
// window, for a person to look at; each dialog must fit the window.
import assert from 'node:assert/strict';
import path from 'node:path';

import { appTest, repoRoot, until } from './lib/app.mjs';
import { openEditor, setWindowSize } from './page_helpers.mjs';
import { isOpen, openMyTemplates } from './templates_helpers.mjs';

const dir = path.join(repoRoot, 'test-artifacts', 'templates');

// The dialog box lies inside the window, and its body scrolls rather than overflowing.
const fits = (app, id) => app.execute(`
  const box = document.querySelector('#' + arguments[0] + ' .modal-content').getBoundingClientRect();
  return box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;`, id);

appTest('the template dialogs in both appearances at 1920x1000 and 800x600', async (app) => {
  await openEditor(app);
  await app.execute(`
    const first = workspace.newBlock('tovali_noun');
    first.setFieldValue('週次レポート', 'TEXT');
    first.initSvg(); first.render();
    const work = categoryManager.createCategory('仕事', 230);
    categoryManager.createCategory('<b>Markup</b> & long names that do not fit the list', 30);
    window.__template = templateManager.saveTemplate('週次レポートの要約', first,
      { color: 0, icon: 'rocket', category: work.id, description: '毎週の報告をまとめる' });
    templateManager.saveTemplate('依頼文', first, { color: 230, icon: 'chat' });`);

  const dialogs = [
    ['templateNameModal', `showTemplateNameModal(() => {});`],
    ['templateEditorModal', `templateManager.showTemplateEditor(window.__template.id);`],
    ['categoryEditorModal', `categoryEditor.showModal();`],
  ];
  for (const [width, height] of [[1920, 1000], [800, 600]]) {
    await setWindowSize(app, width, height);
    for (const mode of ['light', 'dark']) {
      if (await app.execute(`return document.documentElement.getAttribute('data-theme');`) !== mode) {
        await app.execute('toggleTheme();');
      }
      for (const [id, open] of dialogs) {
        await app.execute(open);
        await until(() => isOpen(app, id), id);
        await app.execute('return new Promise((resolve) => requestAnimationFrame(() => resolve(true)));');
        assert.equal(await fits(app, id), true, `${id} at ${width}x${height}`);
        await app.screenshot(path.join(dir, `${id}-${mode}-${width}x${height}.png`));
        await app.execute('document.getElementById(arguments[0]).classList.remove("modal-visible");', id);
      }
      // "My Templates" with templates in two categories: a heading for each.
      await openMyTemplates(app);
      await app.screenshot(path.join(dir, `my-templates-${mode}-${width}x${height}.png`));
      await app.execute('workspace.getToolbox().clearSelection();');
    }
  }
}, { timeout: 180_000 });
