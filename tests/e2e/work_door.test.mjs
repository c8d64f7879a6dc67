// Late answers in the real window: a project file that answers slowly (the test build holds
// its reads and writes, as a network folder would), a peer whose data comes late, and a
// person who answers a question or the file chooser late, each held as long as a person
// would. Every route that replaces or saves the work meets what the user does meanwhile; the
// work shown, the title, the path, the unsaved flag, the files and the questions asked must
// follow what the user asked for last. Driven with the real pointer and keys, on an X
// display of the file's own.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { after } from 'node:test';

import { PERSON_MS, appTest, startDisplay, until } from './lib/app.mjs';
import { WATCH, answered, ask as askOn, clickAt, dialogsSince, held, quiet } from './late_answer_helpers.mjs';
import { centreOf, openEditor } from './page_helpers.mjs';
import { dragNounWithPointer, pointerClick } from './pointer_helpers.mjs';
import { editorSettled, fieldTexts, folder, readJson, title, waitForTitle } from './project_helpers.mjs';
import { importFile, openQrDialog, payloadPng, showTab } from './qr_helpers.mjs';
import { writeProjects } from './sidebar_helpers.mjs';
import { isOpen, press as pressInWizard, translationWizard } from './wizard_helpers.mjs';
import { xdotool } from './x_helpers.mjs';

const ownDisplay = await startDisplay();
after(() => ownDisplay.stop());
const { display } = ownDisplay;
const ask = (app, ...rest) => askOn(app, display, ...rest);

const SHARED = JSON.stringify({
  blocks: { languageVersion: 0, blocks: [{ type: 'tovali_noun', x: 20, y: 20, fields: { TEXT: '共有' } }] },
});

// What the user sees of the work, and the questions asked since `mark`.
async function seen(app, mark) {
  return {
    title: await title(app),
    path: await app.execute('return projectManager.getCurrentFilePath();'),
    fields: await fieldTexts(app),
    asked: await dialogsSince(app, mark),
  };
}

async function shown(app) {
  const { asked, ...rest } = await seen(app, 0);
  return rest;
}

// Gives the work shown unsaved changes, with a block dragged in.
async function edit(app) {
  const name = (await title(app)).replace(/( \*)? - Tovali$/, '');
  await dragNounWithPointer(app, display);
  await waitForTitle(app, `${name} * - Tovali`);
}

const dialogHeld = async (app) => (await app.events()).filter((e) => e === 'dialog-held').length;

// Asks by `route` with the next question or chooser left open (answered `answer` once the test
// lets it go); answers once it is on screen.
async function askHeld(app, act, answers) {
  const before = await dialogHeld(app);
  await app.holdDialogs();
  await app.queueDialogs(answers);
  await act();
  await until(async () => (await dialogHeld(app)) > before, 'the question left open');
}

// The wizard's translation chain, agreed to replace the work.
async function applyWizard(app) {
  await translationWizard(app);
  await app.queueDialogs(['ok']);
  await pressInWizard(app, 'btnWizardApply');
  await until(async () => !(await isOpen(app, 'wizardModal')), 'the wizard closed');
}

async function applyPattern(app) {
  await app.queueDialogs(['ok']);
  await app.execute(`document.querySelector('.pattern-apply-btn').scrollIntoView({ block: 'center' });`);
  await clickAt(app, display, await centreOf(app, '.pattern-apply-btn'));
}

async function importQr(app, png) {
  await openQrDialog(app);
  await showTab(app, 'import');
  await importFile(app, png);
  await until(() => app.execute(`return !!document.getElementById('btnApplyImport');`), 'the import preview');
  await app.queueDialogs(['ok']);
  await pointerClick(app, display, '#btnApplyImport');
  await until(() => app.execute(`return !document.getElementById('qrShareModal').classList.contains('modal-visible');`),
    'the QR dialog closed');
}

// Late's file answers while a request made after it waits: the answer replaces nothing and
// asks nothing (`held`: the calls of the later request still unanswered).
async function lateAnswersInVain(app, f, held) {
  const was = await shown(app);
  const answers = await answered(app, 'load_project', f.late);
  await app.releaseFile(f.late);
  await until(async () => (await answered(app, 'load_project', f.late)) > answers, "Late's file answered");
  await quiet(app, "Late's answer", held);
  await editorSettled(app);
  assert.deepEqual(await shown(app), was, "Late's answer replaced the work");
}

// Each row: Late is asked for by `first` and its file answers only later. Meanwhile the user
// `then` goes on; `release` lets the held answers go in its own order. What is shown then,
// and the questions asked after the last answer came, are `expect`'s.
const ROWS = [
  {
    what: "two slow opens, the first answering first: the toolbar's Open, then a click on Newer's row",
    hold: ['late', 'newer'],
    first: "the toolbar's Open",
    then: async (app, f) => ask(app, 'a click on its Recent row', f.newer, 'Newer'),
    release: async (app, f) => {
      await lateAnswersInVain(app, f, 1);
      await app.releaseFile(f.newer);
    },
    expect: (f) => ({ title: 'Newer - Tovali', path: f.newer, fields: ['Newer'], asked: [] }),
  },
  {
    what: "Ctrl+O, then Ctrl+O again, whose chooser is still open when the first open's file answers",
    hold: ['late'],
    first: 'Ctrl+O',
    then: async (app, f) => askHeld(app, () => xdotool(display, 'key', 'ctrl+o'), ['ok', { held: f.newer }]),
    release: async (app, f) => {
      await lateAnswersInVain(app, f, 1);
      await app.releaseDialogs();
    },
    expect: (f) => ({ title: 'Newer - Tovali', path: f.newer, fields: ['Newer'], asked: [] }),
  },
  {
    what: "Ctrl+O, then Ctrl+S, which saves Newer's unsaved work to its file",
    hold: ['late'],
    first: 'Ctrl+O',
    // The file's name becomes the project's.
    then: async (app) => {
      xdotool(display, 'key', 'ctrl+s');
      await waitForTitle(app, 'newer - Tovali');
    },
    expect: (f) => ({ title: 'Late - Tovali', path: f.late, fields: ['Late'], asked: [] }),
    files: async (f) => nouns(await readJson(f.newer)) > 1,
  },
  {
    what: "a click on Late's row, then Ctrl+N, whose question is still on screen when the open's file answers",
    hold: ['late'],
    first: 'a click on its Recent row',
    then: (app) => askHeld(app, () => xdotool(display, 'key', 'ctrl+n'), [{ held: 'ok' }]),
    release: async (app, f) => {
      await lateAnswersInVain(app, f, 1);
      await app.releaseDialogs();
    },
    expect: () => ({ title: 'Untitled - Tovali', path: null, fields: [], asked: [] }),
    // The New's one question, answered late.
    questions: [['confirm', { held: 'ok' }]],
  },
  {
    what: "a click on Late's Favorites row, then a wizard's chain applied",
    hold: ['late'],
    first: 'a click on its Favorites row',
    then: (app) => applyWizard(app),
    expect: (f, before) => ({ ...before, asked: [] }),
  },
  {
    what: "Enter on Late's row, then a pattern from the list",
    hold: ['late'],
    first: 'Enter on its Recent row',
    then: (app) => applyPattern(app),
    expect: (f, before) => ({ ...before, asked: [] }),
  },
  {
    what: "a double-click on Late's row, then a QR code imported",
    hold: ['late'],
    first: 'a double-click on its Recent row',
    then: (app, f) => importQr(app, f.png),
    expect: (f, before) => ({ ...before, asked: [] }),
  },
  {
    what: "the toolbar's Open, and nothing else until Late's file answers",
    hold: ['late'],
    first: "the toolbar's Open",
    then: async () => {},
    expect: (f) => ({ title: 'Late - Tovali', path: f.late, fields: ['Late'], asked: [] }),
  },
  {
    what: 'Ctrl+O, then an edit: asked again about the work now shown, the user agrees',
    hold: ['late'],
    first: 'Ctrl+O',
    then: async (app) => {
      await edit(app);
      await app.queueDialogs(['ok']);
    },
    expect: (f) => ({ title: 'Late - Tovali', path: f.late, fields: ['Late'], asked: [['confirm', 'ok']] }),
  },
  {
    what: "a click on Late's row, then an edit: asked again, the user keeps the work",
    hold: ['late'],
    first: 'a click on its Recent row',
    then: async (app) => {
      await edit(app);
      await app.queueDialogs(['cancel']);
    },
    expect: (f, before) => ({ ...before, asked: [['confirm', 'cancel']] }),
  },
  {
    what: 'Ctrl+O, then Save As of the work shown to a file of its own',
    hold: ['late'],
    first: 'Ctrl+O',
    then: async (app, f) => {
      await app.queueDialogs([f.kept]);
      xdotool(display, 'key', 'ctrl+shift+s');
      await waitForTitle(app, 'kept - Tovali');
    },
    expect: (f) => ({ title: 'Late - Tovali', path: f.late, fields: ['Late'], asked: [] }),
    files: async (f) => nouns(await readJson(f.kept)) > 1,
  },
];

const nouns = (project) => JSON.stringify(project.workspace).split('"tovali_noun"').length - 1;

appTest('a late open lands only where the user has not asked for other work since', async (app) => {
  await openEditor(app);
  await app.execute(WATCH);
  const dir = path.join(await folder(app), 'share');
  const [late, newer] = await writeProjects(dir, [
    ['late.tovali', { name: 'Late', modifiedAt: '2025-01-01T00:00:00Z' }],
    ['newer.tovali', { name: 'Newer', modifiedAt: '2025-01-02T00:00:00Z' }],
  ]);
  const files = { late, newer, kept: path.join(dir, 'kept.tovali'), png: payloadPng(path.join(dir, 'shared.png'), { v: 2, name: 'Shared', ws: SHARED, locale: 'ja' }) };
  await app.execute(`for (const [file, name] of arguments[0]) projectIndex.addToIndex({ metadata: { name, tags: [] } }, file);
    projectIndex.toggleFavorite(arguments[0][0][0]);
    projectSidebar.render();`, [[late, 'Late'], [newer, 'Newer']]);

  for (const row of ROWS) {
    // The work shown has changes, as lost work would have.
    if (!(await app.execute('return projectManager.hasUnsavedChanges();'))) await edit(app);
    await app.holdFile(...row.hold.map((name) => files[name]));
    const reads = await held(app, 'read', late);
    const mark = (await app.dialogs()).length;
    await ask(app, row.first, late, 'Late');
    await until(async () => (await held(app, 'read', late)) > reads, `${row.what}: the read of Late held`);
    await row.then(app, files);
    await editorSettled(app);
    const before = await shown(app);
    const asked = (await app.dialogs()).length;
    const lateAnswers = await answered(app, 'load_project', late);

    await (row.release ?? ((a) => a.releaseFile()))(app, files);
    await until(async () => (await answered(app, 'load_project', late)) > lateAnswers, `${row.what}: Late's file answered`);
    await quiet(app, `${row.what}: the open`);
    await editorSettled(app);
    assert.deepEqual(await seen(app, asked), row.expect(files, before), row.what);
    assert.equal(await app.execute('return projectManager.hasUnsavedChanges();'), (await title(app)).includes(' * '), row.what);
    if (row.files) assert.ok(await row.files(files), `${row.what}: the files on disk`);
    if (row.questions) {
      assert.deepEqual((await dialogsSince(app, mark)).filter(([kind]) => kind === 'confirm').slice(-row.questions.length),
        row.questions, row.what);
    }
  }
}, { display, timeout: 600_000 });

// Answers the LAN commands in the page: sharing on, one offer, and an accept whose data the
// test lets go (`peer.send()`), as from a peer on a slow network.
const SLOW_PEER = `
  const dsl = arguments[0];
  const real = window.invoke;
  let send;
  window.peer = { accepted: 0, send: () => send() };
  const offer = { id: 'o1', fromPeer: 'Studio', fileName: 'Plan.tovali', fileSize: 300 };
  const answers = {
    get_lan_sharing_status: { isRunning: true, peerCount: 1, port: 19750 },
    get_lan_peers: { peers: [] },
    get_pending_transfers: { offers: [offer] },
  };
  window.invoke = (command, args) => {
    if (command in answers) return Promise.resolve(JSON.parse(JSON.stringify(answers[command])));
    if (command !== 'accept_transfer') return real(command, args);
    peer.accepted += 1;
    answers.get_pending_transfers = { offers: [] };
    return new Promise((resolve) => {
      send = () => resolve({ success: true, data: { dsl } });
    });
  };`;

appTest("a peer's work that comes after the user opened other work replaces nothing and says why", async (app) => {
  await openEditor(app);
  await app.execute(WATCH);
  const [newer] = await writeProjects(path.join(await folder(app), 'lan'), [['newer.tovali', { name: 'Newer', modifiedAt: '2025-01-02T00:00:00Z' }]]);
  await app.execute(SLOW_PEER, SHARED);
  await edit(app);

  await pointerClick(app, display, '#btnLanShare');
  await until(() => app.execute(`return !!document.querySelector('.lan-accept-btn');`), 'the offer');
  const acceptedAt = Date.now();
  await app.queueDialogs(['ok']);
  await pointerClick(app, display, '.lan-accept-btn');
  await until(() => app.execute('return peer.accepted === 1;'), 'the accept');
  xdotool(display, 'key', 'Escape');
  await until(() => app.execute(`return !document.getElementById('lanShareModal').classList.contains('modal-visible');`),
    'the LAN dialog closed');
  await ask(app, 'Ctrl+O', newer, 'Newer');
  await waitForTitle(app, 'Newer - Tovali');
  await edit(app);
  await editorSettled(app);
  const before = await shown(app);
  const mark = (await app.dialogs()).length;

  await new Promise((resolve) => setTimeout(resolve, Math.max(0, acceptedAt + PERSON_MS - Date.now())));
  await app.execute('peer.send();');
  await until(async () => (await app.dialogs()).length > mark, 'the word that the work was not opened');
  await quiet(app, 'the received work');
  assert.deepEqual(await seen(app, mark), {
    ...before,
    asked: [['message', 'escape']],
  });
  assert.equal((await app.dialogs()).at(-1).message, '受信したプロジェクトは開かれませんでした。受け入れた後に別の作業が要求されました。');
}, { display, timeout: 180_000 });

// A project in a folder that stops answering while Ctrl+S writes it: Save As to a local
// folder writes at once and the window shows the copy; the hung write ending later, well or
// failing, leaves the copy open.
const SAVE_ROWS = [
  { what: 'the hung write ends', fails: false },
  { what: 'the hung write fails', fails: true },
];

appTest('a Save As rescues work whose folder stops answering during a save', async (app) => {
  await openEditor(app);
  await app.execute(WATCH);
  const base = await folder(app);
  for (const [i, row] of SAVE_ROWS.entries()) {
    const [shared] = await writeProjects(path.join(base, `share ${i}`), [[`plan ${i}.tovali`, { name: `Plan ${i}`, modifiedAt: '2025-01-01T00:00:00Z' }]]);
    const copy = path.join(base, `copy ${i}.tovali`);
    await ask(app, 'Ctrl+O', shared, `Plan ${i}`);
    await waitForTitle(app, `Plan ${i} - Tovali`);
    await edit(app);
    await editorSettled(app);
    const work = await fieldTexts(app);

    // The share's folder stops answering too: the Save As chooser's look at the folder it was
    // last answered in waits there, as the write does.
    await app.holdFile(shared, path.dirname(shared));
    xdotool(display, 'key', 'ctrl+s');
    await until(async () => (await held(app, 'write', shared)) > 0, `${row.what}: the save held`);
    await app.queueDialogs([copy]);
    xdotool(display, 'key', 'ctrl+shift+s');
    // The copy is written while the share still holds the first write.
    await waitForTitle(app, `copy ${i} - Tovali`);
    assert.ok((await held(app, 'folder', path.dirname(shared))) > 0, `${row.what}: the chooser's look at the share held`);
    assert.ok((await readJson(copy)).workspace.blocks.blocks.length > 0, row.what);

    const mark = (await app.dialogs()).length;
    // The share's folder is gone when the write goes on.
    if (row.fails) await fsp.rm(path.dirname(shared), { recursive: true, force: true });
    await app.releaseFile();
    await until(async () => (await app.events()).includes(`file-released write ${shared}`), `${row.what}: released`);
    await quiet(app, `${row.what}: the writes`);
    assert.deepEqual({ ...(await seen(app, mark)), dirty: await app.execute('return projectManager.hasUnsavedChanges();') }, {
      title: `copy ${i} - Tovali`,
      path: copy,
      fields: work,
      asked: row.fails ? [['message', 'escape']] : [],
      dirty: false,
    }, row.what);
    if (!row.fails) assert.equal((await readJson(shared)).metadata.name, `plan ${i}`, row.what);
  }
}, { display, timeout: 240_000 });

// More calls waiting on a share that stopped answering than the program takes at once (its
// cap, far past what a person clicking around reaches): the next file call, a Ctrl+O, fails
// at once and the user is told why in the window's language; once the share answers, the
// waiting calls end and the chooser comes again.
const FILE_CALLS_AT_ONCE = 330;

appTest('past the file calls the program takes at once, an Open fails at once and says why', async (app) => {
  await openEditor(app);
  const share = path.join(await folder(app), 'share');
  await app.holdFile(share);
  const waiting = async () => (await app.events()).filter((e) => e.startsWith(`file-held read ${share}/`)).length;
  await app.execute(`for (let i = 0; i < arguments[1]; i++) {
      window.__TOVALI_INTERNALS__.invoke('load_project', { path: arguments[0] + '/p' + i + '.tovali' }).catch(() => {});
    }`, share, FILE_CALLS_AT_ONCE);
  await until(async () => (await waiting()) === FILE_CALLS_AT_ONCE, 'every call waiting on the share');

  const mark = (await app.dialogs()).length;
  xdotool(display, 'key', 'ctrl+o');
  await until(async () => (await app.dialogs()).length > mark, 'the word that the Open failed');
  assert.deepEqual((await app.dialogs()).slice(mark).map(({ kind, message }) => ({ kind, message })), [{
    kind: 'message',
    message: 'プロジェクトの読み込みに失敗しました: 応答しないフォルダーを待っているファイル操作が多すぎます。フォルダーが応答してから、もう一度お試しください。',
  }]);

  await app.releaseFile();
  await until(async () => (await app.events()).filter((e) => e.startsWith(`file-released read ${share}/`)).length
    === FILE_CALLS_AT_ONCE, 'every waiting call answered');
  await app.queueDialogs([null]);
  xdotool(display, 'key', 'ctrl+o');
  await until(async () => (await app.dialogs()).slice(mark).some((d) => d.kind === 'open'), 'the chooser');
}, { display, timeout: 120_000 });
