// The tags of project files when their reads and writes meet in unlucky orders: a tag
// removed while the start's carrying-over of an earlier build's index tags is under way, a
// save at a path whose old entry still had tags to carry, and an open that reads the file
// before a tag write lands and finishes after it. The page's commands go through a hand
// that keeps back the answer of a chosen call, as a slow disk or network share would.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { appTest, makeProfile, room, saveFailureArtifacts, startApp, until } from './lib/app.mjs';
import { CONTROL, ESCAPE, SHIFT, buildChain, click, openEditor, press } from './page_helpers.mjs';
import { folder, pressButton, readJson, waitForTitle } from './project_helpers.mjs';
import { entryTags, fileTags, projectPoint, rowTags, tagRemovePoint, typeInto, writeProjects } from './sidebar_helpers.mjs';

const INDEX_KEY = 'tovali-project-index';
const PENDING_KEY = 'tovali-project-index-tags-pending';

// `hand.hold(command, path)`: the next such call runs at once, but its answer is kept until
// `hand.release()`. `hand.busy` counts the calls not yet answered that are not kept back;
// `hand.clicks` the clicks the page has handled.
const HAND = `if (!window.hand) {
  const real = window.__TOVALI_INTERNALS__.invoke;
  window.hand = { holds: [], held: [], busy: 0, clicks: 0 };
  hand.hold = (command, path) => hand.holds.push([command, path]);
  hand.release = () => hand.held.shift()();
  document.addEventListener('click', () => { hand.clicks += 1; }, true);
  window.invoke = (command, args) => {
    const answer = real(command, args);
    const at = hand.holds.findIndex(([c, p]) => c === command && args && p === args.path);
    if (at >= 0) {
      hand.holds.splice(at, 1);
      return new Promise((resolve, reject) => hand.held.push(() => answer.then(resolve, reject)));
    }
    hand.busy += 1;
    return answer.finally(() => { hand.busy -= 1; });
  };
}`;

const heldCalls = (app) => app.execute('return hand.held.length;');

// Every call the page has made is answered, but those kept back when `held` says so, twice
// over a round trip of the bridge: work that an answer started has made its next call by then.
async function quiet(app, what, { held = false } = {}) {
  const still = () => app.execute(`return hand.busy === 0 && (arguments[0] || hand.held.length === 0)
    && window.__TOVALI_INTERNALS__.invoke('get_lan_sharing_status', {}).then(() => hand.busy === 0);`, held);
  await until(async () => (await still()) && still(), what);
}

const pending = (app) => app.execute(`return JSON.parse(localStorage.getItem('${PENDING_KEY}'));`);

// The tags drawn in the tag editor, null while it is closed.
const editorTags = (app) => app.execute(`return document.getElementById('tagEditorModal').classList.contains('modal-visible')
  ? [...document.querySelectorAll('#currentTagsList .tag-removable')].map((c) => c.firstChild.textContent) : null;`);

// Opens the tag editor of the listed `file` and clicks the × of `tag`; answers once the page
// has handled the click.
async function removeTag(app, file, tag) {
  await click(app, await projectPoint(app, file, '.project-item-tags-btn'));
  await until(async () => (await editorTags(app))?.includes(tag), 'the tag editor');
  const clicks = await app.execute('return hand.clicks;');
  await click(app, await tagRemovePoint(app, tag));
  await until(async () => (await app.execute('return hand.clicks;')) > clicks, 'the click on the ×');
}

function indexEntry(file, name, tags) {
  return { path: file, name, description: null, tags, modifiedAt: '2025-01-01T00:00:00Z', lastOpened: null, isFavorite: false };
}

// The index of an earlier build: `entries` ([file, name, tags]) whose tags are still to carry
// into their files.
function earlierIndex(entries) {
  return {
    projects: Object.fromEntries(entries.map(([file, name, tags]) => [file, indexEntry(file, name, tags)])),
    recentOrder: entries.map(([file]) => file),
    allTags: [...new Set(entries.flatMap(([, , tags]) => tags))].sort(),
    favoriteOrder: [],
  };
}

// Each row: the carrying-over starts with the read of `held` kept back, and "given" is
// removed from notes through the tag editor meanwhile. The removal stays: in the file and the
// entry, notes holds its file's own tag and not "given", and the file whose read hangs holds
// back no other file's writes.
const CARRY_ROWS = [
  { what: 'while another file hangs', held: 'slow' },
  { what: 'while the same file is being read', held: 'notes' },
];

appTest('a tag removed while the start carries old index tags into the files stays removed', async (app) => {
  await openEditor(app);
  await app.execute(HAND);
  for (const [i, row] of CARRY_ROWS.entries()) {
    const [slow, notes] = await writeProjects(path.join(await folder(app), `carry ${i}`), [
      ['slow.tovali', { name: 'Slow', tags: ['its own'], modifiedAt: '2025-01-01T00:00:00Z' }],
      ['notes.tovali', { name: 'Notes', tags: ['from file'], modifiedAt: '2025-01-01T00:00:00Z' }],
    ]);
    const files = { slow, notes };
    // The index as the start finds it, and the start's carrying-over.
    await app.execute(`projectSidebar.hideTagEditor();
      localStorage.setItem('${INDEX_KEY}', JSON.stringify(arguments[0]));
      localStorage.setItem('${PENDING_KEY}', JSON.stringify(arguments[1]));
      window.projectIndex = new ProjectIndexManager();
      projectSidebar.render();
      hand.hold('load_project', arguments[2]);
      projectManager.carryIndexTagsIntoFiles();`,
    earlierIndex([[slow, 'Slow', ['given there']], [notes, 'Notes', ['given']]]), [slow, notes], files[row.held]);
    await until(async () => (await heldCalls(app)) === 1, `${row.what}: the read kept back`);

    await removeTag(app, notes, 'given');
    await quiet(app, `${row.what}: the removal`, { held: true });
    const whileHeld = { file: await fileTags(notes), entry: await entryTags(app, notes) };
    await app.execute('hand.release();');
    await until(async () => (await pending(app)).length === 0, `${row.what}: the carrying-over`);
    await quiet(app, `${row.what}: the writes`);

    const after = { file: await fileTags(notes), entry: await entryTags(app, notes),
      editor: await editorTags(app), row: await rowTags(app, notes) };
    const kept = ['from file'];
    assert.deepEqual(after, { file: kept, entry: kept, editor: kept, row: kept }, row.what);
    assert.deepEqual(await fileTags(slow), ['given there', 'its own'], row.what);
    if (row.held === 'slow') assert.deepEqual(whileHeld, { file: kept, entry: kept }, `${row.what}: before it answered`);
  }
}, { timeout: 180_000 });

// A path whose entry of an earlier build still had tags to carry, and whose file is gone or
// cannot be read: a new project saved there has its own tags, in the file and the list, also
// after the next start.
const SAVE_ROWS = [
  { what: 'a file that is gone', text: null },
  { what: 'a file that cannot be read', text: '{"version":' },
];

test('a project saved where an old entry had tags to carry keeps its own tags, also after a restart', { timeout: room(240_000) }, async () => {
  for (const row of SAVE_ROWS) {
    const profile = await makeProfile();
    let app = await startApp({ profile });
    try {
      await openEditor(app);
      const file = path.join(await folder(app), 'kept.tovali');
      if (row.text !== null) await fsp.writeFile(file, row.text);
      await app.execute(`localStorage.setItem('${INDEX_KEY}', JSON.stringify(arguments[0]));
        localStorage.setItem('${PENDING_KEY}', JSON.stringify([arguments[1]]));`, earlierIndex([[file, 'Kept', ['old']]]), file);
      await app.quit();
      app = await startApp({ profile });
      await openEditor(app);

      await buildChain(app, [['tovali_noun', 'New work']]);
      await waitForTitle(app, 'Untitled * - Tovali');
      await app.queueDialogs([file]);
      await press(app, 's', [CONTROL, SHIFT]);
      await waitForTitle(app, 'kept - Tovali');
      const seen = async () => ({ file: await fileTags(file), entry: await entryTags(app, file), row: await rowTags(app, file),
        all: await app.execute('return projectIndex.getAllTags();') });
      assert.deepEqual(await seen(), { file: [], entry: [], row: [], all: [] }, `${row.what}: after the save`);

      await app.quit();
      app = await startApp({ profile });
      await openEditor(app);
      // A carrying-over, if any, has ended once nothing is left to carry.
      await until(async () => (await pending(app)).length === 0, `${row.what}: the start's carrying-over`);
      assert.deepEqual(await seen(), { file: [], entry: [], row: [], all: [] }, `${row.what}: after the restart`);
    } catch (error) {
      await saveFailureArtifacts(`save-at-pending-${row.text === null ? 'gone' : 'unreadable'}`, app);
      throw error;
    } finally {
      await app.quit();
    }
    await fsp.rm(profile, { recursive: true, force: true }).catch(() => {});
  }
});

// The open reads notes, and its answer is kept back while a tag is removed in the tag editor;
// then the open ends. The open project has the edited tags, so its save keeps them.
appTest('an open that reads a file before a tag write lands keeps the edit', async (app) => {
  await openEditor(app);
  const dir = path.join(await folder(app), 'racing');
  const [notes] = await writeProjects(dir, [['notes.tovali', { name: 'Notes', tags: ['keep', 'gone'], modifiedAt: '2025-01-01T00:00:00Z' }]]);
  await app.queueDialogs([dir]);
  await pressButton(app, 'btnScanFolder');
  await until(() => app.execute('return projectIndex.hasProject(arguments[0]);', notes), 'the scan');
  await typeInto(app, '#projectSearch', ' ');
  await app.execute(HAND + `hand.hold('load_project', arguments[0]);`, notes);

  await click(app, await projectPoint(app, notes));
  await until(async () => (await heldCalls(app)) === 1, 'the open reading the file');
  await removeTag(app, notes, 'gone');
  await quiet(app, 'the removal', { held: true });
  await app.execute('hand.release();');
  await waitForTitle(app, 'Notes - Tovali');
  await quiet(app, 'the open and the removal');
  await press(app, ESCAPE);
  await until(async () => (await editorTags(app)) === null, 'the tag editor closed');

  await press(app, 's', [CONTROL]);
  await until(async () => (await readJson(notes)).metadata.name === 'notes', 'the save');
  assert.deepEqual({
    file: await fileTags(notes),
    entry: await entryTags(app, notes),
    open: await app.execute('return projectManager.getCurrentProject().metadata.tags;'),
    row: await rowTags(app, notes),
  }, { file: ['keep'], entry: ['keep'], open: ['keep'], row: ['keep'] });
});
