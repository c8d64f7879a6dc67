// The project sidebar as a user works with it: a folder scan through the native folder
// picker, search, the tag filter, favourites, the tag editor and opening a listed project;
// its collapsed state across a restart and in a narrow window; pictures of it.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { after, test } from 'node:test';

import { appTest, makeProfile, repoRoot, room, saveFailureArtifacts, startApp, startDisplay, until } from './lib/app.mjs';
import { CONTROL, ENTER, ESCAPE, SHIFT, click, buildChain, centreOf, openEditor, pointer, press, setWindowSize } from './page_helpers.mjs';
import { editorSettled, fieldTexts, folder, pressButton, readJson, title, waitForTitle } from './project_helpers.mjs';
import { itemPoint, listed, painted, projectPoint, tagFilter, typeInto, writeProjects } from './sidebar_helpers.mjs';
import { luminance, onScreen, screen, xdotool } from './x_helpers.mjs';

// An X display of its own for the double-click with the real pointer.
const ownDisplay = await startDisplay();
after(() => ownDisplay.stop());
const { display } = ownDisplay;

const FOLDER_DIALOG = { kind: 'folder', title: 'Select Folder to Scan', defaultName: '', filters: [] };
const UNSAVED = { kind: 'confirm', title: '未保存の変更', message: '未保存の変更があります。破棄しますか？' };

const index = (app) => app.execute('return projectIndex.index;');
const shots = path.join(repoRoot, 'test-artifacts', 'sidebar');

async function scanFixture(dir) {
  return writeProjects(dir, [
    ['alpha.tovali', { name: 'Alpha <b>report</b>', description: 'Quarterly numbers', tags: ['work', 'urgent'], modifiedAt: '2025-03-01T00:00:00Z' }],
    ['beta.tovali', { name: 'Beta', tags: ['work'], modifiedAt: '2025-02-01T00:00:00Z' }],
    [`it's "here"/gamma.tovali`, { name: 'Gamma', tags: ['home', 'urgent'], modifiedAt: '2025-01-01T00:00:00Z' }],
    // Not listed: a tool's folder, and a file that is no project.
    ['node_modules/dep.tovali', { name: 'Dependency', modifiedAt: '2025-04-01T00:00:00Z' }],
    ['broken.tovali', '{"version":'],
  ]);
}

// Pictures of the sidebar and the tag editor for a person to look at: light and dark, in a
// large and in the smallest window, and the strip.
async function takeScreenshots(app) {
  const dir = await folder(app);
  await writeProjects(dir, [
    ['a.tovali', { name: 'Quarterly report for the board of directors', description: 'Numbers, risks and the plan for next year', tags: ['work', 'urgent'], modifiedAt: '2025-03-01T00:00:00Z' }],
    ['b.tovali', { name: 'Beta', tags: ['work'], modifiedAt: '2025-02-01T00:00:00Z' }],
    ['c.tovali', { name: 'レシピの要約', description: '週末の料理', tags: ['家', 'a-rather-long-tag-name'], modifiedAt: '2025-01-01T00:00:00Z' }],
    ['d.tovali', { name: 'Letter <to> "Ann"', modifiedAt: '2024-12-01T00:00:00Z' }],
  ]);
  const before = await app.execute('return projectIndex.getStats().totalProjects;');
  await app.queueDialogs([dir]);
  await app.execute('projectSidebar.scanFolder();');
  await until(() => app.execute('return projectIndex.getStats().totalProjects === arguments[0] + 4;', before));
  await app.execute(`const path = (name) => Object.keys(projectIndex.index.projects).find((p) => p.endsWith('/' + name));
    projectIndex.toggleFavorite(path('b.tovali'));
    for (const name of ['a.tovali', 'c.tovali']) projectIndex.addToIndex({ metadata: projectIndex.getProject(path(name)) }, path(name));
    projectSidebar.onTagFilter('work');
    projectSidebar.render();`);

  for (const [width, height] of [[1920, 1000], [800, 600]]) {
    await setWindowSize(app, width, height);
    // A narrow window shows the strip until the user opens the sidebar.
    await until(() => app.execute(`return document.body.classList.contains('layout-narrow') === (arguments[0] < 1280);`, width));
    await app.execute('if (!projectSidebar.isShownOpen()) projectSidebar.toggle();');
    for (const mode of ['light', 'dark']) {
      await app.execute(`if (document.documentElement.getAttribute('data-theme') !== arguments[0]) toggleTheme();`, mode);
      await painted(app);
      await app.screenshot(path.join(shots, `sidebar-${width}x${height}-${mode}.png`));
      await app.execute(`projectSidebar.showTagEditor(Object.keys(projectIndex.index.projects).find((p) => p.endsWith('/c.tovali')));`);
      await painted(app);
      await app.screenshot(path.join(shots, `tag-editor-${width}x${height}-${mode}.png`));
      await app.execute('projectSidebar.hideTagEditor();');
    }
  }
  await app.execute('projectSidebar.toggle();');
  await until(() => app.execute(`return Math.round(document.getElementById('projectSidebar').getBoundingClientRect().width) === 44;`));
  await painted(app);
  await app.screenshot(path.join(shots, 'sidebar-strip-800x600-dark.png'));
}

appTest('scan a folder, search, filter by tags, star, edit tags, open from the list; unsaved work, a vanished file', async (app) => {
  await openEditor(app);
  const dir = path.join(await folder(app), 'scan me');
  const [alpha, beta, gamma] = await scanFixture(dir);
  assert.deepEqual(await listed(app), { list: [], empty: 'プロジェクトがありません', favorites: null });

  // Cancelling the folder picker scans nothing.
  await app.queueDialogs([null]);
  await pressButton(app, 'btnScanFolder');
  await until(async () => (await app.dialogs()).length === 1, 'the folder picker');
  assert.deepEqual((await app.dialogs())[0], { ...FOLDER_DIALOG, answer: null });

  // The scan: its projects go into the index, not into the recent list.
  await app.queueDialogs([dir]);
  await pressButton(app, 'btnScanFolder');
  await until(async () => Object.keys((await index(app)).projects).length === 3, 'the scanned projects');
  assert.deepEqual(Object.keys((await index(app)).projects).sort(), [alpha, beta, gamma].sort());
  assert.deepEqual((await index(app)).recentOrder, []);
  assert.deepEqual(await tagFilter(app), { tags: ['home', 'urgent', 'work'], active: [], clear: false });
  assert.equal((await listed(app)).empty, 'プロジェクトがありません');

  // Search ignores case; the name shows literally, markup characters and all.
  await typeInto(app, '#projectSearch', 'REPORT');
  assert.deepEqual((await listed(app)).list, ['Alpha <b>report</b>']);
  await typeInto(app, '#projectSearch', 'nothing like it');
  assert.equal((await listed(app)).empty, '一致するプロジェクトがありません');
  // Spaces alone list every project, newest first.
  await typeInto(app, '#projectSearch', '  ');
  assert.deepEqual((await listed(app)).list, ['Alpha <b>report</b>', 'Beta', 'Gamma']);
  await typeInto(app, '#projectSearch', '');

  // Two tags: only the projects that carry both; Clear empties the selection.
  const chip = async (tag) => click(app, await until(() => app.execute(`
    const chip = [...document.querySelectorAll('#tagFilterContainer .tag-chip')].find((c) => c.textContent === arguments[0]);
    if (!chip) return null;
    const r = chip.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`, tag)));
  await chip('urgent');
  assert.deepEqual((await listed(app)).list, ['Alpha <b>report</b>', 'Gamma']);
  assert.deepEqual(await tagFilter(app), { tags: ['home', 'urgent', 'work'], active: ['urgent'], clear: true });
  await chip('work');
  assert.deepEqual((await listed(app)).list, ['Alpha <b>report</b>']);
  await typeInto(app, '#projectSearch', 'beta');
  assert.equal((await listed(app)).empty, '一致するプロジェクトがありません');
  await typeInto(app, '#projectSearch', '');
  await click(app, await until(() => app.execute(`
    const b = document.querySelector('#tagFilterContainer .tag-clear-btn');
    if (!b) return null;
    const r = b.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`)));
  assert.deepEqual(await tagFilter(app), { tags: ['home', 'urgent', 'work'], active: [], clear: false });

  // A star in the search list makes the favourites appear; the project's path, quotes and
  // apostrophe included, is what the star acts on.
  await typeInto(app, '#projectSearch', ' ');
  await click(app, await itemPoint(app, 'recentProjectsList', 'Gamma', '.project-item-fav-btn'));
  assert.deepEqual((await listed(app)).favorites, ['Gamma']);
  assert.deepEqual((await index(app)).favoriteOrder, [gamma]);

  // The tag editor: a typed tag without its spaces, a suggested one, a removed one.
  await click(app, await itemPoint(app, 'favoriteProjectsList', 'Gamma', '.project-item-tags-btn'));
  await until(() => app.execute(`return document.getElementById('tagEditorModal').classList.contains('modal-visible');`));
  const editor = () => app.execute(`return {
    current: [...document.querySelectorAll('#currentTagsList .tag-removable')].map((c) => c.firstChild.textContent),
    suggested: [...document.querySelectorAll('#suggestedTagsList .tag-chip')].map((c) => c.textContent),
  };`);
  assert.deepEqual(await editor(), { current: ['home', 'urgent'], suggested: ['work'] });
  await typeInto(app, '#newTagInput', '  Ideas  ');
  await press(app, ENTER);
  await until(async () => (await editor()).current.length === 3, 'the typed tag');
  assert.equal(await app.execute(`return document.getElementById('newTagInput').value;`), '');
  // The same tag again changes nothing; another case is another tag.
  await typeInto(app, '#newTagInput', 'Ideas');
  await pressButton(app, 'btnAddTag');
  await typeInto(app, '#newTagInput', 'ideas');
  await pressButton(app, 'btnAddTag');
  // Each change is written into the file before the editor shows it; the next click goes
  // where it is then drawn.
  await until(async () => (await editor()).current.length === 4, 'the second typed tag');
  await click(app, await until(() => app.execute(`
    const c = document.querySelector('#suggestedTagsList .tag-chip');
    const r = c.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`)));
  await until(async () => (await editor()).current.length === 5, 'the suggested tag');
  await click(app, await until(() => app.execute(`
    const chip = [...document.querySelectorAll('#currentTagsList .tag-removable')].find((c) => c.firstChild.textContent === 'home');
    const r = chip.querySelector('.tag-remove-btn').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`)));
  const edited = { current: ['urgent', 'Ideas', 'ideas', 'work'], suggested: [] };
  await until(async () => JSON.stringify(await editor()) === JSON.stringify(edited), 'the edited tags');
  assert.deepEqual((await readJson(gamma)).metadata.tags, edited.current);
  await pressButton(app, 'btnSaveTagsEdit');
  assert.equal(await app.execute(`return document.getElementById('tagEditorModal').classList.contains('modal-visible');`), false);
  assert.deepEqual((await index(app)).projects[gamma].tags, ['urgent', 'Ideas', 'ideas', 'work']);
  assert.deepEqual((await tagFilter(app)).tags, ['Ideas', 'ideas', 'urgent', 'work']);
  // Edited last, so newest in the search list.
  assert.deepEqual((await listed(app)).list, ['Gamma', 'Alpha <b>report</b>', 'Beta']);

  // Escape and a click beside the dialog close it too, keeping what was changed.
  const tagEditorOpen = () => app.execute(`return document.getElementById('tagEditorModal').classList.contains('modal-visible');`);
  for (const close of [() => press(app, ESCAPE), () => click(app, { x: 5, y: 300 })]) {
    await click(app, await itemPoint(app, 'recentProjectsList', 'Beta', '.project-item-tags-btn'));
    await until(tagEditorOpen, 'the tag editor');
    await close();
    await until(async () => !(await tagEditorOpen()), 'the tag editor closed');
  }

  // Opening a listed project: the editor, the title, the recent list.
  await typeInto(app, '#projectSearch', '');
  await typeInto(app, '#projectSearch', 'beta');
  await click(app, await itemPoint(app, 'recentProjectsList', 'Beta'));
  await waitForTitle(app, 'Beta - Tovali');
  assert.deepEqual(await fieldTexts(app), ['Beta']);
  assert.equal(await app.execute('return projectManager.getCurrentFilePath();'), beta);
  await typeInto(app, '#projectSearch', '');
  assert.deepEqual((await listed(app)).list, ['Beta']);
  await editorSettled(app);
  assert.equal(await app.execute('return projectManager.hasUnsavedChanges();'), false);

  await app.execute(`workspace.getTopBlocks(true)[0].setFieldValue('Beta two', 'TEXT');`);
  await waitForTitle(app, 'Beta * - Tovali');
  // Save writes to the opened file and names the project after it.
  await press(app, 's', [CONTROL]);
  await waitForTitle(app, 'beta - Tovali');
  assert.match(await fsp.readFile(beta, 'utf8'), /"TEXT": "Beta two"/);
  // The project manager's save updates the index and the sidebar.
  await until(async () => (await listed(app)).list[0] === 'beta', 'the saved name in the list');
  assert.deepEqual((await index(app)).recentOrder, [beta]);

  // A fresh project, then two more listed ones.
  await app.execute('return projectManager.newProject(false);');
  await waitForTitle(app, 'Untitled - Tovali');
  const dir2 = await folder(app);
  const [first, second] = await writeProjects(dir2, [
    ['first.tovali', { name: 'First', modifiedAt: '2025-01-01T00:00:00Z' }],
    ['second.tovali', { name: 'Second', modifiedAt: '2025-01-02T00:00:00Z' }],
  ]);
  await app.execute(`for (const p of arguments[0]) projectIndex.addToIndex({ metadata: { name: p[1] } }, p[0]);
    projectSidebar.render();`, [[first, 'First'], [second, 'Second']]);
  assert.deepEqual((await listed(app)).list, ['Second', 'First', 'beta']);

  // Unsaved work: the question; keeping the work changes nothing.
  await buildChain(app, [['tovali_noun', 'Unsaved']]);
  await waitForTitle(app, 'Untitled * - Tovali');
  const asked = (await app.dialogs()).length;
  await app.queueDialogs(['cancel']);
  await click(app, await itemPoint(app, 'recentProjectsList', 'First'));
  await until(async () => (await app.dialogs()).length === asked + 1, 'the question');
  assert.deepEqual((await app.dialogs())[asked], { ...UNSAVED, level: 'warning', answer: 'cancel' });
  await editorSettled(app);
  assert.deepEqual(await fieldTexts(app), ['Unsaved']);
  assert.equal(await title(app), 'Untitled * - Tovali');

  // Discarding it opens the project.
  await app.queueDialogs(['ok']);
  await click(app, await itemPoint(app, 'recentProjectsList', 'First'));
  await waitForTitle(app, 'First - Tovali');
  assert.deepEqual(await fieldTexts(app), ['First']);

  // A listed file that has gone: told, and kept when the user says so, removed when asked.
  await fsp.rm(second);
  for (const [answer, kept] of [['cancel', true], ['ok', false]]) {
    const shown = (await app.dialogs()).length;
    await app.queueDialogs([answer]);
    await click(app, await itemPoint(app, 'recentProjectsList', 'Second'));
    const question = await until(async () => (await app.dialogs())[shown], 'the question on a vanished file');
    assert.equal(question.title, 'プロジェクトファイルが見つかりません');
    assert.equal(question.message,
      `プロジェクトの読み込みに失敗しました: File not found: ${second}\n\nこのプロジェクトを一覧から削除しますか？`);
    await until(async () => (await app.execute('return projectIndex.hasProject(arguments[0]);', second)) === kept);
    // The opened project moves up once the pointer has left the list.
    await pointer(app, [{ type: 'pointerMove', ...(await centreOf(app, '.blocklyMainBackground')) }]);
    assert.deepEqual((await listed(app)).list, kept ? ['First', 'Second', 'beta'] : ['First', 'beta']);
    assert.equal(await title(app), 'First - Tovali');
  }

  // A change of language draws the sidebar's own texts again.
  await app.execute(`setLocale('fr');`);
  await until(async () => (await app.execute(`return document.querySelector('#recentProjectsList .project-item-fav-btn').title;`)) === 'Ajouter aux favoris');
  await typeInto(app, '#projectSearch', 'zzz');
  assert.equal((await listed(app)).empty, 'Aucun projet correspondant');
}, { timeout: 180_000 });

// The tags a user types into the tag editor are theirs: they go into the file, and every
// route that puts the entry back from its file (an open from the list or through the File
// dialog, a rescan that finds the file changed elsewhere, Save As onto the same file, Save)
// keeps them, the tag filter still finds the project by each.
appTest('tags entered in the tag editor go into the file and stay through open, save and rescan', async (app) => {
  await openEditor(app);
  const dir = path.join(await folder(app), 'tagged');
  const [file] = await writeProjects(dir, [['notes.tovali', { name: 'Notes', tags: ['stored'], modifiedAt: '2025-01-01T00:00:00Z' }]]);
  await app.queueDialogs([dir]);
  await pressButton(app, 'btnScanFolder');
  await until(async () => (await index(app)).projects[file], 'the scanned project');
  // A search of spaces lists every project, a scanned one too.
  await typeInto(app, '#projectSearch', ' ');

  const entry = async () => (await index(app)).projects[file];
  const item = (part) => until(() => app.execute(`
    const item = document.querySelector('#recentProjectsList .project-item[data-path="' + CSS.escape(arguments[0]) + '"]');
    const target = item && (arguments[1] ? item.querySelector(arguments[1]) : item.querySelector('.project-item-name'));
    if (!target) return null;
    const r = target.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`, file, part), 'the project in the list');
  const tagEditorOpen = () => app.execute(`return document.getElementById('tagEditorModal').classList.contains('modal-visible');`);
  const addTag = async (tag) => {
    await click(app, await item('.project-item-tags-btn'));
    await until(tagEditorOpen, 'the tag editor');
    await typeInto(app, '#newTagInput', tag);
    await press(app, ENTER);
    await until(async () => (await entry()).tags.includes(tag), `the tag ${tag}`);
    await press(app, ESCAPE);
    await until(async () => !(await tagEditorOpen()), 'the tag editor closed');
  };
  // The tags drawn on the project's line.
  const shown = () => app.execute(`const item = document.querySelector('#recentProjectsList .project-item[data-path="'
    + CSS.escape(arguments[0]) + '"]');
    return item ? [...item.querySelectorAll('.project-tag')].map((t) => t.textContent) : null;`, file);
  // The projects the tag filter lists for `tag`: a click on its chip, and another to clear it.
  const foundBy = async (tag) => {
    const chip = () => until(() => app.execute(`
      const chip = [...document.querySelectorAll('#tagFilterContainer .tag-chip')].find((c) => c.textContent === arguments[0]);
      if (!chip) return null;
      const r = chip.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`, tag), `the chip ${tag}`);
    await click(app, await chip());
    await until(async () => (await tagFilter(app)).active.includes(tag), `the filter ${tag}`);
    const { list } = await listed(app);
    await click(app, await chip());
    await until(async () => (await tagFilter(app)).active.length === 0, 'the filter cleared');
    return list;
  };
  const fileTags = async () => (await readJson(file)).metadata.tags;
  const given = [];
  const expectTags = async (tags, name) => {
    assert.deepEqual({ entry: (await entry()).tags, shown: await shown() }, { entry: tags, shown: tags });
    assert.deepEqual((await tagFilter(app)).tags, [...tags].sort());
    for (const tag of given) assert.deepEqual(await foundBy(tag), [name], `the filter ${tag}`);
  };

  // [route, what the user does, the project's name after it, the tags it brings from the
  // file]
  const routes = [
    ['open from the list', async () => {
      await click(app, await item());
      await waitForTitle(app, 'Notes - Tovali');
    }, 'Notes', []],
    ['open through the File dialog', async () => {
      const opened = (await entry()).lastOpened;
      await app.queueDialogs([file]);
      await press(app, 'o', [CONTROL]);
      await until(async () => (await entry()).lastOpened !== opened, 'the open');
    }, 'Notes', []],
    ['a rescan that finds the file changed elsewhere', async () => {
      // Another program adds a tag to the file. Later than the tag edit, which dates the
      // entry: only a newer file is taken.
      const changed = await readJson(file);
      changed.metadata.modifiedAt = new Date(Date.now() + 1000).toISOString();
      changed.metadata.tags.push('elsewhere');
      await fsp.writeFile(file, JSON.stringify(changed, null, 2));
      await app.queueDialogs([dir]);
      await pressButton(app, 'btnScanFolder');
      await until(async () => (await entry()).modifiedAt === changed.metadata.modifiedAt, 'the rescan');
    }, 'Notes', ['elsewhere']],
    ['Save As onto the same file', async () => {
      await app.queueDialogs([file]);
      await press(app, 's', [CONTROL, SHIFT]);
      await waitForTitle(app, 'notes - Tovali');
    }, 'notes', []],
    ['Save', async () => {
      const before = (await readJson(file)).metadata.modifiedAt;
      await press(app, 's', [CONTROL]);
      await until(async () => (await readJson(file)).metadata.modifiedAt !== before, 'the save');
    }, 'notes', []],
  ];
  const tags = ['stored'];
  for (const [route, act, name, fromFile] of routes) {
    const tag = `given ${given.length + 1}`;
    await addTag(tag);
    given.push(tag);
    await act();
    tags.push(tag, ...fromFile);
    try {
      await expectTags(tags, name);
      assert.deepEqual(await fileTags(), tags);
    } catch (error) {
      error.message = `${route}: ${error.message}`;
      throw error;
    }
  }
  assert.equal(await app.execute('return projectManager.hasUnsavedChanges();'), false);
}, { timeout: 180_000 });

// A tag removed and a tag added in the tag editor, then the route: afterwards the sidebar,
// the index and the project's file hold exactly the edited set. Each row starts in a folder
// of its own: "Notes" tagged keep and gone, and "Other" tagged theirs.
const EDITED = ['keep', 'added'];
const TAG_ROUTES = [
  {
    // The entry's tags must not be joined with the file's old ones when it is opened again.
    route: 'reopen from the sidebar',
    act: async ({ app, notes }) => {
      await app.execute('return projectManager.newProject(false);');
      await openListed(app, notes);
    },
  },
  {
    // The edit must be in the file, not only in the running page.
    route: 'restart with the same profile, then reopen',
    act: async (ctx) => {
      await ctx.app.quit();
      ctx.app = await startApp({ profile: ctx.profile });
      await openEditor(ctx.app);
      await openListed(ctx.app, ctx.notes);
    },
  },
  {
    // Another program changes the file after the edit; the newer file must not bring the
    // removed tag back nor lose the added one.
    route: 'a folder scan finding a newer file',
    act: async ({ app, dir, notes }) => {
      const changed = await readJson(notes);
      changed.metadata.description = 'changed elsewhere';
      changed.metadata.modifiedAt = new Date(Date.now() + 60_000).toISOString();
      await fsp.writeFile(notes, JSON.stringify(changed, null, 2));
      await app.queueDialogs([dir]);
      await pressButton(app, 'btnScanFolder');
      await until(async () => (await app.execute('return projectIndex.getProject(arguments[0]).description;', notes))
        === 'changed elsewhere', 'the rescan');
    },
  },
  {
    // The open project with unsaved work: the edit goes into its file without its blocks,
    // and its own save keeps the edit.
    route: 'save of the open project with unsaved work',
    open: true,
    unsaved: true,
    act: async ({ app, notes }) => {
      await press(app, 's', [CONTROL]);
      await until(async () => (await readJson(notes)).workspace.blocks.blocks[0].fields.TEXT === 'unsaved', 'the save');
    },
  },
  {
    // Save As over a file the index knows: the saved project keeps its own tags and takes
    // none of the replaced file's.
    route: 'Save As over a known file',
    open: true,
    target: 'other',
    act: async ({ app, other }) => {
      await app.queueDialogs([other]);
      await press(app, 's', [CONTROL, SHIFT]);
      await until(() => app.execute('return projectManager.getCurrentFilePath() === arguments[0];', other), 'the Save As');
    },
  },
];

// Lists every project (a search of a space) and opens the one at `file` from the list.
async function openListed(app, file) {
  await typeInto(app, '#projectSearch', ' ');
  await click(app, await projectPoint(app, file));
  await until(() => app.execute('return projectManager.getCurrentFilePath() === arguments[0];', file), `the open of ${file}`);
  await editorSettled(app);
}

// Removes gone and adds added in the tag editor of `file`, then presses Save.
async function editTags(app, file) {
  await typeInto(app, '#projectSearch', ' ');
  await click(app, await projectPoint(app, file, '.project-item-tags-btn'));
  const current = () => app.execute(`return document.getElementById('tagEditorModal').classList.contains('modal-visible')
    ? [...document.querySelectorAll('#currentTagsList .tag-removable')].map((c) => c.firstChild.textContent) : null;`);
  await until(async () => JSON.stringify(await current()) === '["keep","gone"]', 'the tag editor');
  await click(app, await until(() => app.execute(`
    const chip = [...document.querySelectorAll('#currentTagsList .tag-removable')].find((c) => c.firstChild.textContent === 'gone');
    const r = chip.querySelector('.tag-remove-btn').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`)));
  await until(async () => JSON.stringify(await current()) === '["keep"]', 'the tag removed');
  await typeInto(app, '#newTagInput', 'added');
  await press(app, ENTER);
  await until(async () => JSON.stringify(await current()) === JSON.stringify(EDITED), 'the tag added');
  await pressButton(app, 'btnSaveTagsEdit');
  await until(async () => (await current()) === null, 'the tag editor closed');
}

test('a tag removed and a tag added in the tag editor last through reopen, restart, rescan, save and Save As; a file that cannot take them is told', { timeout: room(300_000) }, async () => {
  const ctx = { profile: await makeProfile() };
  ctx.app = await startApp({ profile: ctx.profile });
  // Every row runs, each from a new project; the failures are told together.
  const failures = [];
  try {
    await openEditor(ctx.app);
    for (const [i, row] of TAG_ROUTES.entries()) {
      const { route } = row;
      const app = ctx.app;
      try {
        await app.execute(`projectSidebar.hideTagEditor(); return projectManager.newProject(false);`);
        ctx.dir = path.join(await folder(app), `route ${i}`);
        [ctx.notes, ctx.other] = await writeProjects(ctx.dir, [
          ['notes.tovali', { name: 'Notes', tags: ['keep', 'gone'], modifiedAt: '2025-01-01T00:00:00Z' }],
          ['other.tovali', { name: 'Other', tags: ['theirs'], modifiedAt: '2025-01-01T00:00:00Z' }],
        ]);
        await app.queueDialogs([ctx.dir]);
        await pressButton(app, 'btnScanFolder');
        await until(() => app.execute('return projectIndex.hasProject(arguments[0]) && projectIndex.hasProject(arguments[1]);',
          ctx.notes, ctx.other), 'the scan');
        if (row.open) await openListed(app, ctx.notes);
        if (row.unsaved) {
          await app.execute(`workspace.getTopBlocks(true)[0].setFieldValue('unsaved', 'TEXT');`);
          await waitForTitle(app, 'Notes * - Tovali');
        }

        await editTags(app, ctx.notes);
        // Written into the file at once, without the unsaved blocks.
        assert.deepEqual((await readJson(ctx.notes)).metadata.tags, EDITED, 'the file after the edit');
        assert.equal((await readJson(ctx.notes)).workspace.blocks.blocks[0].fields.TEXT, 'Notes', 'the blocks unsaved');
        if (row.unsaved) assert.equal(await title(app), 'Notes * - Tovali');

        await row.act(ctx);
        const target = ctx[row.target || 'notes'];
        const seen = await ctx.app.execute(`const item = document.querySelector('#recentProjectsList .project-item[data-path="'
          + CSS.escape(arguments[0]) + '"]');
          return { entry: projectIndex.getProject(arguments[0]).tags,
            shown: item ? [...item.querySelectorAll('.project-tag')].map((t) => t.textContent) : null };`, target);
        assert.deepEqual(seen, { entry: EDITED, shown: EDITED }, 'the sidebar');
        assert.deepEqual((await readJson(target)).metadata.tags, EDITED, 'the file');
        assert.deepEqual((await readJson(ctx.notes)).metadata.tags, EDITED, 'the edited file');
      } catch (error) {
        failures.push(`${route}: ${error.message}`);
        await saveFailureArtifacts(`tag-route-${i}`, ctx.app);
      }
    }
    assert.deepEqual(failures, []);

    // A file that cannot take the edit (it has gone): the user is told, and the project keeps
    // its tags.
    const { app } = ctx;
    const [gone] = await writeProjects(path.join(await folder(app), 'gone'), [
      ['notes.tovali', { name: 'Notes', tags: ['keep', 'gone'], modifiedAt: '2025-01-01T00:00:00Z' }]]);
    await app.queueDialogs([path.dirname(gone)]);
    await pressButton(app, 'btnScanFolder');
    await until(() => app.execute('return projectIndex.hasProject(arguments[0]);', gone), 'the scan');
    await fsp.rm(gone);
    await typeInto(app, '#projectSearch', ' ');
    await click(app, await projectPoint(app, gone, '.project-item-tags-btn'));
    const shown = (await app.dialogs()).length;
    await click(app, await until(() => app.execute(`
      const chip = [...document.querySelectorAll('#currentTagsList .tag-removable')].find((c) => c.firstChild.textContent === 'gone');
      const r = chip && chip.querySelector('.tag-remove-btn').getBoundingClientRect();
      return r ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`), 'the tag editor'));
    const told = await until(async () => (await app.dialogs()).slice(shown).find((d) => d.kind === 'message'), 'the message');
    assert.equal(told.message, `タグを保存できませんでした: File not found: ${gone}`);
    assert.deepEqual(await app.execute(`return [projectIndex.getProject(arguments[0]).tags,
      [...document.querySelectorAll('#currentTagsList .tag-removable')].map((c) => c.firstChild.textContent)];`, gone),
    [['keep', 'gone'], ['keep', 'gone']]);
  } finally {
    await ctx.app.quit();
  }
});

// The index of an earlier build, whose tag editor changed only the index: at the next start
// each file gets its entry's tags joined with its own, its time kept, and later opens and
// scans keep them. An entry whose file is not found has nothing more carried into it: it
// keeps its tags in the list until the file puts it back (a newer scan, an open, a save).
test('tags that an earlier build kept only in the index are carried into the files at start', { timeout: room(240_000) }, async () => {
  const profile = await makeProfile();
  let app = await startApp({ profile });
  try {
    await openEditor(app);
    const dir = path.join(await folder(app), 'earlier');
    const [notes, away] = await writeProjects(dir, [
      ['notes.tovali', { name: 'Notes', tags: ['from file'], modifiedAt: '2025-01-01T00:00:00Z' }],
      ['away.tovali', { name: 'Away', tags: ['its own'], modifiedAt: '2025-01-01T00:00:00Z' }],
    ]);
    await fsp.rename(away, `${away}.moved`);
    const entry = (file, name, tags) => ({
      path: file, name, description: null, tags, modifiedAt: '2025-01-01T00:00:00Z', lastOpened: null, isFavorite: false,
    });
    // A profile of an earlier build has no list of the paths whose tags are still to carry.
    await app.execute(`localStorage.setItem('tovali-project-index', JSON.stringify(arguments[0]));
      localStorage.removeItem('tovali-project-index-tags-pending');`, {
      projects: { [notes]: entry(notes, 'Notes', ['given here', 'from file']), [away]: entry(away, 'Away', ['given there']) },
      recentOrder: [notes, away],
      allTags: ['from file', 'given here', 'given there'],
      favoriteOrder: [],
    });
    await app.quit();

    const restart = async () => {
      app = await startApp({ profile });
      await openEditor(app);
    };
    const entryOf = (file) => app.execute('return projectIndex.getProject(arguments[0]);', file);
    const pending = () => app.execute(`return JSON.parse(localStorage.getItem('tovali-project-index-tags-pending'));`);
    await restart();
    await until(async () => (await pending()).length === 0, 'the tags carried into notes');
    const written = await readJson(notes);
    assert.deepEqual(written.metadata.tags, ['given here', 'from file']);
    assert.equal(written.metadata.modifiedAt, '2025-01-01T00:00:00Z', 'the file keeps its time');
    // The file that is away: its entry keeps its tags.
    assert.deepEqual(await entryOf(away), entry(away, 'Away', ['given there']));

    // Opened from the list, notes shows what its file holds now.
    await openListed(app, notes);
    assert.deepEqual((await entryOf(notes)).tags, ['given here', 'from file']);

    // Back in its place, the other file keeps its own tags at the next start, and its entry
    // the list's.
    await fsp.rename(`${away}.moved`, away);
    await app.quit();
    await restart();
    assert.deepEqual(await pending(), []);
    assert.deepEqual(await entryOf(away), entry(away, 'Away', ['given there']));
    // Another program changes it; the scan that finds it newer puts the entry back from it.
    const changed = await readJson(away);
    changed.metadata.modifiedAt = '2025-06-01T00:00:00Z';
    await fsp.writeFile(away, JSON.stringify(changed, null, 2));
    await app.queueDialogs([dir]);
    await pressButton(app, 'btnScanFolder');
    await until(async () => (await entryOf(away)).modifiedAt === '2025-06-01T00:00:00Z', 'the scan');
    assert.deepEqual((await entryOf(away)).tags, ['its own']);
    assert.deepEqual((await readJson(away)).metadata.tags, ['its own']);
    assert.deepEqual((await entryOf(notes)).tags, ['given here', 'from file']);
  } finally {
    await app.quit();
    await fsp.rm(profile, { recursive: true, force: true }).catch(() => {});
  }
});

// With the real pointer: the list moves the opened project to the top, but not under a
// pointer that is still clicking, so each click opens the project its row showed.
appTest('a double-click opens its row\'s project once; a quick click on the next row opens that row\'s', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  const files = await writeProjects(dir, [
    ['first.tovali', { name: 'First', modifiedAt: '2025-01-01T00:00:00Z' }],
    ['second.tovali', { name: 'Second', modifiedAt: '2025-01-02T00:00:00Z' }],
  ]);
  await app.execute(`for (const [file, name] of arguments[0]) projectIndex.addToIndex({ metadata: { name } }, file);
    projectSidebar.render();
    window.pointerAt = null;
    document.addEventListener('pointermove', (e) => { window.pointerAt = [e.screenX, e.screenY]; }, true);`,
  [[files[0], 'First'], [files[1], 'Second']]);
  assert.deepEqual((await listed(app)).list, ['Second', 'First']);
  const pathOf = { First: files[0], Second: files[1] };
  const loads = async () => (await app.events()).filter((event) => event === 'call load_project').length;
  // Where the pointer rests after its clicks.
  const away = await onScreen(app, await centreOf(app, '.blocklyMainBackground'));

  for (const { what, clicks, loaded } of [
    // The fault: the first click reordered the list, the second opened the other project.
    { what: 'a double-click on the second row', clicks: [{ row: 1, repeat: 2 }], loaded: 1 },
    // The next click, on the row above once the first has opened its project, finds that
    // row's project there.
    { what: 'a click on the second row, then on the first', clicks: [{ row: 1, repeat: 1 }, { row: 0, repeat: 1 }], loaded: 2 },
  ]) {
    const shown = (await listed(app)).list;
    const loadsBefore = await loads();
    let point;
    for (const { row, repeat } of clicks) {
      point = await itemPoint(app, 'recentProjectsList', shown[row]);
      const { x, y } = await onScreen(app, point);
      xdotool(display, 'mousemove', String(x), String(y));
      xdotool(display, 'click', '--repeat', String(repeat), '1');
      // The page has handled the clicks once it sees the move that came after them.
      xdotool(display, 'mousemove', String(x), String(y + 1));
      await until(async () => String(await app.execute('return window.pointerAt;')) === `${x},${y + 1}`, `the clicks of ${what}`);
      await waitForTitle(app, `${shown[row]} - Tovali`);
    }
    const opened = shown[clicks[clicks.length - 1].row];
    // A call made after the clicks: any open that they started has called before it.
    await app.execute(`return window.__TOVALI_INTERNALS__.invoke('get_lan_sharing_status', {});`);
    assert.equal((await loads()) - loadsBefore, loaded, what);
    assert.equal(await title(app), `${opened} - Tovali`, what);
    assert.equal(await app.execute('return projectManager.getCurrentFilePath();'), pathOf[opened], what);
    assert.deepEqual(await fieldTexts(app), [opened], what);
    // Under the resting pointer the rows keep their places, and the tooltip names the row
    // under it.
    assert.deepEqual((await listed(app)).list, shown, what);
    assert.equal(await app.execute(`return document.elementFromPoint(arguments[0], arguments[1]).closest('.project-item').title;`,
      point.x, point.y), pathOf[opened], what);
    // Once the pointer has left, the opened project is on top.
    xdotool(display, 'mousemove', String(away.x), String(away.y));
    await until(async () => (await listed(app)).list[0] === opened, `the list reordered after ${what}`);
  }
}, { display, timeout: 120_000 });

// With the real pointer: after a click has opened a project, the Recent list shows it first
// once the pointer has left the list, however it left: one quick move onto the canvas (one
// motion event outside the list), out of the window, or a key press while it rests there.
appTest('the project a click opened goes to the top of Recent however the pointer leaves', async (app) => {
  await openEditor(app);
  await setWindowSize(app, 1280, 800);
  const dir = await folder(app);
  const [first, second] = await writeProjects(dir, [
    ['first.tovali', { name: 'First', modifiedAt: '2025-01-01T00:00:00Z' }],
    ['second.tovali', { name: 'Second', modifiedAt: '2025-01-02T00:00:00Z' }],
  ]);
  const canvas = await onScreen(app, await centreOf(app, '.blocklyMainBackground'));
  const rect = await app.request('GET', '/window/rect');
  const outside = { x: rect.x + rect.width + 100, y: rect.y + rect.height + 100 };
  assert.ok(outside.x < 1920 && outside.y < 1080, 'a place outside the window');
  const leaves = [
    ['one quick move onto the canvas', () => xdotool(display, 'mousemove', String(canvas.x), String(canvas.y))],
    ['one move out of the window', () => xdotool(display, 'mousemove', String(outside.x), String(outside.y))],
    ['a key press', () => xdotool(display, 'key', 'Escape')],
  ];
  for (const [how, leave] of leaves) {
    // Second on top, drawn while the pointer is away from the list.
    xdotool(display, 'mousemove', String(canvas.x), String(canvas.y));
    await app.execute(`for (const [file, name] of arguments[0]) projectIndex.addToIndex({ metadata: { name } }, file);
      projectSidebar.render();`, [[first, 'First'], [second, 'Second']]);
    assert.deepEqual((await listed(app)).list, ['Second', 'First'], how);
    const { x, y } = await onScreen(app, await itemPoint(app, 'recentProjectsList', 'First'));
    xdotool(display, 'mousemove', String(x), String(y));
    xdotool(display, 'click', '1');
    await waitForTitle(app, 'First - Tovali');
    await until(() => app.execute('return projectIndex.index.recentOrder[0] === arguments[0];', first), `${how}: the open`);
    // Under the resting pointer the rows keep their places.
    assert.deepEqual((await listed(app)).list, ['Second', 'First'], how);
    leave();
    await until(async () => (await listed(app)).list[0] === 'First', `${how}: First on top`);
  }
}, { display, timeout: 120_000 });

// Each control of the sidebar, the tag editor, the toolbar and the prompt pane that Tab reaches, light and dark, in a
// large and the smallest window: its ring differs from what was drawn there unfocused by
// 3:1 in at least as many pixels as go once round the control (the chips' × included).
appTest('the focus rings of the sidebar, the tag editor, the toolbar and the prompt pane stand out 3:1 from what they sit on', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  const [file] = await writeProjects(dir, [['a.tovali', { name: 'Alpha', tags: ['work', 'home'], modifiedAt: '2025-01-01T00:00:00Z' }]]);
  await app.execute(`projectIndex.addToIndex({ metadata: { name: 'Alpha', tags: ['work', 'home'] } }, arguments[0]);
    projectIndex.addToIndex({ metadata: { name: 'Beta', tags: ['other'] } }, '/nowhere/beta.tovali');
    projectIndex.toggleFavorite(arguments[0]); projectSidebar.render();`, file);
  const TAB = '\uE004';
  const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const failures = [];
  // Tab from the focused control until the focus leaves `scope` or comes round again.
  const checkStops = async (scope, where) => {
    const seen = [];
    for (let presses = 0; presses < 16; presses += 1) {
      await press(app, TAB);
      const stop = await app.execute(`const el = document.activeElement;
        if (!el.closest(arguments[0])) return null;
        el.dataset.ringStop = el.dataset.ringStop || String(Math.random());
        return { id: el.dataset.ringStop, name: el.id || el.className || el.tagName };`, scope);
      if (!stop || seen.includes(stop.id)) break;
      seen.push(stop.id);
      // The screen shows a frame a little after the page's animation frames, on a busy
      // machine later still: a comparison that finds no ring is made again, twice at most,
      // so only a ring that never shows fails. Once one has failed, the rest are made once.
      // The control is measured once its column has stopped moving.
      const element = `document.querySelector('[data-ring-stop="' + arguments[0] + '"]')`;
      const margin = 5;
      let visible = false;
      let strong = 0;
      let needed = 0;
      const attempts = failures.length === 0 ? 3 : 1;
      for (let attempt = 0; attempt < attempts && !(visible && strong >= needed); attempt += 1) {
        await app.execute(`${element}.blur();`, stop.id);
        await painted(app);
        const unfocused = screen(display);
        visible = await app.execute(`const el = ${element}; el.focus(); return el.matches(':focus-visible');`, stop.id);
        await painted(app);
        const focused = screen(display);
        const rect = await app.execute(`const r = ${element}.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };`, stop.id);
        const corner = await onScreen(app, rect);
        needed = Math.round(2 * (rect.width + rect.height));
        strong = 0;
        for (let y = corner.y - margin; y < corner.y + rect.height + margin; y += 1) {
          for (let x = corner.x - margin; x < corner.x + rect.width + margin; x += 1) {
            if (ratio(focused.pixel(x, y), unfocused.pixel(x, y)) >= 3) strong += 1;
          }
        }
      }
      if (!visible || strong < needed) failures.push(`${where}: ${stop.name}: ${visible ? '' : 'no focus-visible, '}${strong} of ${needed} pixels at 3:1`);
    }
    if (seen.length < 3) failures.push(`${where}: only ${seen.length} stops`);
  };
  for (const [width, height] of [[1920, 1000], [800, 600]]) {
    await setWindowSize(app, width, height);
    // The keyboard goes to the window under the pointer, and an inactive window draws no
    // rings: the window in the screen's middle, the pointer on its canvas.
    await app.request('POST', '/window/rect', { x: 960 - width / 2, y: 540 - height / 2 });
    const canvas = await onScreen(app, await centreOf(app, '.blocklyMainBackground'));
    xdotool(display, 'mousemove', String(canvas.x), String(canvas.y));
    await until(() => app.execute('return document.hasFocus();'), 'the window active');
    await app.execute('if (!projectSidebar.isShownOpen()) projectSidebar.toggle();');
    for (const mode of ['light', 'dark']) {
      await app.execute(`if (document.documentElement.getAttribute('data-theme') !== arguments[0]) toggleTheme();`, mode);
      await app.execute(`document.getElementById('btnToggleSidebar').focus();`);
      await checkStops('#projectSidebar', `${width}x${height} ${mode} sidebar`);
      // The rest of the page draws the same rings: the toolbar, and the prompt pane's controls.
      await app.execute(`document.querySelector('.app-header').setAttribute('tabindex', '-1');
        document.querySelector('.app-header').focus();`);
      await checkStops('.app-header', `${width}x${height} ${mode} toolbar`);
      await app.execute(`const pane = document.querySelector('.preview-pane');
        pane.setAttribute('tabindex', '-1'); pane.focus();`);
      await checkStops('.preview-pane', `${width}x${height} ${mode} prompt pane`);
      await app.execute('projectSidebar.showTagEditor(arguments[0]);', file);
      await checkStops('#tagEditorModal', `${width}x${height} ${mode} tag editor`);
      // A picture of the ring on a chip's ×, for a person to look at.
      await app.execute(`document.querySelector('#currentTagsList .tag-remove-btn').focus();`);
      await painted(app);
      await app.screenshot(path.join(shots, `tag-remove-ring-${width}x${height}-${mode}.png`));
      await press(app, ESCAPE);
      await until(() => app.execute(`return !document.getElementById('tagEditorModal').classList.contains('modal-visible');`));
    }
  }
  assert.deepEqual(failures, []);
}, { display, timeout: 240_000 });

test('Ctrl+P collapses the sidebar; its state and the index survive a restart; a narrow window; pictures', { timeout: room(240_000) }, async () => {
  const profile = await makeProfile();
  let app = await startApp({ profile });
  try {
    await openEditor(app);
    const state = () => app.execute(`const s = document.getElementById('projectSidebar');
      return { collapsed: s.classList.contains('collapsed'), button: document.getElementById('btnToggleSidebar').textContent,
        width: Math.round(s.getBoundingClientRect().width), stored: localStorage.getItem('tovali-sidebar-open') };`);
    assert.deepEqual(await state(), { collapsed: false, button: '\u25C0', width: 260, stored: null });
    await app.execute(`projectIndex.addToIndex({ metadata: { name: 'Kept', tags: ['t'] } }, '/nowhere/kept.tovali');
      projectIndex.toggleFavorite('/nowhere/kept.tovali'); projectSidebar.render();`);
    const editorWidth = await app.execute(`return workspace.getParentSvg().getBoundingClientRect().width;`);
    await press(app, 'p', [CONTROL]);
    await until(async () => (await state()).width === 44, 'the collapsed width');
    assert.deepEqual(await state(), { collapsed: true, button: '\u25B6', width: 44, stored: 'false' });
    // Blockly measures its wider column again after the animation.
    await until(async () => (await app.execute(`return workspace.getParentSvg().getBoundingClientRect().width;`)) > editorWidth + 150,
      'the editor filling the freed space');
  } catch (error) {
    await saveFailureArtifacts('sidebar-collapse-before-restart', app);
    throw error;
  } finally {
    await app.quit();
  }
  app = await startApp({ profile });
  try {
    await openEditor(app);
    assert.deepEqual(await app.execute(`const s = document.getElementById('projectSidebar');
      return [s.classList.contains('collapsed'), document.getElementById('btnToggleSidebar').textContent];`), [true, '\u25B6']);
    assert.deepEqual((await listed(app)), { list: ['Kept'], empty: null, favorites: ['Kept'] });
    // The toggle button opens it again: pressed where it stands once the stored state has
    // drawn the strip (the column narrows with an animation after the start, and on a busy
    // machine a press during it lands where the button was).
    const sidebarWidth = () => app.execute(`return Math.round(document.getElementById('projectSidebar').getBoundingClientRect().width);`);
    await until(async () => (await sidebarWidth()) === 44, 'the stored strip');
    await pressButton(app, 'btnToggleSidebar');
    await until(async () => (await sidebarWidth()) === 260, 'the sidebar to open');
    assert.equal(await app.execute(`return localStorage.getItem('tovali-sidebar-open');`), 'true');

    // In a narrow window the sidebar starts as the strip; every toggle there is stored too,
    // and a wide window shows the stored choice again.
    const state = () => app.execute(`const s = document.getElementById('projectSidebar');
      return { width: Math.round(s.getBoundingClientRect().width), button: document.getElementById('btnToggleSidebar').textContent,
        stored: localStorage.getItem('tovali-sidebar-open'), collapsed: s.classList.contains('collapsed') };`);
    const settle = (width) => until(async () => (await state()).width === width, `the sidebar ${width} px wide`);

    // Open down to 1280 px, the most common laptop widths included.
    for (const [width, height] of [[1366, 768], [1280, 720]]) {
      await setWindowSize(app, width, height);
      await settle(260);
      assert.deepEqual(await state(), { width: 260, button: '\u25C0', stored: 'true', collapsed: false }, `${width}`);
    }
    await setWindowSize(app, 800, 600);
    await settle(44);
    assert.deepEqual(await state(), { width: 44, button: '\u25B6', stored: 'true', collapsed: false });
    await pressButton(app, 'btnToggleSidebar');
    await settle(260);
    assert.deepEqual(await state(), { width: 260, button: '\u25C0', stored: 'true', collapsed: false });
    await press(app, 'p', [CONTROL]);
    await settle(44);
    assert.deepEqual(await state(), { width: 44, button: '\u25B6', stored: 'false', collapsed: true });

    // Closed in the narrow window, then widened: closed, as stored.
    await setWindowSize(app, 1920, 1000);
    await settle(44);
    assert.deepEqual(await state(), { width: 44, button: '\u25B6', stored: 'false', collapsed: true });
    // Opened in the narrow window, then widened: open, as stored; narrowing again starts as
    // the strip.
    await setWindowSize(app, 800, 600);
    await until(async () => app.execute(`return document.body.classList.contains('layout-narrow');`));
    await pressButton(app, 'btnToggleSidebar');
    await settle(260);
    assert.deepEqual(await state(), { width: 260, button: '\u25C0', stored: 'true', collapsed: false });
    await setWindowSize(app, 1920, 1000);
    await settle(260);
    await setWindowSize(app, 800, 600);
    await until(async () => app.execute(`return document.body.classList.contains('layout-narrow');`));
    await settle(44);
    assert.deepEqual(await state(), { width: 44, button: '\u25B6', stored: 'true', collapsed: false });

    await takeScreenshots(app);
  } catch (error) {
    await saveFailureArtifacts('sidebar-collapse-after-restart', app);
    throw error;
  } finally {
    await app.quit();
  }
  await fsp.rm(profile, { recursive: true, force: true }).catch(() => {});
});
