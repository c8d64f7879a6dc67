// The project index in the real page: each row starts a fresh index from what local storage
// holds, runs its operations, and compares what they answer and what is stored.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import { openEditor } from './page_helpers.mjs';

const KEY = 'tovali-project-index';
const BACKUP = 'tovali-project-index-backup';
const MS = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

// Runs `body` (statements using `index`, a fresh ProjectIndexManager, and `doc(name, more)`
// for a project document) after putting `stored` under the index key and `pending` (the
// paths whose tags are still to carry into their files; null: a profile of a build before
// that list) under its key; answers what the body returns, the stored record, and the backup.
async function run(app, stored, body, pending = '[]') {
  // Texts cross the driver as they are; objects would lose their key order on the way.
  const answer = await app.execute(`
    localStorage.clear();
    if (arguments[0] !== null) localStorage.setItem(${JSON.stringify(KEY)}, arguments[0]);
    if (arguments[1] !== null) localStorage.setItem('tovali-project-index-tags-pending', arguments[1]);
    const doc = (name, more = {}) => ({ version: '1.0.0', metadata: { name, createdAt: 'c', modifiedAt: 'm', ...more }, workspace: {}, settings: {} });
    const index = new ProjectIndexManager();
    const result = (() => { ${body} })();
    const text = localStorage.getItem(${JSON.stringify(KEY)});
    return { result: JSON.stringify(result === undefined ? null : result), stored: text,
      backup: localStorage.getItem(${JSON.stringify(BACKUP)}) };`, stored, pending);
  return {
    result: JSON.parse(answer.result),
    stored: answer.stored === null ? null : JSON.parse(answer.stored),
    backup: answer.backup,
  };
}

const rows = [
  {
    // One entry per path; the path moves to the front; empty name and description fall back.
    name: 'add the same project twice',
    body: `index.addToIndex(doc('A'), '/p/a.tovali');
      index.addToIndex(doc('', { description: '', modifiedAt: '' }), '/p/b.tovali');
      index.addToIndex(doc('A2', { tags: ['x'] }), '/p/a.tovali');
      index.addToIndex(null, '/p/c.tovali');
      index.addToIndex(doc('C'), '');
      return index.getProject('/p/b.tovali');`,
    check: ({ result, stored }) => {
      assert.deepEqual(Object.keys(stored), ['projects', 'recentOrder', 'allTags', 'favoriteOrder']);
      assert.deepEqual(Object.keys(stored.projects), ['/p/a.tovali', '/p/b.tovali']);
      assert.deepEqual(stored.recentOrder, ['/p/a.tovali', '/p/b.tovali']);
      assert.deepEqual(Object.keys(result), ['path', 'name', 'description', 'tags', 'modifiedAt', 'lastOpened', 'isFavorite']);
      assert.equal(result.name, 'Untitled');
      assert.equal(result.description, null);
      assert.match(result.modifiedAt, MS);
      assert.match(result.lastOpened, MS);
      assert.deepEqual(stored.projects['/p/a.tovali'].tags, ['x']);
      assert.deepEqual(stored.allTags, ['x']);
    },
  },
  {
    // The 21st project pushes the oldest out of the recent order, not out of the index.
    name: 'the recent order holds 20',
    body: `for (let i = 0; i < 21; i++) index.addToIndex(doc('P' + i), '/p/' + i + '.tovali');
      return { recent: index.getRecentProjects().map((e) => e.name), found: index.search('p0').map((e) => e.name) };`,
    check: ({ result, stored }) => {
      assert.equal(stored.recentOrder.length, 20);
      assert.equal(stored.recentOrder.at(-1), '/p/1.tovali');
      assert.equal(Object.keys(stored.projects).length, 21);
      assert.deepEqual(result.recent, ['P20', 'P19', 'P18', 'P17', 'P16', 'P15', 'P14', 'P13', 'P12', 'P11']);
      assert.deepEqual(result.found, ['P0']);
    },
  },
  {
    // All tags sorted by code units; an edit replaces them and prunes the vanished ones, and
    // putting the project back gives it its document's tags.
    name: 'tags sorted and pruned',
    body: `index.addToIndex(doc('A', { tags: ['b', 'é', 'a', 'B'] }), '/p/a.tovali');
      index.addToIndex(doc('B', { tags: ['a'], modifiedAt: '2020-01-01T00:00:00Z' }), '/p/b.tovali');
      const before = index.getAllTags().slice();
      index.updateTags('/p/b.tovali', ['z']);
      index.updateTags('/p/none.tovali', ['q']);
      const edited = { ...index.getProject('/p/b.tovali') };
      index.updateTags('/p/a.tovali', []);
      const pruned = index.getAllTags().slice();
      index.addToIndex(doc('B', { tags: ['y'], modifiedAt: '2020-01-01T00:00:00Z' }), '/p/b.tovali');
      return { before, edited, pruned, after: index.getProject('/p/b.tovali').tags };`,
    check: ({ result, stored }) => {
      assert.deepEqual(result.before, ['B', 'a', 'b', 'é']);
      assert.deepEqual(result.edited.tags, ['z']);
      assert.match(result.edited.modifiedAt, MS);
      assert.deepEqual(result.pruned, ['z']);
      assert.deepEqual(result.after, ['y']);
      assert.deepEqual(stored.allTags, ['y']);
    },
  },
  {
    name: 'favourites',
    body: `index.addToIndex(doc('A'), '/p/a.tovali');
      index.addToIndex(doc('B'), '/p/b.tovali');
      const toggles = [index.toggleFavorite('/p/b.tovali'), index.toggleFavorite('/p/a.tovali'),
        index.toggleFavorite('/p/a.tovali'), index.toggleFavorite('/p/a.tovali')];
      const storedBefore = localStorage.getItem(${JSON.stringify(KEY)});
      const unknown = index.toggleFavorite('/p/none.tovali');
      const untouched = localStorage.getItem(${JSON.stringify(KEY)}) === storedBefore;
      // A path held in the order without an entry is skipped, not drawn.
      index.index.favoriteOrder.push('/p/gone.tovali');
      const listed = index.getFavoriteProjects().map((e) => e.name);
      index.reorderFavorite('/p/a.tovali', 0);
      index.reorderFavorite('/p/none.tovali', 0);
      // Re-saving keeps the star: it survives an open.
      index.addToIndex(doc('A again'), '/p/a.tovali');
      return { toggles, unknown, untouched, listed, isFavorite: index.isFavorite('/p/a.tovali'),
        order: index.getFavoriteProjects().map((e) => e.name), stats: index.getStats() };`,
    check: ({ result, stored }) => {
      assert.deepEqual(result.toggles, [true, true, false, true]);
      assert.equal(result.unknown, false);
      assert.equal(result.untouched, true);
      assert.deepEqual(result.listed, ['B', 'A']);
      assert.equal(result.isFavorite, true);
      assert.deepEqual(result.order, ['A again', 'B']);
      assert.deepEqual(stored.favoriteOrder, ['/p/a.tovali', '/p/b.tovali', '/p/gone.tovali']);
      assert.deepEqual(result.stats, { totalProjects: 2, totalTags: 0, recentCount: 2, favoriteCount: 3 });
    },
  },
  {
    name: 'search',
    body: `index.mergeScannedProjects([
        { path: '/s/1', name: 'xabcx', description: null, tags: [], modifiedAt: '2025-01-01T00:00:00Z' },
        { path: '/s/2', name: 'Other', description: null, tags: ['Abc'], modifiedAt: '2025-01-03T00:00:00Z' },
        { path: '/s/3', name: 'Third', description: 'has ABC inside', tags: ['abc'], modifiedAt: '2025-01-02T00:00:00Z' },
        { path: '/s/4', name: 'Tie', description: null, tags: [], modifiedAt: '2025-01-02T00:00:00Z' },
      ]);
      const names = (list) => list.map((e) => e.name);
      return { query: names(index.search('ABC')), tag: names(index.search('', ['Abc'])),
        both: names(index.search('third', ['abc'])), spaces: names(index.search('   ')),
        none: names(index.search('', ['Abc', 'abc'])) };`,
    check: ({ result }) => {
      assert.deepEqual(result.query, ['Other', 'Third', 'xabcx']);
      assert.deepEqual(result.tag, ['Other']);
      assert.deepEqual(result.both, ['Third']);
      // Newest first; equal times keep the index order.
      assert.deepEqual(result.spaces, ['Other', 'Third', 'Tie', 'xabcx']);
      assert.deepEqual(result.none, []);
    },
  },
  {
    // Only a newer scan replaces an entry, and then keeps its last opening and its star.
    name: 'merge of a scan',
    body: `index.addToIndex(doc('Opened', { tags: ['t'], modifiedAt: '2025-01-01T10:00:00Z' }), '/p/a.tovali');
      index.toggleFavorite('/p/a.tovali');
      const opened = index.getProject('/p/a.tovali').lastOpened;
      const scan = (name, modifiedAt) => index.mergeScannedProjects([
        { path: '/p/a.tovali', name, description: 'd', tags: ['s'], modifiedAt },
        { path: '/p/new.tovali', name: 'New', description: null, tags: ['n'], modifiedAt: '2024-01-01T00:00:00Z' }]);
      scan('Same second, with milliseconds', '2025-01-01T10:00:00.500Z');
      scan('Equal', '2025-01-01T10:00:00Z');
      const kept = index.getProject('/p/a.tovali').name;
      scan('Newer', '2025-01-01T10:00:01Z');
      return { kept, entry: index.getProject('/p/a.tovali'), opened, recent: index.index.recentOrder,
        added: index.getProject('/p/new.tovali') };`,
    check: ({ result, stored }) => {
      assert.equal(result.kept, 'Opened');
      assert.deepEqual(result.entry, { path: '/p/a.tovali', name: 'Newer', description: 'd', tags: ['s'],
        modifiedAt: '2025-01-01T10:00:01Z', lastOpened: result.opened, isFavorite: true });
      assert.deepEqual(result.recent, ['/p/a.tovali']);
      assert.deepEqual(result.added, { path: '/p/new.tovali', name: 'New', description: null, tags: ['n'],
        modifiedAt: '2024-01-01T00:00:00Z', lastOpened: null, isFavorite: false });
      assert.deepEqual(stored.allTags, ['n', 's']);
    },
  },
  {
    // The tag editor writes into the file before it edits the entry, so every route that
    // puts an entry back from its file gives it exactly the file's tags: a tag removed in the
    // file does not come back from the entry, nor do the tags of a file that Save As
    // replaced, and an older scan leaves the entry alone.
    name: 'an entry takes the tags of its file',
    stored: JSON.stringify({
      projects: { '/p/a.tovali': { path: '/p/a.tovali', name: 'A', description: null, tags: ['stored', 'mine'],
        modifiedAt: '2025-02-01T00:00:00.000Z', lastOpened: '2025-01-01T00:00:00.000Z', isFavorite: false } },
      recentOrder: ['/p/a.tovali'], allTags: ['mine', 'stored'], favoriteOrder: [] }),
    body: `const path = '/p/a.tovali';
      const tags = () => index.getProject(path).tags.slice();
      index.addToIndex(doc('A', { tags: ['stored', 'from file'] }), path);
      const opened = tags();
      index.updateTags(path, ['from file', 'added']);
      index.mergeScannedProjects([{ path, name: 'A', description: null, tags: ['stored', 'from file'], modifiedAt: '2025-01-01T00:00:00Z' }]);
      const olderScan = tags();
      index.mergeScannedProjects([{ path, name: 'A', description: null, tags: ['from file', 'added', 'scanned'], modifiedAt: '2999-01-01T00:00:00Z' }]);
      const newerScan = tags();
      index.addToIndex(doc('A', { tags: ['other'] }), path);
      return { opened, olderScan, newerScan, savedOver: tags() };`,
    check: ({ result, stored }) => {
      assert.deepEqual(result.opened, ['stored', 'from file']);
      assert.deepEqual(result.olderScan, ['from file', 'added']);
      assert.deepEqual(result.newerScan, ['from file', 'added', 'scanned']);
      assert.deepEqual(result.savedOver, ['other']);
      assert.deepEqual(Object.keys(stored.projects['/p/a.tovali']),
        ['path', 'name', 'description', 'tags', 'modifiedAt', 'lastOpened', 'isFavorite']);
      assert.deepEqual(stored.allTags, ['other']);
    },
  },
  {
    // A profile of a build whose tag editor changed only the index: its tags may be missing
    // from the file, so they are joined with the file's until they have been carried into
    // it; a change of the tag editor or the carrying ends that, and a new profile has none.
    name: 'an entry of an earlier build keeps its tags until they are in its file',
    pending: null,
    stored: JSON.stringify({
      projects: {
        '/p/a.tovali': { path: '/p/a.tovali', name: 'A', description: null, tags: ['mine'], modifiedAt: 'm' },
        '/p/b.tovali': { path: '/p/b.tovali', name: 'B', description: null, tags: ['given'], modifiedAt: 'm' },
        '/p/c.tovali': { path: '/p/c.tovali', name: 'C', description: null, tags: [], modifiedAt: 'm' },
      },
      recentOrder: [], allTags: ['given', 'mine'], favoriteOrder: [] }),
    body: `const tags = (path) => index.getProject(path).tags.slice();
      const pending = index.pathsWithTagsOutsideFiles();
      index.addToIndex(doc('A', { tags: ['from file'] }), '/p/a.tovali');
      const opened = tags('/p/a.tovali');
      index.mergeScannedProjects([{ path: '/p/b.tovali', name: 'B', description: null, tags: ['theirs'], modifiedAt: 'n' }]);
      const scanned = tags('/p/b.tovali');
      index.updateTags('/p/a.tovali', ['edited']);
      index.tagsCarriedIntoFile('/p/b.tovali', ['given', 'theirs']);
      index.addToIndex(doc('A', { tags: ['from file'] }), '/p/a.tovali');
      index.addToIndex(doc('B', { tags: ['theirs'] }), '/p/b.tovali');
      return { pending, opened, scanned, after: [tags('/p/a.tovali'), tags('/p/b.tovali')],
        left: JSON.parse(localStorage.getItem('tovali-project-index-tags-pending')),
        fresh: (localStorage.clear(), new ProjectIndexManager().pathsWithTagsOutsideFiles()) };`,
    check: ({ result }) => {
      assert.deepEqual(result.pending, ['/p/a.tovali', '/p/b.tovali']);
      assert.deepEqual(result.opened, ['mine', 'from file']);
      assert.deepEqual(result.scanned, ['given', 'theirs']);
      assert.deepEqual(result.after, [['from file'], ['theirs']]);
      assert.deepEqual(result.left, []);
      assert.deepEqual(result.fresh, []);
    },
  },
  {
    // Paths are only keys: names of the object machinery are paths like any other.
    name: 'any text is a path',
    body: `index.addToIndex(doc('Proto'), '__proto__');
      index.addToIndex(doc('Ctor'), 'constructor');
      const again = new ProjectIndexManager();
      return { has: [again.hasProject('__proto__'), again.hasProject('constructor'), again.hasProject('toString')],
        names: again.getRecentProjects().map((e) => e.name) };`,
    check: ({ result }) => {
      assert.deepEqual(result.has, [true, true, false]);
      assert.deepEqual(result.names, ['Ctor', 'Proto']);
    },
  },
  {
    // A record without some keys loads with their defaults, and no backup is made.
    name: 'a record without favourites',
    stored: JSON.stringify({ projects: { '/p/a': { path: '/p/a', name: 'A', tags: ['t'], modifiedAt: 'm' } }, recentOrder: ['/p/a'], allTags: null }),
    body: `return { favorites: index.getFavoriteProjects(), recent: index.getRecentProjects().map((e) => e.name), tags: index.getAllTags() };`,
    check: ({ result, backup }) => {
      assert.deepEqual(result, { favorites: [], recent: ['A'], tags: [] });
      assert.equal(backup, null);
    },
  },
];

// A stored value that is no index record: the index starts empty, the text is kept under
// the backup key, and the next change writes a valid record.
const damaged = ['not json {', '[1, 2]', '"text"', '7', 'null', JSON.stringify({ projects: 'oops' })];

// Fills local storage to the last character, so that any further write fails.
const FILL = `let i = 0;
  for (let size = 1 << 20; size >= 1;) {
    try { localStorage.setItem('filler' + i, 'x'.repeat(size)); i += 1; } catch (e) { size >>= 1; }
  }`;

appTest('index operations; a full storage and a damaged store are reported', async (app) => {
  await openEditor(app);
  for (const row of rows) {
    const answer = await run(app, row.stored ?? null, row.body, row.pending === null ? null : '[]');
    try {
      row.check(answer);
    } catch (error) {
      error.message = `${row.name}: ${error.message}`;
      throw error;
    }
  }
  for (const text of damaged) {
    const answer = await run(app, text, `const empty = index.getStats();
      index.addToIndex(doc('A'), '/p/a.tovali');
      return empty;`);
    assert.deepEqual(answer.result, { totalProjects: 0, totalTags: 0, recentCount: 0, favoriteCount: 0 }, text);
    assert.equal(answer.backup, text);
    assert.deepEqual(Object.keys(answer.stored.projects), ['/p/a.tovali'], text);
  }

  // A full storage: the user is told, and the change is kept for the next save.
  const answer = await app.execute(`localStorage.clear();
    const index = new ProjectIndexManager();
    const doc = { metadata: { name: 'Kept in memory' } };
    ${FILL}
    index.addToIndex(doc, '/p/a.tovali');
    const whileFull = localStorage.getItem('tovali-project-index');
    for (const key of Object.keys(localStorage)) if (key.startsWith('filler')) localStorage.removeItem(key);
    index.toggleFavorite('/p/a.tovali');
    return { whileFull, after: JSON.parse(localStorage.getItem('tovali-project-index')) };`);
  assert.equal(answer.whileFull, null);
  assert.equal(answer.after.projects['/p/a.tovali'].name, 'Kept in memory');
  assert.deepEqual(answer.after.favoriteOrder, ['/p/a.tovali']);
  const alert = await until(async () => (await app.dialogs()).find((d) => d.kind === 'message'), 'the alert');
  assert.match(alert.message, /^プロジェクト一覧を保存できませんでした: \S/);

  // A damaged store that cannot be backed up either: the user is told before it is replaced.
  await app.execute(`localStorage.clear(); localStorage.setItem('tovali-project-index', '{ damaged');
    ${FILL}
    new ProjectIndexManager();
    for (const key of Object.keys(localStorage)) if (key.startsWith('filler')) localStorage.removeItem(key);`);
  await until(async () => (await app.dialogs()).filter((d) => d.kind === 'message').length === 2, 'the second alert');
  assert.equal((await app.dialogs()).filter((d) => d.kind === 'message')[1].message,
    '保存されたプロジェクト一覧を読み込めず、バックアップもできませんでした。次の変更で置き換えられます。');
});
