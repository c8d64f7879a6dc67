// A project file that answers slowly (a network folder, a busy disk): the test build holds
// the window's reads and writes of one path. An open that lands after the user has gone on
// to other work, and a Save As that meets a tag change of the open file. The window is driven
// with the real pointer and keys, on an X display of the file's own.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, startDisplay, until } from './lib/app.mjs';
import { WATCH, answered, ask as askOn, dialogsSince, held, quiet, removeTag as removeTagOn } from './late_answer_helpers.mjs';
import { openEditor } from './page_helpers.mjs';
import { dragNounWithPointer, pointerClick } from './pointer_helpers.mjs';
import { editorSettled, fieldTexts, folder, title, waitForTitle } from './project_helpers.mjs';
import { entryTags, fileTags, rowTags, writeProjects } from './sidebar_helpers.mjs';
import { xdotool } from './x_helpers.mjs';

const ownDisplay = await startDisplay();
after(() => ownDisplay.stop());
const { display } = ownDisplay;
const ask = (app, ...rest) => askOn(app, display, ...rest);
const removeTag = (app, ...rest) => removeTagOn(app, display, ...rest);

// Each row: the user asks for Late by `open`, and Late's file answers only later (with
// `behind`, the open waits behind a removal of that tag in the tag editor, whose read of the
// file is what answers later). Meanwhile `then` ([the project, the route]) opens another
// project or a new one, which the user edits; or the user edits the work shown ('edit'); or
// nothing happens (null). Then Late's file answers. What the user went on to stays, changed,
// and nothing asks about it; work edited meanwhile is asked about again (and kept here); with
// nothing in between, Late opens.
const ROWS = [
  { open: "the toolbar's Open", then: ['Untitled', "the toolbar's New"] },
  { open: 'Ctrl+O', then: ['Newer', 'Ctrl+O'] },
  { open: 'a click on its Recent row', then: ['Newer', 'a click on its Recent row'] },
  { open: 'a click on its Recent row', behind: 'old', then: ['Newer', 'Ctrl+O'] },
  { open: 'a click on its Favorites row', then: ['Untitled', 'Ctrl+N'] },
  { open: 'Enter on its Recent row', then: ['Newer', "the toolbar's Open"] },
  { open: "the toolbar's Open", then: 'edit', asked: [['confirm', 'cancel']] },
  { open: 'a click on its Recent row', then: null, opens: true },
  // Asked for while the work shown has no changes.
  { open: 'a double-click on its Recent row', then: ['Newer', 'a double-click on its Recent row'], clean: true },
];

appTest('an open that lands after the user went on to other work replaces nothing without asking', async (app) => {
  await openEditor(app);
  await app.execute(WATCH);
  const [late, newer] = await writeProjects(path.join(await folder(app), 'slow'), [
    ['late.tovali', { name: 'Late', tags: ['old'], modifiedAt: '2025-01-01T00:00:00Z' }],
    ['newer.tovali', { name: 'Newer', modifiedAt: '2025-01-02T00:00:00Z' }],
  ]);
  const files = { Late: late, Newer: newer, Untitled: null };
  await app.execute(`for (const [file, name, tags] of arguments[0]) projectIndex.addToIndex({ metadata: { name, tags } }, file);
    projectIndex.toggleFavorite(arguments[0][0][0]);
    projectSidebar.render();`, [[late, 'Late', ['old']], [newer, 'Newer', []]]);

  for (const row of ROWS) {
    const what = `${row.open}${row.behind ? ' behind a tag change' : ''}, then ${row.then === null ? 'nothing' : row.then === 'edit' ? 'an edit' : row.then[1]}`;
    if (!row.clean && !(await app.execute('return projectManager.hasUnsavedChanges();'))) {
      // The work shown has changes, as the lost work had.
      const name = (await title(app)).replace(/ - Tovali$/, '');
      await dragNounWithPointer(app, display);
      await waitForTitle(app, `${name} * - Tovali`);
    }
    await app.holdFile(late);
    const reads = await held(app, 'read', late);
    const lateAnswers = await answered(app, 'load_project', late);
    if (row.behind) await removeTag(app, late, row.behind);
    await ask(app, row.open, late, 'Late', row.then === 'edit' ? ['cancel'] : []);
    await until(async () => (await held(app, 'read', late)) > reads, `${what}: the read of Late held`);

    if (row.then === 'edit') {
      await dragNounWithPointer(app, display);
      await editorSettled(app);
    } else if (row.then !== null) {
      const [name, route] = row.then;
      await ask(app, route, files[name], name);
      await waitForTitle(app, `${name} - Tovali`);
      await dragNounWithPointer(app, display);
      await waitForTitle(app, `${name} * - Tovali`);
    }
    const before = {
      title: await title(app),
      path: await app.execute('return projectManager.getCurrentFilePath();'),
      fields: await fieldTexts(app),
    };
    const mark = (await app.dialogs()).length;

    await app.releaseFile();
    await until(async () => (await answered(app, 'load_project', late)) > lateAnswers, `${what}: Late's file answered`);
    await quiet(app, `${what}: the open`);
    const seen = {
      title: await title(app),
      path: await app.execute('return projectManager.getCurrentFilePath();'),
      fields: await fieldTexts(app),
      asked: await dialogsSince(app, mark),
    };
    const expected = row.opens
      ? { title: 'Late - Tovali', path: late, fields: ['Late'], asked: [] }
      : { ...before, asked: row.asked ?? [] };
    assert.deepEqual(seen, expected, what);
  }
}, { display, timeout: 420_000 });


// Each row: the open project's file, listed with the tags keep and gone, is saved under a new
// name while "gone" is removed from it in the tag editor, one of the two files answering only
// later. Both files end with the tags their entries show; a removal made before the Save As
// is in the new file too, and the tag editor, closed with Escape, stays closed.
const SAVE_ROWS = [
  { what: 'a tag removed while the new file is written', held: 'copy', save: () => xdotool(display, 'key', 'ctrl+shift+s'),
    copyTags: ['keep', 'gone'] },
  { what: 'a Save As while a tag removal waits for the open file', held: 'open', save: (app) => pointerClick(app, display, '#btnSaveAs'),
    copyTags: ['keep'] },
];

appTest('a Save As that meets a tag change of the open file ends with the files and the list agreeing', async (app) => {
  await openEditor(app);
  await app.execute(WATCH);
  const dir = path.join(await folder(app), 'tagged');
  for (const [i, row] of SAVE_ROWS.entries()) {
    const [source] = await writeProjects(dir, [[`notes ${i}.tovali`, { name: `Notes ${i}`, tags: ['keep', 'gone'], modifiedAt: '2025-01-01T00:00:00Z' }]]);
    const copy = path.join(dir, `copy ${i}.tovali`);
    await app.execute('projectIndex.addToIndex({ metadata: arguments[0] }, arguments[1]); projectSidebar.render();',
      { name: `Notes ${i}`, tags: ['keep', 'gone'] }, source);
    await ask(app, 'a click on its Recent row', source, `Notes ${i}`);
    await waitForTitle(app, `Notes ${i} - Tovali`);

    const save = async () => {
      await app.queueDialogs([copy]);
      await row.save(app);
    };
    if (row.held === 'copy') {
      await app.holdFile(copy);
      await save();
      await until(async () => (await held(app, 'write', copy)) > 0, `${row.what}: the write held`);
      await removeTag(app, source, 'gone');
    } else {
      await app.holdFile(source);
      await removeTag(app, source, 'gone');
      await until(async () => (await held(app, 'read', source)) > 0, `${row.what}: the tag change's read held`);
      await save();
      await until(async () => (await app.dialogs()).some((d) => d.answer === copy), `${row.what}: the file chooser`);
    }
    await quiet(app, `${row.what}: all but the held call`, 1);
    await app.releaseFile();
    await waitForTitle(app, `copy ${i} - Tovali`);
    await quiet(app, `${row.what}: the writes`);

    assert.deepEqual({
      copy: { file: await fileTags(copy), entry: await entryTags(app, copy), row: await rowTags(app, copy),
        open: await app.execute('return projectManager.getCurrentProject().metadata.tags;') },
      source: { file: await fileTags(source), entry: await entryTags(app, source), row: await rowTags(app, source) },
      tagEditorShown: await app.execute(`return document.getElementById('tagEditorModal').classList.contains('modal-visible');`),
    }, {
      copy: { file: row.copyTags, entry: row.copyTags, row: row.copyTags, open: row.copyTags },
      source: { file: ['keep'], entry: ['keep'], row: ['keep'] },
      tagEditorShown: false,
    }, row.what);
  }
}, { display, timeout: 180_000 });
