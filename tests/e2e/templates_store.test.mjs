// The template store as the page runs it: migration of stored records, the derived block
// count and preview, categories and their order, import of file content, and a storage that
// refuses writes.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import { buildChain, openEditor } from './page_helpers.mjs';

const KEY = 'tovali-xel-templates';
const CATEGORY_KEY = 'tovali-xel-template-categories';

const stored = (app, key) => app.execute('return JSON.parse(localStorage.getItem(arguments[0]));', key);
const store = (app, key, value) => app.execute('localStorage.setItem(arguments[0], JSON.stringify(arguments[1]));', key, value);

// A serialized chain of [type, text or null] rows, as the editor stores it.
function chain(rows) {
  let next = null;
  for (const [type, text] of [...rows].reverse()) {
    const block = { type, id: `id-${type}-${text}` };
    if (text !== null) block.fields = { TEXT: text };
    if (next) block.next = { block: next };
    next = block;
  }
  return next;
}

// Stored records are migrated once, with their colour 0 and other values kept.
async function migration(app) {
  const blocks = chain([['tovali_noun', ' Report '], ['tovali_particle_wo', null], ['tovali_noun', 'Summary']]);
  const records = [
    // Version 1 with every optional field missing.
    { id: 'a', name: 'Old', blocks, createdAt: 't', version: '1' },
    // No version; colour 0 (red) and an empty description are kept, null takes the default.
    { id: 'b', name: 'Red', blocks, createdAt: 't', color: 0, description: '', icon: null, category: 'c1', blockCount: 99 },
    // Version 2 without a colour comes back unchanged: no default is filled in.
    { id: 'c', name: 'New', blocks, createdAt: 't', version: '2', icon: 'star', category: 'default', description: 'd', blockCount: 3, previewText: 'x' },
  ];
  await store(app, KEY, records);

  const templates = await app.execute('return templateManager.getTemplates();');
  const derived = { version: '2', blockCount: 3, previewText: 'Report Summary' };
  assert.deepEqual(templates, [
    { ...records[0], ...derived, color: 330, icon: 'custom', category: 'default', description: '' },
    { ...records[1], ...derived, icon: 'custom' },
    records[2],
  ]);
  // The first read wrote the migrated list back; a list with nothing to migrate is not written.
  assert.deepEqual(await stored(app, KEY), templates);
  assert.equal(await app.execute(`
    let writes = 0;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (...args) { writes += 1; return setItem.apply(this, args); };
    try { templateManager.getTemplates(); } finally { Storage.prototype.setItem = setItem; }
    return writes;`), 0);
  // Nothing stored: empty lists and the default category alone.
  assert.deepEqual(await app.execute(`localStorage.clear();
    return [templateManager.getTemplates(), categoryManager.getUserCategories(),
      categoryManager.getCategories().map((c) => c.id)];`), [[], [], ['default']]);
}

// Block count, preview text and proposed file name, cut without splitting a pair.
async function derivedFields(app) {
  const a46 = 'a'.repeat(46);
  const rows = [
    // [chain rows, count, preview]
    [[['tovali_noun', 'User'], ['tovali_particle_ga', null], ['tovali_noun', 'Data']], 3, 'User Data'],
    [[['tovali_particle_ga', null]], 1, ''],
    [[['tovali_other', '   '], ['tovali_other', '\tx ']], 2, 'x'],
    // Exactly 50 units stay whole; 51 give 47 and "...".
    [[['tovali_other', 'a'.repeat(24)], ['tovali_other', 'b'.repeat(25)]], 2, `${'a'.repeat(24)} ${'b'.repeat(25)}`],
    [[['tovali_other', 'a'.repeat(25)], ['tovali_other', 'b'.repeat(25)]], 2, `${'a'.repeat(25)} ${'b'.repeat(21)}...`],
    // An emoji across the 47th unit is left out whole rather than cut in two.
    [[['tovali_other', `${a46}\u{1F600}${'z'.repeat(10)}`]], 1, `${a46}...`],
    [[['tovali_other', `${'a'.repeat(45)}\u{1F600}${'z'.repeat(10)}`]], 1, `${'a'.repeat(45)}\u{1F600}...`],
  ];
  for (const [blocks, count, preview] of rows) {
    const data = chain(blocks);
    assert.deepEqual(await app.execute(
      'return [templateManager._countBlocks(arguments[0]), templateManager._generatePreviewText(arguments[0])];', data),
    [count, preview], JSON.stringify(blocks));
  }
  // Inputs count and give texts after the chain below; values that are not blocks count 0.
  const withInputs = { type: 'x', fields: { A: 'one', B: 7 }, next: { block: { type: 'y', fields: { T: 'two' } } },
    inputs: { IN: { block: { type: 'z', fields: { T: 'three' } } }, EMPTY: {} } };
  assert.deepEqual(await app.execute(`return [templateManager._countBlocks(arguments[0]),
    templateManager._generatePreviewText(arguments[0]), templateManager._countBlocks(null),
    templateManager._countBlocks('x'), templateManager._generatePreviewText([])];`, withInputs),
  [3, 'one two three', 0, 0, '']);

  // The file name proposed for a template.
  const sixty = 'n'.repeat(60);
  const names = [
    // [template name, proposed name before the extension]
    ['Plan: a/b  c', 'Plan__a_b_c'],
    ['<>:"/\\|?*', '_________'],
    ['週報\u3000まとめ \t\n x', '週報_まとめ_x'],
    ['tab\u0007bell', 'tab_bell'],
    [sixty, 'n'.repeat(50)],
    // An emoji across the 50th unit is left out whole.
    [`${'n'.repeat(49)}\u{1F600}z`, 'n'.repeat(49)],
    [`${'n'.repeat(48)}\u{1F600}z`, `${'n'.repeat(48)}\u{1F600}`],
  ];
  for (const [name, expected] of names) {
    assert.equal(await app.execute('return templateExportFileName(arguments[0]);', name), expected, name);
  }
}

// My Templates speaks the interface language.
async function interfaceLanguages(app) {
  await app.execute(`const b = workspace.newBlock('tovali_noun'); b.initSvg(); b.render();
    templateManager.saveTemplate('T', b, { icon: 'star' });`);
  const rows = [
    ['en', 'My Templates', ['Edit: \u2B50 T', 'Export: \u2B50 T', 'Delete: \u2B50 T', 'Manage Categories', 'Import Template'],
      'Save as Template', '\u2B50 T (1 blocks)'],
    ['fr', 'Mes modèles', ['Modifier: \u2B50 T', 'Exporter: \u2B50 T', 'Supprimer: \u2B50 T', 'Gérer les catégories',
      'Importer un modèle'], 'Enregistrer comme modèle', '\u2B50 T (1 blocs)'],
    ['ja', 'マイテンプレート', ['編集: \u2B50 T', 'エクスポート: \u2B50 T', '削除: \u2B50 T', 'カテゴリ管理',
      'テンプレートをインポート'], 'テンプレートとして保存', '\u2B50 T (1 ブロック)'],
  ];
  for (const [locale, category, buttons, menuItem, tooltip] of rows) {
    assert.deepEqual(await app.execute(`setLocale(arguments[0]);
      const items = generateTemplateCategory();
      const type = items.find((i) => i.kind === 'block').type;
      const block = workspace.newBlock(type);
      const tip = block.tooltip;
      block.dispose(false);
      return [workspace.getToolbox().getToolboxItemById('catMyTemplates').getName(),
        items.filter((i) => i.kind === 'button').map((i) => i.text),
        Blockly.ContextMenuRegistry.registry.getItem('save_as_template').displayText(), tip];`, locale),
    [category, buttons, menuItem, tooltip], locale);
  }
}

// Saving, editing and importing templates.
async function savingEditingImporting(app) {
  const ids = await buildChain(app, [['tovali_noun', 'A'], ['tovali_noun', 'B'], ['tovali_noun', 'C']]);
  // From the second block of three: that block and the one below it.
  const saved = await app.execute(`return templateManager.saveTemplate('Two', workspace.getBlockById(arguments[0]),
    { color: 0, icon: 'gem' });`, ids[1]);
  assert.match(saved.id, /^\d{13}_[0-9a-z]{1,9}$/);
  assert.match(saved.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  // Members in the order of the record, as stored.
  assert.deepEqual(await app.execute(`return Object.keys(JSON.parse(localStorage.getItem('${KEY}'))[0]);`), ['id', 'name', 'blocks', 'createdAt', 'version', 'color', 'icon',
    'category', 'description', 'blockCount', 'previewText']);
  assert.deepEqual([saved.blockCount, saved.previewText, saved.color, saved.icon, saved.category, saved.description],
    [2, 'B C', 0, 'gem', 'default', '']);
  assert.equal('x' in saved.blocks, false);

  // Only the five editable fields change; an unknown id changes nothing.
  const updated = await app.execute(`return templateManager.updateTemplate(arguments[0],
    { name: 'Renamed', blocks: { type: 'tovali_other' }, id: 'other', blockCount: 9 });`, saved.id);
  assert.deepEqual(updated, { ...saved, name: 'Renamed' });
  assert.equal(await app.execute(`return templateManager.updateTemplate('nope', { name: 'x' });`), null);
  assert.deepEqual(await stored(app, KEY), [updated]);

  // The file content leaves out what belongs to this installation.
  const content = await app.execute('return templateManager.exportTemplate(arguments[0]);', saved.id);
  assert.deepEqual(await app.execute('return Object.keys(templateManager.exportTemplate(arguments[0]));', saved.id),
    ['type', 'version', 'exportedAt', 'exportedFrom', 'template']);
  assert.deepEqual(content.template, { name: 'Renamed', description: '', color: 0, icon: 'gem', category: 'default',
    blocks: saved.blocks, blockCount: 2, previewText: 'B C' });

  // Import: a new record each time; a count of 0 is counted again.
  const imported = await app.execute(`const data = arguments[0];
    data.template.blockCount = 0; data.template.category = 'elsewhere';
    return [templateManager.importTemplate(data), templateManager.importTemplate(data)];`, content);
  for (const record of imported) {
    assert.notEqual(record.id, saved.id);
    assert.deepEqual([record.name, record.color, record.category, record.blockCount, record.importedFrom],
      ['Renamed', 0, 'elsewhere', 2, 'Tovali Xel v1.2.0']);
    assert.equal(record.importedAt, record.createdAt);
  }
  assert.notEqual(imported[0].id, imported[1].id);
  const refused = [
    null,
    { ...content, type: 'template' },
    { type: 'tovali-template' },
    { ...content, template: null },
    { ...content, template: { ...content.template, name: '' } },
    { ...content, template: { ...content.template, blocks: null } },
    { ...content, template: { ...content.template, name: 5 } },
    { ...content, template: { ...content.template, blocks: 'tovali_noun' } },
  ];
  for (const data of refused) {
    assert.equal(await app.execute('return templateManager.importTemplate(arguments[0]);', data), null, JSON.stringify(data));
  }
  assert.equal((await stored(app, KEY)).length, 3);
}

// Categories: order, display names, and deleting one moves its templates.
async function categories(app) {
  const made = await app.execute(`return ['A', 'B', 'C'].map((n) => categoryManager.createCategory(n, n === 'B' ? 0 : undefined));`);
  assert.deepEqual(made.map((c) => [c.name, c.color, c.order]), [['A', 330, 1], ['B', 0, 2], ['C', 330, 3]]);
  const [a, b, c] = made;
  // After a delete the next one follows the largest remaining order.
  assert.equal(await app.execute('return categoryManager.deleteCategory(arguments[0]);', c.id), true);
  assert.equal(await app.execute(`return categoryManager.createCategory('D').order;`), 3);
  assert.equal(await app.execute('return categoryManager.deleteCategory(arguments[0]);', b.id), true);
  assert.equal(await app.execute(`return categoryManager.createCategory('E').order;`), 4);

  // Sorted by order (equal orders keep the default first and the stored sequence).
  await app.execute('categoryManager.updateCategory(arguments[0], { order: 0 });', a.id);
  assert.deepEqual(await app.execute('return categoryManager.getSortedCategories().map((c) => c.name);'),
    ['category.default', 'A', 'D', 'E']);
  assert.deepEqual(await app.execute('return categoryManager.getCategories().map((c) => c.name);'),
    ['category.default', 'A', 'D', 'E']);

  const names = await app.execute(`const m = categoryManager;
    return [m.getCategoryDisplayName(m.getCategoryById('default')), m.getCategoryDisplayName({ name: 'category.default' }),
      m.getCategoryDisplayName({ name: 'category.nothing' }), m.getCategoryDisplayName({ name: '<b>x</b>' }),
      m.getCategoryDisplayName(null), m.getCategoryDisplayName({})];`);
  assert.deepEqual(names, ['デフォルト', 'デフォルト', 'category.nothing', '<b>x</b>', '', '']);

  // The default category is fixed.
  assert.deepEqual(await app.execute(`return [categoryManager.deleteCategory('default'),
    categoryManager.updateCategory('default', { name: 'x' }), categoryManager.updateCategory('nope', { name: 'x' }),
    categoryManager.deleteCategory('nope'), Object.isFrozen(categoryManager.getCategoryById('default'))];`),
  [false, null, null, false, true]);

  // Deleting A moves A's templates to the default category and leaves the others alone.
  await store(app, KEY, [
    { id: '1', name: 'in A', blocks: chain([['tovali_noun', 'x']]), version: '2', category: a.id, color: 0 },
    { id: '2', name: 'in E', blocks: chain([['tovali_noun', 'y']]), version: '2', category: made[2].id },
    { id: '3', name: 'also A', blocks: chain([['tovali_noun', 'z']]), version: '2', category: a.id },
  ]);
  const before = await stored(app, KEY);
  assert.equal(await app.execute('return categoryManager.deleteCategory(arguments[0]);', a.id), true);
  const after = await stored(app, KEY);
  assert.deepEqual(after, [{ ...before[0], category: 'default' }, before[1], { ...before[2], category: 'default' }]);
  assert.deepEqual((await stored(app, CATEGORY_KEY)).map((cat) => cat.name), ['D', 'E']);
}

// A full storage refuses a change: it is reported and the stored list and toolbox stay as they were.
async function fullStorage(app) {
  const ids = await buildChain(app, [['tovali_noun', 'Kept']]);
  await app.execute(`templateManager.saveTemplate('First', workspace.getBlockById(arguments[0]));`, ids[0]);
  const before = await stored(app, KEY);
  const flyoutButtons = () => app.execute(`
    const items = generateTemplateCategory();
    return items.filter((i) => i.kind === 'button').length;`);
  assert.equal(await flyoutButtons(), 5);

  // Fill the storage until one more character is refused.
  await app.execute(`
    let size = 1 << 20;
    let filler = '';
    for (;;) {
      try { localStorage.setItem('filler', filler + 'x'.repeat(size)); filler += 'x'.repeat(size); }
      catch (e) { if (size === 1) break; size = Math.floor(size / 2); }
    }`);
  await app.queueDialogs(['ok', 'ok']);
  await app.execute(`Blockly.ContextMenuRegistry.registry.getItem('save_as_template')
    .callback({ block: workspace.getBlockById(arguments[0]) });`, ids[0]);
  await until(() => app.execute(`return document.getElementById('templateNameModal').classList.contains('modal-visible');`));
  await app.execute(`document.getElementById('templateNameInput').value = 'Second';
    document.getElementById('btnSaveTemplateName').click();`);
  const message = await until(async () => (await app.dialogs()).find((d) => d.kind === 'message'), 'the alert');
  assert.match(message.message, /^テンプレートを保存できませんでした: /);
  assert.deepEqual(await stored(app, KEY), before);
  assert.equal(await flyoutButtons(), 5);

  // A category deleted while its templates cannot be rewritten comes back.
  await app.execute(`localStorage.removeItem('filler');
    const c = categoryManager.createCategory('Full');
    const t = templateManager.getTemplates();
    t[0].category = c.id;
    localStorage.setItem('tovali-xel-templates', JSON.stringify(t));
    window.__category = c.id;`);
  const templatesBefore = await stored(app, KEY);
  const categoriesBefore = await stored(app, CATEGORY_KEY);
  const result = await app.execute(`
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (key === 'tovali-xel-templates') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return setItem.call(this, key, value);
    };
    try { categoryManager.deleteCategory(window.__category); return 'deleted'; }
    catch (e) { return e.name; }
    finally { Storage.prototype.setItem = setItem; }`);
  assert.equal(result, 'QuotaExceededError');
  assert.deepEqual(await stored(app, KEY), templatesBefore);
  assert.deepEqual(await stored(app, CATEGORY_KEY), categoriesBefore);
}

// One application for the whole store: each part starts from empty lists and an empty
// workspace, so the parts stay independent without paying for a start each.
appTest('the template store in the page: migration, derived fields, language, records, categories, full storage', async (app) => {
  await openEditor(app);
  for (const part of [migration, derivedFields, interfaceLanguages, savingEditingImporting, categories, fullStorage]) {
    await app.execute(`localStorage.clear(); setLocale('ja'); workspace.clear();
      templateManager.refreshToolbox();`);
    await part(app);
  }
}, { timeout: 300_000 });
