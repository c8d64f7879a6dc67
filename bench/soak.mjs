// Soak run of the real application (a benchmark, not a test): minutes of ordinary editing
// through WebDriver — blocks dragged from the toolbox and moved, undo and redo, typing in
// text blocks, language switches — while every answer the page receives for the per-edit
// commands is checked against the headless host's answer for the same request.
//
// Usage: bench/soak.sh <build-dir> [seconds]   (starts Xvfb and runs this file)
// Prints the calls made, the answers checked and how many were wrong, whether the
// application survived, and its memory (PSS of the app and its WebKit processes) at the
// start and the end. Every 30 s it samples the memory by process and what the page holds
// (editors, elements, style sheets, blocks and their text, the undo list and, with
// JSC_logGC=1, the script heap after collections), to tell what the page keeps from what the
// collector has not yet freed.
import { spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { isRunning, startApp, until } from '../tests/e2e/lib/app.mjs';
import {
  CONTROL, ENTER, ESCAPE, centreOf, click, dragFromTo, grabPointOf, openEditor, pointer, press,
} from '../tests/e2e/page_helpers.mjs';

const seconds = Number(process.argv[2] || 300);
const host = path.join(path.dirname(process.env.TOVALI_APP), 'tovali-host');
const CHECKED = ['generate_prompt_from_text', 'validate_dsl_sequence', 'analyze_dsl_patterns', 'get_patterns'];
const MAX_BLOCKS = 60;

// Records every answer of the checked commands the page receives, as it receives it.
const RECORD_ANSWERS = `
  const checked = new Set(arguments[0]);
  const real = window.invoke;
  window.soakAnswers = [];
  window.invoke = (command, args) => {
    const answer = real(command, args);
    if (checked.has(command)) {
      // Taken as text at once: the page may rework the objects it was given.
      const request = JSON.stringify(args);
      answer.then((value) => soakAnswers.push([command, request, JSON.stringify({ ok: true, value })]),
                  (error) => soakAnswers.push([command, request, JSON.stringify({ ok: false, error })]));
    }
    return answer;
  };
  return true;`;

function hostAnswers(requests) {
  const input = requests.map(([cmd, args]) => JSON.stringify({ cmd, args })).join('\n') + '\n';
  const run = spawnSync(host, [], { input, encoding: 'utf8', maxBuffer: 256 << 20 });
  if (run.status !== 0) throw new Error(`tovali-host failed: ${run.stderr}`);
  return run.stdout.trim().split('\n').map((line) => {
    const answer = JSON.parse(line);
    return 'ok' in answer ? { ok: true, value: answer.ok } : { ok: false, error: answer.error };
  });
}

// PSS in KiB of the process and each of its descendants (the web and network processes),
// by process name.
function familyPss(pid) {
  const pids = [pid];
  for (let i = 0; i < pids.length; i++) {
    let children = '';
    try {
      children = execFileSync('pgrep', ['-P', String(pids[i])], { encoding: 'utf8' });
    } catch {
      // pgrep exits 1 when there is no child.
    }
    pids.push(...children.split('\n').filter(Boolean).map(Number));
  }
  const byName = {};
  for (const p of pids) {
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const name = fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      byName[name] = (byName[name] || 0) + Math.round(Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]) / 1024);
    } catch {
      // The process ended meanwhile.
    }
  }
  return byName;
}

// What the page holds: a count that rises with the memory names what keeps it.
const PAGE_COUNTS = `
  const ws = window.workspace;
  return {
    workspaces: Blockly.Workspace.getAll().length,
    elements: document.getElementsByTagName('*').length,
    styleSheets: document.styleSheets.length,
    blocks: ws ? ws.getAllBlocks(false).length : 0,
    textChars: ws ? ws.getAllBlocks(false).reduce((n, b) => n + String(b.getFieldValue('TEXT') ?? '').length, 0) : 0,
    undo: ws ? ws.getUndoStack().length : 0,
    redo: ws ? ws.getRedoStack().length : 0,
  };`;

// With JSC_logGC=1 in the environment the engine logs each collection to app.log, heap by
// heap: for the page's own heap (the one collected most often) this gives what the latest
// collection left (at most what the scripts keep, with what a partial collection left for
// later) and what the latest full one left.
function heapAfterCollectionsMiB(app) {
  if (!process.env.JSC_logGC) return {};
  const log = fs.readFileSync(path.join(app.runDir, 'app.log'), 'utf8');
  const heaps = new Map(); // heap → { count, full, heapMiB, heapAfterFullMiB }
  let heap;
  for (const line of log.split('\n')) {
    // A collection's record may go on over lines of its own.
    const id = /^\[GC<(\w+)>: /.exec(line)?.[1];
    if (id && !heaps.has(id)) heaps.set(id, { count: 0, full: false });
    if (id) heap = heaps.get(id);
    if (!heap) continue;
    heap.full ||= line.includes('=> FullCollection');
    const end = /=> (\d+)kb, p=.* END\]/.exec(line);
    if (end) {
      heap.count++;
      heap.heapMiB = Math.round(Number(end[1]) / 1024);
      if (heap.full) heap.heapAfterFullMiB = heap.heapMiB;
      heap.full = false;
    }
  }
  const page = [...heaps.values()].sort((a, b) => b.count - a.count)[0];
  return page ? { heapMiB: page.heapMiB, heapAfterFullMiB: page.heapAfterFullMiB } : {};
}

const random = (n) => Math.floor(Math.random() * n);

async function workspaceCentre(app) {
  return app.execute(`
    const r = document.querySelector('#blocklyDiv .blocklyMainBackground').getBoundingClientRect();
    return { x: r.x + r.width * (0.3 + 0.4 * Math.random()), y: r.y + r.height * (0.2 + 0.6 * Math.random()) };`);
}

// A point the pointer can reach in the editor's view: blocks the view has scrolled away from
// are not picked (a move there fails without an edit).
const IN_VIEW = `
  const area = document.querySelector('#blocklyDiv .blocklyMainBackground').getBoundingClientRect();
  const inView = (p) => p.x > area.left + 2 && p.x < area.right - 2 && p.y > area.top + 2 && p.y < area.bottom - 2;`;

const actions = {
  // A block from a random toolbox category, dropped somewhere in the workspace.
  async addBlock(app) {
    const count = await app.execute('return workspace.getAllBlocks(false).length;');
    if (count >= MAX_BLOCKS) return this.undo(app);
    const categories = await app.execute('return document.querySelectorAll(".blocklyToolboxCategory").length;');
    await click(app, await centreOf(app, '.blocklyToolboxCategory', random(categories)));
    const source = await until(() => app.execute(`
      const flyout = workspace.getFlyout();
      if (!flyout || !flyout.isVisible()) return null;
      const blocks = flyout.getWorkspace().getTopBlocks(false);
      if (!blocks.length) return { empty: true }; // a category with nothing in it yet
      const r = blocks[Math.floor(Math.random() * Math.min(blocks.length, 4))].getSvgRoot().getBoundingClientRect();
      return r.y > 0 && r.y < innerHeight - 20 ? { x: r.x + 8, y: r.y + 12 } : null;`), 'a block in the flyout');
    if (source.empty) return press(app, ESCAPE);
    await dragFromTo(app, source, await workspaceCentre(app));
  },
  // An existing block moved: it joins or leaves a chain.
  async moveBlock(app) {
    const id = await app.execute(`${IN_VIEW}
      const blocks = workspace.getAllBlocks(false).filter((b) => inView(b.getSvgRoot().getBoundingClientRect()));
      return blocks.length ? blocks[Math.floor(Math.random() * blocks.length)].id : null;`);
    if (!id) return this.addBlock(app);
    const grab = await grabPointOf(app, id);
    await dragFromTo(app, grab, await workspaceCentre(app));
  },
  async undo(app) {
    await press(app, 'z', [CONTROL]);
  },
  async redo(app) {
    await press(app, 'y', [CONTROL]);
  },
  // A few characters typed into a text block's field.
  async type(app) {
    const field = await app.execute(`${IN_VIEW}
      return workspace.getAllBlocks(false).filter((b) => b.getField('TEXT'))
        .map((b) => b.getField('TEXT').getSvgRoot().getBoundingClientRect())
        .map((r) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 })).find(inView) ?? null;`);
    if (!field) return this.addBlock(app);
    await click(app, field);
    const typed = [];
    for (const ch of ['a', 'é', 'b', '語', ' ', 'x']) {
      if (Math.random() < 0.7) typed.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
    }
    if (typed.length) {
      await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: typed }] });
    }
    await press(app, ENTER);
  },
  async switchLanguage(app) {
    await click(app, await centreOf(app, '#btnLang'));
    await until(() => app.execute('return !!window.workspace && !!workspace.getFlyout;'));
  },
};

// SOAK_ACTIONS=name,name,... limits the run to those actions (to find what grows).
const WEIGHTS = [
  ['addBlock', 5], ['moveBlock', 5], ['undo', 3], ['redo', 2], ['type', 4], ['switchLanguage', 1],
].filter(([name]) => !process.env.SOAK_ACTIONS || process.env.SOAK_ACTIONS.split(',').includes(name));

function pickAction() {
  let roll = random(WEIGHTS.reduce((sum, [, w]) => sum + w, 0));
  for (const [name, weight] of WEIGHTS) {
    if ((roll -= weight) < 0) return name;
  }
  return WEIGHTS[0][0];
}

async function checkAnswers(app, tally) {
  const recorded = await app.execute('const a = window.soakAnswers; window.soakAnswers = []; return a;');
  if (!recorded.length) return;
  const expected = hostAnswers(recorded.map(([command, args]) => [command, JSON.parse(args)]));
  recorded.forEach(([command, , answer], i) => {
    tally.checked++;
    if (answer !== JSON.stringify(expected[i])) {
      tally.wrong++;
      if (tally.samples.length < 3) tally.samples.push({ command, got: answer.slice(0, 200) });
    }
  });
}

async function main() {
  const app = await startApp();
  const pid = await app.pid();
  const tally = { actions: 0, failedActions: 0, byAction: {}, checked: 0, wrong: 0, samples: [], series: [], page: [] };
  let survived = true;
  let pssStart = {};
  let pssEnd = {};
  try {
    await openEditor(app);
    await app.execute(RECORD_ANSWERS, CHECKED);
    pssStart = familyPss(pid);
    const started = Date.now();
    const end = started + seconds * 1000;
    let nextSample = started + 30_000;
    while (Date.now() < end) {
      if (Date.now() >= nextSample) {
        nextSample += 30_000;
        const pss = familyPss(pid);
        tally.series.push(Object.values(pss).reduce((a, b) => a + b, 0));
        tally.page.push({ pss, ...(await app.execute(PAGE_COUNTS)), ...heapAfterCollectionsMiB(app) });
      }
      const name = pickAction();
      tally.byAction[name] ||= { done: 0, failed: 0 };
      tally.byAction[name].done++;
      try {
        await actions[name](app);
      } catch (error) {
        if (!isRunning(pid)) throw error;
        tally.failedActions++; // a drag that hit nothing, a flyout that did not open in time
        tally.byAction[name].failed++;
        tally.byAction[name].firstError ||= error.message.slice(0, 200);
        await pointer(app, [{ type: 'pointerUp', button: 0 }]).catch(() => {});
      }
      tally.actions++;
      if (tally.actions % 20 === 0) {
        await checkAnswers(app, tally);
        // A language switch rebuilds the editor; recording survives it, a reload would not.
        if (!(await app.execute('return Array.isArray(window.soakAnswers);'))) {
          await app.execute(RECORD_ANSWERS, CHECKED);
        }
      }
    }
    await app.execute('return new Promise((r) => setTimeout(() => r(true), 1000));');
    await checkAnswers(app, tally);
    pssEnd = familyPss(pid);
  } catch (error) {
    survived = isRunning(pid);
    console.error(`soak stopped: ${error.message}`);
  }
  const calls = (await app.events()).filter((event) => event.startsWith('call ')).length;
  survived = survived && isRunning(pid);
  if (survived) await app.execute('if (window.projectManager) projectManager.resetDirtyState(); return true;').catch(() => {});
  await app.quit().catch(() => {});
  console.log(JSON.stringify({
    seconds,
    actions: tally.actions,
    failedActions: tally.failedActions,
    byAction: tally.byAction,
    bridgeCalls: calls,
    answersChecked: tally.checked,
    wrongAnswers: tally.wrong,
    wrongSamples: tally.samples,
    survived,
    pssStartMiB: pssStart,
    pssEndMiB: pssEnd,
    pssEvery30sMiB: tally.series,
    pageEvery30s: tally.page,
  }, null, 2));
  fs.rmSync(app.profile, { recursive: true, force: true });
  process.exit(survived && tally.wrong === 0 ? 0 : 1);
}

await main();
