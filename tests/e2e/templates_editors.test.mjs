// The template editor and the category editor as a user works them, and template files:
// exported through the file dialog, imported into a fresh profile.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';

import { appTest, saveFailureArtifacts, startApp, until } from './lib/app.mjs';
import { ENTER, ESCAPE, buildChain, centreOf, click, openEditor, press } from './page_helpers.mjs';
import {
  answerPrompt, blockCount, chains, clickFlyoutButton, dragTemplateBlock, flyoutItems, isOpen, openMyTemplates,
  storedTemplates, typeInto,
} from './templates_helpers.mjs';

const CATEGORIES_KEY = 'tovali-xel-template-categories';
const storedCategories = (app) => app.execute(`return JSON.parse(localStorage.getItem('${CATEGORIES_KEY}') || '[]');`);

async function clearField(app, selector) {
  const element = await app.request('POST', '/element', { using: 'css selector', value: selector });
  await app.request('POST', `/element/${Object.values(element)[0]}/clear`, {});
}

const editorState = (app) => app.execute(`
  const value = (id) => document.getElementById(id).value;
  const text = (id) => document.getElementById(id).textContent;
  const select = document.getElementById('templateCategory');
  return {
    name: value('templateName'), description: value('templateDescription'),
    category: select.selectedIndex < 0 ? null : select.value,
    categories: [...select.options].map((o) => o.textContent),
    icon: [...document.querySelectorAll('#templateIconSelector .selected')].map((e) => e.dataset.icon),
    color: [...document.querySelectorAll('#templateColorSelector .selected')].map((e) => e.title),
    preview: [text('templatePreviewIcon'), text('templatePreviewName'), text('templatePreviewBlocks'), text('templatePreviewText')],
    border: document.querySelector('.template-preview-box').style.borderLeftColor,
  };`);

// A template saved from a chain of the workspace, the chain then removed.
function saveTemplate(app, name, options, rows) {
  return app.execute(`
    const [name, options, rows] = arguments;
    let previous = null, first = null;
    for (const [type, text] of rows) {
      const block = workspace.newBlock(type);
      if (text !== null) block.setFieldValue(text, 'TEXT');
      block.initSvg(); block.render();
      if (previous) previous.nextConnection.connect(block.previousConnection); else first = block;
      previous = block;
    }
    const record = templateManager.saveTemplate(name, first, options);
    first.dispose(false);
    return record;`, name, options, rows);
}

const dialogsOf = async (app, kind) => (await app.dialogs()).filter((d) => d.kind === kind);

appTest('the template editor changes name, category, icon and colour; the category editor adds, renames and deletes', async (app) => {
  await openEditor(app);
  const template = await saveTemplate(app, 'Memo', { color: 0 },
    [['tovali_noun', '議事録'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]]);
  await openMyTemplates(app);
  await clickFlyoutButton(app, '編集: \u{1F4E6} Memo');
  await until(() => isOpen(app, 'templateEditorModal'), 'the template editor');
  assert.deepEqual(await editorState(app), {
    name: 'Memo', description: '', category: 'default', categories: ['デフォルト'], icon: ['custom'], color: ['red'],
    preview: ['\u{1F4E6}', 'Memo', '(3 ブロック)', '議事録'], border: 'rgb(210, 45, 45)',
  });

  // A template whose category is gone opens with none selected, and is saved into the
  // default category.
  await app.execute(`const list = JSON.parse(localStorage.getItem('tovali-xel-templates'));
    list[0].category = 'gone'; localStorage.setItem('tovali-xel-templates', JSON.stringify(list));
    templateManager.showTemplateEditor(arguments[0]);`, template.id);
  assert.equal((await editorState(app)).category, null);
  await app.execute(`document.getElementById('btnSaveTemplateEdit').click();`);
  await until(async () => !(await isOpen(app, 'templateEditorModal')));
  assert.deepEqual([(await storedTemplates(app))[0].category, (await storedTemplates(app))[0].color], ['default', 0]);
  await openMyTemplates(app);
  await clickFlyoutButton(app, '編集: \u{1F4E6} Memo');
  await until(() => isOpen(app, 'templateEditorModal'));

  // An empty name is refused and nothing changes; the preview names the field meanwhile.
  await clearField(app, '#templateName');
  await app.execute(`document.getElementById('templateName').dispatchEvent(new Event('input'));`);
  assert.equal((await editorState(app)).preview[1], 'テンプレート名');
  await app.queueDialogs(['ok']);
  await click(app, await centreOf(app, '#btnSaveTemplateEdit'));
  const refusal = await until(async () => (await dialogsOf(app, 'message'))[0], 'the name-required alert');
  assert.equal(refusal.message, 'テンプレート名を入力してください。');
  assert.equal(await isOpen(app, 'templateEditorModal'), true);
  assert.equal((await storedTemplates(app))[0].name, 'Memo');

  // A new category takes the colour chosen at that moment and is selected; the template
  // moves into it only on Save.
  await typeInto(app, '#templateName', '  議事録の要約  ');
  await click(app, await centreOf(app, '#templateColorSelector [title="blue"]'));
  assert.equal(await answerPrompt(app, '  仕事  ', async () => click(app, await centreOf(app, '#btnNewCategory'))),
    'カテゴリ名を入力:');
  const [work] = await until(async () => {
    const list = await storedCategories(app);
    return list.length === 1 ? list : null;
  }, 'the new category');
  assert.deepEqual([work.name, work.color, work.order], ['仕事', 230, 1]);
  assert.equal((await editorState(app)).category, work.id);
  assert.equal((await storedTemplates(app))[0].category, 'default');
  await click(app, await centreOf(app, '#templateIconSelector [title="star"]'));
  assert.deepEqual((await editorState(app)).preview.slice(0, 2), ['\u2B50', '  議事録の要約  ']);
  await click(app, await centreOf(app, '#btnSaveTemplateEdit'));
  await until(async () => !(await isOpen(app, 'templateEditorModal')), 'the editor to close');
  const [saved] = await storedTemplates(app);
  assert.deepEqual([saved.name, saved.description, saved.icon, saved.color, saved.category, saved.blockCount],
    ['議事録の要約', '', 'star', 230, work.id, 3]);

  // The block shows it at the next opening; one category used, so no headings.
  await openMyTemplates(app);
  assert.deepEqual((await flyoutItems(app))[0], ['block', `tovali_template_${template.id}`]);
  assert.deepEqual(await app.execute(`const b = workspace.getFlyout().getWorkspace().getTopBlocks(false)[0];
    return [b.inputList[0].fieldRow[0].getText(), b.getColour()];`),
  ['\u2B50 議事録の要約', await app.execute('return Blockly.utils.colour.hueToHex(230);')]);

  // Escape closes the editor without saving and forgets the template.
  await clickFlyoutButton(app, '編集: \u2B50 議事録の要約');
  await until(() => isOpen(app, 'templateEditorModal'));
  await typeInto(app, '#templateName', 'x');
  await press(app, ESCAPE);
  await until(async () => !(await isOpen(app, 'templateEditorModal')));
  assert.equal(await app.execute('return templateEditor.currentTemplate;'), null);
  assert.equal((await storedTemplates(app))[0].name, '議事録の要約');

  // The category editor: the default category first, with its badge and no buttons.
  await openMyTemplates(app);
  await clickFlyoutButton(app, 'カテゴリ管理');
  await until(() => isOpen(app, 'categoryEditorModal'), 'the category editor');
  const list = () => app.execute(`return [...document.querySelectorAll('#categoryList li')].map((li) => [
    li.querySelector('.category-name').textContent, li.querySelectorAll('button').length,
    (li.querySelector('.category-badge') || {}).textContent || null]);`);
  assert.deepEqual(await list(), [['デフォルト', 0, 'システム'], ['仕事', 2, null]]);

  // Added with Enter, shown as text, not markup; an empty name adds nothing.
  await press(app, ENTER);
  assert.equal((await list()).length, 2);
  await typeInto(app, '#newCategoryName', '<b>bold</b>');
  await press(app, ENTER);
  await until(async () => (await list()).length === 3, 'the added category');
  assert.deepEqual((await list())[2], ['<b>bold</b>', 2, null]);
  assert.equal(await app.execute(`return document.querySelectorAll('#categoryList b').length;`), 0);
  assert.equal(await app.execute(`return document.getElementById('newCategoryName').value;`), '');

  // Renaming: blank and unchanged names change nothing; a new one is stored trimmed.
  const rename = async () => click(app, await centreOf(app, '#categoryList li:nth-child(2) .category-edit-btn'));
  for (const answer of ['   ', '仕事', null]) {
    await answerPrompt(app, answer, rename);
  }
  assert.equal((await storedCategories(app))[0].name, '仕事');
  await answerPrompt(app, ' 事務 ', rename);
  await until(async () => (await list())[1][0] === '事務', 'the renamed category');
  assert.equal((await storedCategories(app))[0].name, '事務');

  // Deleting asks; "no" keeps it, "yes" moves its template to the default category.
  await app.queueDialogs(['cancel', 'ok']);
  await click(app, await centreOf(app, '#categoryList li:nth-child(2) .category-delete-btn'));
  await until(async () => (await dialogsOf(app, 'confirm')).length === 1, 'the first question');
  assert.equal((await list()).length, 3);
  await click(app, await centreOf(app, '#categoryList li:nth-child(2) .category-delete-btn'));
  await until(async () => (await list()).length === 2, 'the deleted category');
  const questions = await dialogsOf(app, 'confirm');
  assert.equal(questions[1].message, 'このカテゴリを削除しますか？\n事務');
  assert.equal((await storedTemplates(app))[0].category, 'default');
  assert.deepEqual((await storedCategories(app)).map((c) => c.name), ['<b>bold</b>']);

  await click(app, await centreOf(app, '#btnCloseCategoryEditorFooter'));
  await until(async () => !(await isOpen(app, 'categoryEditorModal')), 'the category editor to close');

  // Deleting the template from "My Templates" asks first.
  await openMyTemplates(app);
  await app.queueDialogs(['ok']);
  await clickFlyoutButton(app, '削除: \u2B50 議事録の要約');
  await until(async () => (await storedTemplates(app)).length === 0, 'the deleted template');
  assert.equal((await dialogsOf(app, 'confirm')).at(-1).message, 'このテンプレートを削除しますか？\n議事録の要約');
}, { timeout: 180_000 });

appTest('a template exported through the file dialog is imported into a fresh profile', async (app) => {
  await openEditor(app);
  const dir = path.join(app.profile, 'home', 'templates');
  await fsp.mkdir(dir, { recursive: true });
  const template = await saveTemplate(app, 'Plan: a/b  c', { color: 0, icon: 'rocket', description: 'd"\\' },
    [['tovali_noun', '計画'], ['tovali_particle_wo', null], ['tovali_verb_create', null]]);
  await openMyTemplates(app);
  const chosen = path.join(dir, 'plan');
  await app.queueDialogs([chosen]);
  await clickFlyoutButton(app, 'エクスポート: \u{1F680} Plan: a/b  c');
  const file = `${chosen}.tovali-template`;
  await until(() => fsp.access(file).then(() => true, () => false), 'the template file');
  assert.deepEqual((await dialogsOf(app, 'save'))[0], {
    kind: 'save', title: 'Export Template', defaultName: 'Plan__a_b_c.tovali-template',
    filters: [{ name: 'Tovali Template', extensions: ['tovali-template'] }], answer: chosen,
  });
  const text = await fsp.readFile(file, 'utf8');
  const json = JSON.parse(text);
  assert.deepEqual(Object.keys(json), ['exportedAt', 'exportedFrom', 'template', 'type', 'version']);
  assert.deepEqual(Object.keys(json.template), ['blockCount', 'blocks', 'category', 'color', 'description', 'icon',
    'name', 'previewText']);
  assert.equal(text, JSON.stringify(json, null, 2));
  assert.match(json.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual({ ...json, exportedAt: null }, {
    exportedAt: null, exportedFrom: 'Tovali Xel v1.2.0', type: 'tovali-template', version: '1.0.0',
    template: { blockCount: 3, blocks: template.blocks, category: 'default', color: 0, description: 'd"\\',
      icon: 'rocket', name: 'Plan: a/b  c', previewText: '計画' },
  });

  // A folder that is not there: the alert says why.
  await app.queueDialogs([path.join(dir, 'missing', 'x.tovali-template'), 'ok']);
  await clickFlyoutButton(app, 'エクスポート: \u{1F680} Plan: a/b  c');
  const failed = await until(async () => (await dialogsOf(app, 'message'))[0], 'the export failure');
  assert.equal(failed.message, 'エクスポートに失敗しました: Failed to write file: No such file or directory (os error 2)');

  // Another installation: the same template, new identity, placed as its chain.
  const other = await startApp();
  try {
    await openEditor(other);
    await openMyTemplates(other);
    await other.queueDialogs([file]);
    await clickFlyoutButton(other, 'テンプレートをインポート');
    const [imported] = await until(async () => {
      const listed = await storedTemplates(other);
      return listed.length === 1 ? listed : null;
    }, 'the imported template');
    assert.deepEqual((await dialogsOf(other, 'open'))[0], {
      kind: 'open', title: 'Import Template', defaultName: '',
      filters: [{ name: 'Tovali Template', extensions: ['tovali-template'] }], answer: file,
    });
    assert.notEqual(imported.id, template.id);
    assert.notEqual(imported.createdAt, template.createdAt);
    for (const field of ['name', 'blocks', 'color', 'icon', 'category', 'description', 'blockCount', 'previewText']) {
      assert.deepEqual(imported[field], template[field], field);
    }
    assert.equal(imported.importedFrom, 'Tovali Xel v1.2.0');
    await openMyTemplates(other);
    await dragTemplateBlock(other, imported.id, await centreOf(other, '#blocklyDiv'));
    await until(async () => (await blockCount(other)) === 3, 'the placed chain');
    assert.deepEqual(await chains(other), [['tovali_noun:計画', 'tovali_particle_wo', 'tovali_verb_create']]);

    // Files that are not templates are refused with the reason; cancelling does nothing.
    const wrongType = path.join(dir, 'wrong.tovali-template');
    await fsp.writeFile(wrongType, JSON.stringify({ type: 'template', template: {} }));
    const noTemplate = path.join(dir, 'null.tovali-template');
    await fsp.writeFile(noTemplate, JSON.stringify({ type: 'tovali-template', template: null }));
    await other.queueDialogs([wrongType, 'ok', noTemplate, 'ok', null]);
    for (let i = 1; i <= 3; i += 1) {
      await openMyTemplates(other);
      await clickFlyoutButton(other, 'テンプレートをインポート');
      await until(async () => (await dialogsOf(other, 'open')).length === i + 1, 'the open dialog');
    }
    await until(async () => (await dialogsOf(other, 'message')).length === 2, 'the two refusals');
    assert.deepEqual((await dialogsOf(other, 'message')).map((d) => d.message), [
      'インポートに失敗しました: Invalid template file format: missing or incorrect type field',
      'インポートに失敗しました',
    ]);
    assert.equal((await storedTemplates(other)).length, 1);
  } catch (error) {
    await saveFailureArtifacts('template import in a fresh profile', other);
    throw error;
  } finally {
    await other.quit();
    await fsp.rm(other.profile, { recursive: true, force: true }).catch(() => {});
  }
}, { timeout: 180_000 });

appTest('a template imported while My Templates is open leaves the chains where the user sees them', async (app) => {
  await openEditor(app);
  await buildChain(app, [['tovali_noun', 'A'], ['tovali_particle_wo', null]], 0, 0);
  await buildChain(app, [['tovali_noun', 'B'], ['tovali_particle_ga', null]], 200, 120);
  const id = await app.execute(`return templateManager.saveTemplate('T', workspace.getTopBlocks(true)[0]).id;`);
  const file = path.join(app.profile, 'T.tovali-template');
  await app.execute(`return pageHelpers.call('export_template',
    { path: arguments[0], template: templateManager.exportTemplate(arguments[1]) });`, file, id);
  const seen = () => app.execute(`return workspace.getTopBlocks(true).map((b) => {
    const r = b.getSvgRoot().getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)]; });`);

  await openMyTemplates(app);
  const before = await seen();
  await app.queueDialogs([file]);
  await clickFlyoutButton(app, 'テンプレートをインポート');
  await until(async () => (await storedTemplates(app)).length === 2, 'the imported template');
  assert.deepEqual(await seen(), before);
  // Closed again, the flyout leaves them there too.
  await click(app, await centreOf(app, '.blocklyToolboxCategory', 0));
  await click(app, await centreOf(app, '.blocklyToolboxCategory', 0));
  await until(() => app.execute('return !workspace.getFlyout().isVisible();'), 'the flyout to close');
  assert.deepEqual(await seen(), before);
});
