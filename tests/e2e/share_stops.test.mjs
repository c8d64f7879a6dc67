// A project folder on a network share that stops answering, as a hung NFS, SMB or sshfs
// mount does: a real FUSE folder in the user's home (share_helpers.mjs), under the real
// application with GTK's own file choosers, driven with the real keyboard and pointer on an
// X display of the file's own. While the share does not answer, Save As rescues the work of
// a file on it (the chooser comes at once and the window answers), and a save in a local
// folder is written at once however many opens wait on the share; once it answers again,
// the waiting calls end, nothing is written twice or lost, and the program goes on; Quit ends
// the program at once while a call still waits (the share ends a killed caller's wait, as a
// network mount does). Every
// call to the window has a deadline, so that a window frozen by the share fails the test;
// the share then answers again, and the program can quit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { killFamily, makeProfile, room, saveFailureArtifacts, startApp, startDisplay, until } from './lib/app.mjs';
import { WATCH, clickAt, quiet } from './late_answer_helpers.mjs';
import { openEditor } from './page_helpers.mjs';
import { dragNounWithPointer, pointerClick } from './pointer_helpers.mjs';
import { editorSettled, folder, readJson, title, waitForTitle } from './project_helpers.mjs';
import { mountShare, unmountAll, whyNoShare } from './share_helpers.mjs';
import { projectPoint, writeProjects } from './sidebar_helpers.mjs';
import { shownWindows, xdotool } from './x_helpers.mjs';

const skip = (await whyNoShare()) ?? false;
const ownDisplay = skip ? null : await startDisplay();
after(async () => {
  await unmountAll();
  await ownDisplay?.stop();
});
const display = ownDisplay?.display;

// How long the window has to answer one call of the driver: a frozen window answers none.
const ANSWER_MS = room(5_000);
// How long GTK's chooser may take to be shown, and how long a save elsewhere to be written.
const CHOOSER_MS = room(1_500);
const WRITTEN_MS = room(5_000);

// Every call of the driver to `app` fails once it has waited ANSWER_MS.
function withDeadline(app) {
  const request = app.request.bind(app);
  app.request = (method, route, body) => {
    let timer;
    const frozen = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`the window did not answer ${method} ${route} within ${ANSWER_MS} ms`)),
        ANSWER_MS);
    });
    return Promise.race([request(method, route, body), frozen]).finally(() => clearTimeout(timer));
  };
  return app;
}

const answers = (app) => app.execute('return true;').then(() => true, () => false);

// Polls `check` for at most `limit` ms from `started`: answers how many it took to pass, or null.
async function msUntil(check, limit, what, started = performance.now()) {
  const { took } = await until(async () => {
    const took = Math.round(performance.now() - started);
    if (await check()) return { took };
    return took > limit ? { took: null } : null;
  }, what);
  return took;
}

// `ask` shows GTK's chooser titled `name`, which then takes the keys `keys` (typed, 10 ms a
// key) and Enter. Fails, saying whether the window still answers, unless the chooser is
// shown within CHOOSER_MS and the window answers meanwhile; answers how long it took.
async function choose(app, ask, name, keys) {
  const asked = performance.now();
  await ask();
  const shown = () => shownWindows(display, `^${name}$`).length > 0;
  const took = await msUntil(shown, room(10_000), `the chooser ${name}`, asked);
  if (took === null || took > CHOOSER_MS) {
    const when = took === null ? `not shown within ${room(10_000)} ms` : `shown only after ${took} ms`;
    assert.fail(`GTK's chooser "${name}" was ${when}; the window ${(await answers(app)) ? 'answers' : 'does not answer'}`);
  }
  assert.ok(await answers(app), `the window answers while the chooser "${name}" is shown`);
  for (const key of keys) {
    if (key.startsWith('key:')) xdotool(display, 'key', key.slice(4));
    else xdotool(display, 'type', '--delay', '10', key);
  }
  xdotool(display, 'key', 'Return');
  return took;
}

// A save by `keys` through GTK's chooser to `file`: the name it offers replaced whole.
const saveTo = (app, keys, file) =>
  choose(app, () => xdotool(display, 'key', keys), 'Save Project', ['key:ctrl+a', file]);

// An edit with the pointer: a block dragged in, and the editor's reports of it passed. Only
// the page is waited for: its own state changes at once, while the window's calls may wait.
async function edit(app) {
  await dragNounWithPointer(app, display);
  await until(() => app.execute('return projectManager.hasUnsavedChanges();'), 'the edit marked unsaved');
  await editorSettled(app);
}

const blocksShown = (app) => app.execute('return workspace.getAllBlocks(false).length;');
const nouns = (project) => JSON.stringify(project?.workspace ?? {}).split('"tovali_noun"').length - 1;
const nounsIn = async (file) => nouns(await readJson(file).catch(() => null));
const calls = async (app, command) => (await app.events()).filter((event) => event === `call ${command}`).length;
const answeredAll = (app, command, files) =>
  app.execute('return arguments[1].every((file) => (watch.answered[arguments[0] + " " + file] || 0) > 0);', command, files);

async function gtkComplaints(app) {
  const log = await fsp.readFile(path.join(app.runDir, 'app.log'), 'utf8').catch(() => '');
  return log.split('\n').filter((line) => /Gtk-(CRITICAL|WARNING)/.test(line));
}

// Ends the program; one that does not end in time is killed with its helpers. Never throws,
// so that a failure of the test stays the one reported.
async function quit(app) {
  const pid = await app.pid().catch(() => null);
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(false), room(30_000)); });
  const ended = await Promise.race([app.quit().then(() => true, () => false), late]);
  clearTimeout(timer);
  if (ended) return;
  if (pid) await killFamily(pid).catch(() => {});
  app.driver.kill('SIGKILL');
}

// Runs `story` with the real application whose home holds the share at home/Share; in every
// ending the share answers again before the program quits, and is unmounted.
async function withShare(t, name, story) {
  const profile = await makeProfile();
  const share = await mountShare(path.join(profile, 'share'), path.join(profile, 'home', 'Share'));
  let app = null;
  let passed = false;
  try {
    app = withDeadline(await startApp({ profile, nativeDialogs: true, display }));
    await openEditor(app);
    await app.execute(WATCH);
    await story(app, share);
    passed = true;
  } catch (error) {
    share.resume();
    if (app) await saveFailureArtifacts(`share stops ${name}`, app);
    throw error;
  } finally {
    share.resume();
    if (app) {
      const complaints = await gtkComplaints(app);
      t.diagnostic(complaints.length === 0 ? 'GTK printed no assertion' : `GTK printed:\n${complaints.join('\n')}`);
      await quit(app);
    }
    await share.unmount();
    if (passed) await fsp.rm(profile, { recursive: true, force: true }).catch(() => {});
  }
}

test('Save As rescues the work of a file whose share stops answering; the held save ends when it answers',
  { skip, timeout: room(240_000) }, (t) => withShare(t, 'save as', async (app, share) => {
    const plan = path.join(share.mountPoint, 'plan.tovali');
    const kept = path.join(share.source, 'plan.tovali');
    const rescue = path.join(await folder(app), 'rescue.tovali');

    // The project saved on the share through the chooser, then edited.
    await edit(app);
    const first = await saveTo(app, 'ctrl+s', plan);
    await waitForTitle(app, 'plan - Tovali');
    await edit(app);
    const work = await blocksShown(app);

    // The share stops: the save waits, as it must, and the window answers.
    share.stop();
    const saves = await calls(app, 'save_project');
    xdotool(display, 'key', 'ctrl+s');
    await until(async () => (await calls(app, 'save_project')) > saves && share.waiting() > 0,
      'the save waiting on the share');
    assert.ok(await answers(app), 'the window answers while the save waits');

    // Save As to a local folder: the chooser comes at once, and the copy holds the edit.
    const rescued = await saveTo(app, 'ctrl+shift+s', rescue);
    t.diagnostic(`GTK's chooser was shown after ${first} ms with the share answering, ${rescued} ms with it stopped`);
    await waitForTitle(app, 'rescue - Tovali');
    assert.equal(await nounsIn(rescue), work, 'the rescued file holds the edit');
    assert.ok(share.waiting() > 0, 'the save on the share still waits');
    assert.ok(await answers(app), 'the window answers after the rescue');

    // The share answers again: the held save ends, its file holds what was saved, once.
    share.resume();
    await until(() => app.execute('return watch.answered[arguments[0]] === 2;', `save_project ${plan}`),
      'the held save answered');
    await quiet(app, 'the calls after the share answered');
    assert.equal(await nounsIn(kept), work, 'the file on the share holds the held save');
    assert.equal(share.renamesOnto('plan.tovali'), 2, 'each save put its file in place once');
    assert.deepEqual(await fsp.readdir(share.source), ['plan.tovali'], 'no temporary file left on the share');
    assert.equal(await title(app), 'rescue - Tovali', 'the rescued file stays open');

    // The program goes on: an edit, saved to the rescued file.
    await edit(app);
    await waitForTitle(app, 'rescue * - Tovali');
    xdotool(display, 'key', 'ctrl+s');
    await waitForTitle(app, 'rescue - Tovali');
    assert.equal(await nounsIn(rescue), work + 1);
  }));

test('a save in a local folder is written at once while more opens than cores wait on a stopped share',
  { skip, timeout: room(300_000) }, (t) => withShare(t, 'many opens', async (app, share) => {
    // More than the processors, and so more than a pool sized by them holds.
    const count = os.cpus().length + 8;
    const start = Date.UTC(2025, 0, 1);
    const files = await writeProjects(share.mountPoint, Array.from({ length: count }, (_, i) => {
      const number = String(i + 1).padStart(2, '0');
      const modifiedAt = new Date(start + i * 60_000).toISOString();
      return [`shared-${number}.tovali`, { name: `Shared ${number}`, modifiedAt }];
    }));
    const inSource = (file) => path.join(share.source, path.basename(file));
    const texts = await Promise.all(files.map((file) => fsp.readFile(inSource(file), 'utf8')));

    // The share's projects listed in the sidebar: its folder scanned, then searched for.
    await choose(app, () => pointerClick(app, display, '#btnScanFolder'), 'Select Folder to Scan', [share.mountPoint]);
    await until(() => app.execute('return arguments[0].every((file) => projectIndex.hasProject(file));', files),
      'the scanned projects');
    await pointerClick(app, display, '#projectSearch');
    xdotool(display, 'type', '--delay', '10', 'Shared');
    const rows = () => app.execute(`return [...document.querySelectorAll('#recentProjectsList .project-item')]
      .map((item) => item.dataset.path);`);
    await until(async () => (await rows()).length === count, 'every project of the share listed');
    const order = await rows();

    // A local project, saved through the chooser while the share answers.
    const local = path.join(await folder(app), 'local.tovali');
    await edit(app);
    await saveTo(app, 'ctrl+s', local);
    await waitForTitle(app, 'local - Tovali');

    // The share stops, and each of its projects is clicked in the sidebar.
    share.stop();
    const loads = await calls(app, 'load_project');
    for (const file of order) await clickAt(app, display, await projectPoint(app, file));
    await until(async () => (await calls(app, 'load_project')) === loads + count && share.waiting() > 0,
      'the opens waiting on the share');

    // An edit of the local project, saved with Ctrl+S: written at once.
    await edit(app);
    const work = await blocksShown(app);
    const asked = performance.now();
    xdotool(display, 'key', 'ctrl+s');
    const written = await msUntil(async () => (await nounsIn(local)) === work, room(10_000), 'the local save', asked);
    if (written === null || written > WRITTEN_MS) {
      const when = written === null ? `not written within ${room(10_000)} ms` : `written only after ${written} ms`;
      assert.fail(`the local save was ${when} while ${count} opens wait on the share`);
    }
    t.diagnostic(`the local save was written after ${written} ms with ${count} opens waiting`);
    await waitForTitle(app, 'local - Tovali');
    assert.ok(await answers(app), 'the window answers while the opens wait');
    assert.ok(share.waiting() > 0, 'the opens still wait');

    // The share answers again: every open ends, and the one clicked last is shown.
    share.resume();
    await until(() => answeredAll(app, 'load_project', files), 'every open answered');
    await quiet(app, 'the opens');
    const last = path.basename(order.at(-1), '.tovali');
    assert.equal(await title(app), `Shared ${last.slice('shared-'.length)} - Tovali`, 'the project clicked last is open');
    assert.deepEqual(await Promise.all(files.map((file) => fsp.readFile(inSource(file), 'utf8'))), texts,
      'the opened files are as they were');
    assert.equal(await nounsIn(local), work, 'the local file holds its save');

    // The program goes on: an edit of the opened project, saved on the share.
    await edit(app);
    xdotool(display, 'key', 'ctrl+s');
    await waitForTitle(app, `${last} - Tovali`);
    assert.equal(await nounsIn(inSource(order.at(-1))), 2);
  }));

// Whether every thread of the program `pid` has ended: a thread stuck in a call keeps the
// program, and its window, alive though its first thread has ended.
function ended(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/task`).every((thread) => {
      const stat = fs.readFileSync(`/proc/${pid}/task/${thread}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2)[0] === 'Z';
    });
  } catch {
    return true; // gone, or reaped meanwhile
  }
}

test('Quit ends the program at once while a call waits on a stopped share',
  { skip, timeout: room(120_000) }, (t) => withShare(t, 'quit', async (app, share) => {
    // A project on the share, in the Recent list, and a new one shown with nothing unsaved.
    const plan = path.join(share.mountPoint, 'plan.tovali');
    await edit(app);
    await saveTo(app, 'ctrl+s', plan);
    await waitForTitle(app, 'plan - Tovali');
    xdotool(display, 'key', 'ctrl+n');
    await waitForTitle(app, 'Untitled - Tovali');

    // The share stops, and the project is opened from the sidebar: its read waits.
    share.stop();
    await clickAt(app, display, await projectPoint(app, plan));
    await until(() => share.waiting() > 0, 'the open waiting on the share');

    // Ctrl+Q: the window goes, and the program ends while the read still waits.
    const pid = await app.pid();
    xdotool(display, 'key', 'ctrl+q');
    const took = await msUntil(() => ended(pid) && shownWindows(display, ' - Tovali$').length === 0,
      room(5_000), 'the program to end');
    assert.ok(took !== null, `the program had not ended ${room(5_000)} ms after Ctrl+Q`);
    t.diagnostic(`the program ended ${took} ms after Ctrl+Q, the open still waiting`);
  }));
