// The project manager's door against every order of events: the page's own scripts run in a
// context of their own, over a stand-in bridge whose answers the test lets go one at a time.
// Two requests to replace the work (each an Open, a sidebar open, a New, received blocks, an
// Open whose chooser is cancelled or a pattern whose build fails), the answers of their calls,
// an edit and the person's answers to the questions are taken in every order a user and slow
// files could give them; after every step, what is shown, the title, the path and the unsaved
// flag must belong to the request that landed last, no unsaved change may be replaced without
// a question, a request made earlier than another neither lands nor asks, one question at
// most is on screen, and at the end a request lands unless the user kept the work or made a
// request after it. Then orders given step by step (saves that meet a waiting open of their
// file or a Save As still writing among them), and many waiting opens.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.TOVALI_PAGE_DIR || path.resolve(here, '../../res/js');
const SCRIPTS = ['page-helpers.js', 'project-manager.js', 'project-sidebar.js', 'lan-share-manager.js', 'validation-ui.js'].map((file) => {
  const name = path.join(pageDir, file);
  return new vm.Script(fs.readFileSync(name, 'utf8'), { filename: name });
});

const flush = () => new Promise((resolve) => setImmediate(resolve));

// A page with the manager and the sidebar over a stand-in editor and bridge. Every call but
// the window title waits in `held` until the test answers it; `owner` names the request
// whose work makes the calls now.
function makePage() {
  const held = [];
  const page = { held, owner: 0, titles: [], alerts: [], asked: 0 };
  const ws = {
    content: 'initial',
    scale: 1,
    clear() {
      this.content = null;
    },
    // The editor knows no block of a pattern's: its build fails.
    newBlock(type) {
      throw new Error(`Invalid block definition for type: ${type}`);
    },
    clearUndo() {},
    getTopBlocks: () => [],
    getMetrics: () => ({ viewLeft: 0, viewTop: 0 }),
    setScale() {},
    scroll() {},
    addChangeListener() {},
    removeChangeListener() {},
  };
  const document = {
    title: '',
    getElementById: () => null,
    addEventListener() {},
    createElement: () => ({ append() {}, classList: { add() {}, toggle() {} } }),
  };
  const context = {
    console: { log() {}, warn() {}, error() {} },
    document,
    localStorage: { getItem: () => null, setItem() {} },
    alert: (message) => page.alerts.push(message),
    confirm: () => Promise.resolve(false),
    setTimeout,
    Blockly: {
      serialization: {
        workspaces: {
          save: (w) => ({ content: w.content }),
          load: (state, w) => {
            w.content = state.content;
          },
        },
      },
      Events: { getGroup: () => '', getRecordUndo: () => true, setGroup() {}, setRecordUndo() {}, isEnabled: () => true },
    },
    workspace: ws,
    projectIndex: {
      addToIndex() {},
      tagsToCarry: () => null,
      hasProject: () => true,
      getProject: () => null,
      endTagsPending() {},
    },
    blockEdits: {
      LimitError: class extends Error {},
      ownScale: (w) => w.scale,
      endProgramZoom() {},
      endProgramZoomIfEmpty() {},
      showBlocks() {},
      showBlocksOfSavedView() {},
      // A change of the open project as one step; one that fails leaves the blocks as they were.
      apply(change) {
        const before = ws.content;
        try {
          change(ws);
        } catch (e) {
          ws.content = before;
          throw e;
        }
        context.projectManager.markDirty();
      },
      // Received blocks: a change of the open project, as the editor's own replace makes it.
      replace(state) {
        this.apply(() => {
          ws.content = state.content;
        });
      },
    },
    invoke(command, args) {
      if (command === 'set_window_title') {
        page.titles.push(args.title);
        return Promise.resolve(null);
      }
      if (command === 'show_confirm_dialog') page.asked += 1;
      return new Promise((resolve, reject) => {
        held.push({ command, args, owner: page.owner, answer: resolve, fail: reject });
      });
    },
  };
  context.window = context;
  vm.createContext(context);
  for (const script of SCRIPTS) script.runInContext(context);
  page.window = context;
  page.ws = ws;
  page.manager = context.projectManager;
  return page;
}

// What the user sees of the work.
function seen(page) {
  return {
    shown: page.ws.content,
    title: page.window.document.title,
    path: page.manager.getCurrentFilePath(),
    dirty: page.manager.hasUnsavedChanges(),
  };
}

// The ways to ask for other work. Request `n` brings the blocks `Rn` (a file `/work/Rn.tovali`
// named Rn, a new project named Rn, or blocks received from a peer). `start` makes the
// request as the user's action does; `data` are the calls that bring its work, answered in
// turn; `project` is the document those calls answer.
const KINDS = {
  open: {
    start: (page) => page.manager.loadProject(),
    answer: (call, n) => (call.command === 'show_open_dialog' ? `/work/R${n}.tovali` : project(n)),
    data: ['show_open_dialog', 'load_project'],
    path: (n) => `/work/R${n}.tovali`,
  },
  sidebar: {
    start: (page, n) => page.window.projectSidebar.openProject(`/work/R${n}.tovali`),
    answer: (call, n) => project(n),
    data: ['load_project'],
    path: (n) => `/work/R${n}.tovali`,
  },
  new: {
    start: (page) => page.manager.newProject(),
    answer: (call, n) => ({ ...project(n), workspace: {} }),
    data: ['create_new_project'],
    path: () => null,
    shows: () => null,
  },
  // A peer's work, through the LAN dialog's Accept: asked about, then fetched, then put in
  // place of the blocks.
  received: {
    start: (page) => {
      const lan = page.window.lanShareManager;
      lan.invoke = page.window.invoke;
      return lan.acceptTransfer('offer');
    },
    answer: (call, n) => ({ success: true, data: { dsl: JSON.stringify({ content: `R${n}` }) } }),
    data: ['accept_transfer'],
    blocks: true,
  },
  // An Open whose chooser the user cancels: made, it never lands.
  cancelled: {
    start: (page) => page.manager.loadProject(),
    answer: () => null,
    data: ['show_open_dialog'],
    never: true,
  },
  // A pattern from the list whose build fails: made, it lands nothing.
  pattern: {
    start: (page) => page.window.patternUI.applyPattern({ blocks: [{ blockType: 'tovali_unknown' }] }),
    data: [],
    never: true,
  },
};

function project(n) {
  return {
    version: '1.0.0',
    metadata: { name: `R${n}`, tags: [], createdAt: '', modifiedAt: '' },
    workspace: { content: `R${n}` },
    settings: null,
  };
}

// One run of a pair of kinds along `steps`, checked after each step. Answers the steps that
// may come next (none: the run is over).
async function run(kinds, dirty, steps) {
  const page = makePage();
  if (dirty) page.manager.markDirty();
  page.manager.updateWindowTitle();
  await flush();
  const requests = kinds.map((kind, i) => ({ n: i + 1, kind: KINDS[kind], made: false, calls: 0, refused: false, landed: false }));
  // The model: the changes made to the work so far (edits, received blocks), how many of them
  // a "yes" has agreed to discard, and the open project as the user last saw it land.
  let changes = dirty ? 1 : 0;
  let approved = 0;
  let open = { shown: 'initial', name: 'Untitled', path: null, dirty };
  const questions = []; // on screen, oldest first, each with the changes made when it was asked
  const pending = []; // the calls that bring a request's work, not yet answered
  const lastAsked = new Map(); // request -> the changes made when it last asked
  const log = [];
  const what = () => `${kinds.join(' then ')} over ${dirty ? 'unsaved' : 'saved'} work: ${log.join(', ')}`;

  const lands = (r, before) => {
    const project = page.manager.getCurrentProject();
    if (r.kind.never) return false;
    if (r.kind.blocks) return page.ws.content === `R${r.n}` && before.shown !== `R${r.n}`;
    return !!project && project.metadata.name === `R${r.n}` && before.name !== `R${r.n}`;
  };
  // The request the user made after `r`, if any: `r` is dropped from then on.
  const madeAfter = (r) => requests.find((later) => later.made && later.n > r.n);

  const observe = (before) => {
    for (const call of page.held.splice(0)) {
      if (call.command !== 'show_confirm_dialog') {
        pending.push(call);
        continue;
      }
      if (lastAsked.get(call.owner) === changes) assert.fail(`${what()}: request ${call.owner} asked again with nothing changed`);
      const later = madeAfter(requests[call.owner - 1]);
      if (later) assert.fail(`${what()}: request ${call.owner} asked after request ${later.n} was made`);
      lastAsked.set(call.owner, changes);
      questions.push({ ...call, changes });
      if (questions.length > 1) assert.fail(`${what()}: a question on top of another`);
    }
    for (const r of requests) {
      if (r.landed || !lands(r, before)) continue;
      const later = madeAfter(r);
      if (later) assert.fail(`${what()}: request ${r.n} landed after request ${later.n} was made`);
      if (before.dirty && changes > approved) assert.fail(`${what()}: request ${r.n} replaced unsaved changes without a question`);
      r.landed = true;
      if (r.kind.blocks) {
        changes += 1;
        open = { ...open, shown: `R${r.n}`, dirty: true };
      } else {
        open = { shown: r.kind.shows ? r.kind.shows(r.n) : `R${r.n}`, name: `R${r.n}`, path: r.kind.path(r.n), dirty: false };
      }
    }
    // What is shown, the title, the path and the flag belong to the request that landed
    // last, with the edits made since.
    assert.deepEqual(seen(page), {
      shown: open.shown,
      title: `${open.name}${open.dirty ? ' *' : ''} - Tovali`,
      path: open.path,
      dirty: open.dirty,
    }, what());
    // A request whose work is all there lands, asks, or was dropped for one made later.
    for (const r of requests) {
      const waiting = r.calls < r.kind.data.length || questions.some((q) => q.owner === r.n);
      if (r.made && !r.landed && !r.refused && !waiting && !r.kind.never && !madeAfter(r)) {
        assert.fail(`${what()}: request ${r.n} was dropped`);
      }
    }
  };

  // The steps a user and the files could take now. While a question is on screen the user
  // can do nothing but answer it; the files answer meanwhile.
  const possible = () => {
    const next = [];
    if (questions.length > 0) {
      next.push('yes', 'no');
    } else {
      const unmade = requests.find((r) => !r.made);
      if (unmade) next.push(`make ${unmade.n}`);
      if (!log.includes('edit')) next.push('edit');
    }
    for (const call of pending) next.push(`answer ${call.owner}`);
    return [...new Set(next)];
  };

  for (const step of steps) {
    log.push(step);
    const project = page.manager.getCurrentProject();
    const before = { ...seen(page), name: project && project.metadata.name };
    const [verb, which] = step.split(' ');
    if (verb === 'make') {
      const r = requests[Number(which) - 1];
      r.made = true;
      page.owner = r.n;
      r.kind.start(page, r.n);
    } else if (verb === 'edit') {
      page.owner = 0;
      page.ws.content = `${page.ws.content}+edit`;
      page.manager.markDirty();
      changes += 1;
      open = { ...open, shown: `${open.shown}+edit`, dirty: true };
    } else if (verb === 'yes' || verb === 'no') {
      const question = questions.shift();
      page.owner = question.owner;
      if (verb === 'yes') approved = Math.max(approved, question.changes);
      else requests[question.owner - 1].refused = true;
      question.answer(verb === 'yes');
    } else {
      const [call] = pending.splice(pending.findIndex((c) => c.owner === Number(which)), 1);
      const r = requests[call.owner - 1];
      page.owner = r.n;
      r.calls += 1;
      call.answer(r.kind.answer(call, r.n));
    }
    await flush();
    await flush();
    observe(before);
  }
  const next = possible();
  if (next.length === 0) {
    // Received work that did not land is gone with its transfer: the user is told.
    for (const r of requests) {
      if (r.kind.blocks && r.made && !r.landed && r.calls === r.kind.data.length && page.alerts.length === 0) {
        assert.fail(`${what()}: the work received for request ${r.n} was dropped without a word`);
      }
    }
  }
  return next;
}

// Every run that starts with `steps`: each next step tried in a run of its own.
async function everyOrder(kinds, dirty, steps = []) {
  const next = await run(kinds, dirty, steps);
  let runs = next.length === 0 ? 1 : 0;
  for (const step of next) runs += await everyOrder(kinds, dirty, [...steps, step]);
  return runs;
}

const PAIRS = Object.keys(KINDS).flatMap((first) => Object.keys(KINDS).map((second) => [first, second]));

for (const dirty of [false, true]) {
  test(`of two requests over ${dirty ? 'unsaved' : 'saved'} work only the one made last lands, in every order of events`, async () => {
    let runs = 0;
    for (const pair of PAIRS) runs += await everyOrder(pair, dirty);
    assert.ok(runs > 1000, `only ${runs} orders were tried`);
  });
}

// ---- Saves that meet waiting opens or a Save As, and many waiting opens ----------------

// A page over project files of its own, with /P open: `disk` maps a path to the document the
// file holds; a read answers what it holds when the test lets the read go, a write changes it
// then (`written`: what each write left). Steps name what the user or a file does: `edit`,
// `click <path>` (its sidebar row), `Ctrl+O`, `Ctrl+S`, `Ctrl+Shift+S`, `yes`/`no` (the
// question), `pick <path>` (the chooser), `read <path>`, `write <path>` and `fail <path>` (the
// file's answer). After every step the window may show work as saved only when its file holds
// it, and never shows `never`.
async function filePage(files) {
  const page = makePage();
  page.disk = new Map(Object.entries(files).map(([file, content]) => [file, projectFile(file, content)]));
  await steps(page, ['click /P', 'read /P']);
  page.written = {};
  return page;
}

function projectFile(file, content) {
  return { version: '1.0.0', metadata: { name: file.slice(1), tags: [], createdAt: '', modifiedAt: '' }, workspace: { content }, settings: null };
}

// The first call of `commands` (about `file`, when given) that waits for its answer.
function waiting(page, commands, file, step) {
  const at = page.held.findIndex((c) => commands.includes(c.command) && (file === undefined || c.args.path === file));
  if (at < 0) assert.fail(`${step}: no ${commands.join(' or ')} ${file ?? ''} is waiting`);
  return page.held.splice(at, 1)[0];
}

async function steps(page, list, what = '', never = null) {
  const m = page.manager;
  for (const step of list) {
    const [verb, file] = step.split(' ');
    const at = `${what}: ${step}`;
    if (verb === 'edit') {
      page.ws.content = `${page.ws.content}+edit`;
      m.markDirty();
    } else if (verb === 'click') {
      page.window.projectSidebar.openProject(file);
    } else if (verb === 'Ctrl+O') {
      m.loadProject();
    } else if (verb === 'Ctrl+S' || verb === 'Ctrl+Shift+S') {
      m.saveProject(verb === 'Ctrl+Shift+S');
    } else if (verb === 'yes' || verb === 'no') {
      waiting(page, ['show_confirm_dialog'], undefined, at).answer(verb === 'yes');
    } else if (verb === 'pick') {
      waiting(page, ['show_open_dialog', 'show_save_dialog'], undefined, at).answer(file);
    } else if (verb === 'read') {
      waiting(page, ['load_project'], file, at).answer(JSON.parse(JSON.stringify(page.disk.get(file))));
    } else if (verb === 'write') {
      const call = waiting(page, ['save_project'], file, at);
      page.disk.set(file, JSON.parse(JSON.stringify(call.args.project)));
      if (page.written) page.written[file] = call.args.project.workspace.content;
      call.answer(null);
    } else {
      waiting(page, ['save_project'], file, at).fail(`Failed to write file: ${file}`);
    }
    await flush();
    await flush();
    const path = m.getCurrentFilePath();
    if (path && !m.hasUnsavedChanges()) {
      assert.equal(page.disk.get(path)?.workspace.content, page.ws.content, `${at}: shown as saved, but ${path} holds other blocks`);
    }
    assert.notEqual(page.ws.content, never, `${at}: ${never} shown`);
  }
}

// What the user sees of the work and what the writes left in the files.
function result(page) {
  return { ...seen(page), written: page.written };
}

const ORDERS = [
  {
    what: "unsaved edits of P, P's own row clicked and the discard agreed, its read slow, then Ctrl+S",
    steps: ['edit', 'click /P', 'yes', 'Ctrl+S', 'read /P', 'write /P'],
    expect: { shown: 'P+edit', title: 'P - Tovali', path: '/P', dirty: false, written: { '/P': 'P+edit' } },
  },
  {
    what: 'Ctrl+O on F, its read slow, then Save As onto F',
    steps: ['edit', 'Ctrl+O', 'yes', 'pick /F', 'Ctrl+Shift+S', 'pick /F', 'read /F', 'write /F'],
    expect: { shown: 'P+edit', title: 'F - Tovali', path: '/F', dirty: false, written: { '/F': 'P+edit' } },
  },
  {
    // A save drops only the opens of its own file.
    what: "F's row clicked, its read slow, then Ctrl+S of P",
    steps: ['edit', 'click /F', 'yes', 'Ctrl+S', 'read /F', 'write /P'],
    expect: { shown: 'F', title: 'F - Tovali', path: '/F', dirty: false, written: { '/P': 'P+edit' } },
  },
  {
    // An open asked after the save reads what the save wrote.
    what: "Ctrl+S of P, its write slow, then P's own row clicked",
    steps: ['edit', 'Ctrl+S', 'click /P', 'yes', 'write /P', 'read /P'],
    expect: { shown: 'P+edit', title: 'P - Tovali', path: '/P', dirty: false, written: { '/P': 'P+edit' } },
  },
  {
    what: 'Save As to Q, its write slow, an edit, then Ctrl+S: after it, to Q',
    steps: ['Ctrl+Shift+S', 'pick /Q', 'edit', 'Ctrl+S', 'write /Q', 'write /Q'],
    expect: { shown: 'P+edit', title: 'Q - Tovali', path: '/Q', dirty: false, written: { '/Q': 'P+edit' } },
  },
  {
    what: "Save As to Q, its write slow, an edit, then Ctrl+S; Q's write fails: to P",
    steps: ['Ctrl+Shift+S', 'pick /Q', 'edit', 'Ctrl+S', 'fail /Q', 'write /P'],
    expect: { shown: 'P+edit', title: 'P - Tovali', path: '/P', dirty: false, written: { '/P': 'P+edit' } },
  },
  {
    what: "Save As to Q, then to R, both slow, an edit, then Ctrl+S; R's write fails: after Q's, to Q",
    steps: ['Ctrl+Shift+S', 'pick /Q', 'Ctrl+Shift+S', 'pick /R', 'edit', 'Ctrl+S', 'fail /R', 'write /Q', 'write /Q'],
    expect: { shown: 'P+edit', title: 'Q - Tovali', path: '/Q', dirty: false, written: { '/Q': 'P+edit' } },
  },
  {
    what: "Save As to Q, then to R, both slow; R's write fails, an edit, then Ctrl+S: after Q's, to Q",
    steps: ['Ctrl+Shift+S', 'pick /Q', 'Ctrl+Shift+S', 'pick /R', 'fail /R', 'edit', 'Ctrl+S', 'write /Q', 'write /Q'],
    expect: { shown: 'P+edit', title: 'Q - Tovali', path: '/Q', dirty: false, written: { '/Q': 'P+edit' } },
  },
  {
    // The Save As was of the work shown before: a Save of F goes to F's own file.
    what: "F's row clicked, its read slow, Save As; F lands before the chooser answers Q, then Ctrl+S",
    steps: ['click /F', 'Ctrl+Shift+S', 'read /F', 'pick /Q', 'Ctrl+S', 'write /Q', 'write /F'],
    expect: { shown: 'F', title: 'F - Tovali', path: '/F', dirty: false, written: { '/Q': 'P', '/F': 'F' } },
  },
  {
    // P, opened again meanwhile, is shown as its file holds it: the Save is left.
    what: "Save As to Q, its write slow, an edit, Ctrl+S, then P's own row clicked; Q's write fails",
    steps: ['Ctrl+Shift+S', 'pick /Q', 'edit', 'Ctrl+S', 'click /P', 'yes', 'read /P', 'fail /Q'],
    expect: { shown: 'P', title: 'P - Tovali', path: '/P', dirty: false, written: {} },
  },
  {
    // Dropped while its question was on screen: the answer lands nothing.
    what: "F's row clicked, an edit, F's read asks again, and G's row is clicked before the answer",
    steps: ['click /F', 'edit', 'read /F', 'click /G', 'yes', 'yes', 'read /G'],
    never: 'F',
    expect: { shown: 'G', title: 'G - Tovali', path: '/G', dirty: false, written: {} },
  },
];

for (const row of ORDERS) {
  test(row.what, async () => {
    const page = await filePage({ '/P': 'P', '/F': 'F', '/G': 'G' });
    await steps(page, row.steps, row.what, row.never);
    assert.deepEqual(result(page), row.expect, row.what);
    assert.deepEqual(page.held.map((c) => `${c.command} ${c.args.path ?? ''}`), [], `${row.what}: calls left waiting`);
  });
}

// Many opens wait on a share that has stopped; the user edits; the share answers in some order.
// Only the open made last may ask, once, and land.
const OPENS = 24;
const files = Array.from({ length: OPENS }, (_, i) => `/F${i + 1}`);
const ANSWER_ORDERS = [
  { what: 'in the order asked', order: files, answer: 'yes' },
  { what: 'the last first', order: [files.at(-1), ...files.slice(0, -1)], answer: 'yes' },
  { what: 'in reverse, the question answered no', order: [...files].reverse(), answer: 'no' },
];

for (const row of ANSWER_ORDERS) {
  test(`${OPENS} waiting opens and an edit, answered ${row.what}: one question, and only the last open lands`, async () => {
    const page = await filePage({ '/P': 'P', ...Object.fromEntries(files.map((file) => [file, file.slice(1)])) });
    await steps(page, [...files.map((file) => `click ${file}`), 'edit'], row.what);
    const last = files.at(-1).slice(1);
    for (const file of row.order) {
      await steps(page, [`read ${file}`], row.what);
      if (page.held.some((c) => c.command === 'show_confirm_dialog')) await steps(page, [row.answer], row.what);
      assert.ok(['P+edit', last].includes(page.ws.content), `${row.what}: ${page.ws.content}, an earlier open, landed`);
    }
    assert.equal(page.asked, 1, `${row.what}: questions asked`);
    assert.deepEqual(seen(page), row.answer === 'yes'
      ? { shown: last, title: `${last} - Tovali`, path: files.at(-1), dirty: false }
      : { shown: 'P+edit', title: 'P * - Tovali', path: '/P', dirty: true }, row.what);
  });
}
