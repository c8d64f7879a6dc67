// Per-edit benchmark of the real application against its floor (a benchmark, not a test).
// The application (test build) and the floor (bench/floor/: bare Blockly with the same block
// shapes, whose change listener writes one line of text) each hold the same 100-block chain;
// the same probe times, in each page, from the edit call to the end of the first frame
// painted after everything the edit changes is shown (Blockly's render, and in the
// application the preview, the validation panel, the suggestions and the block marks).
// Edits alternate between the two programs, which goes first alternating too; after each
// edit the program's frames reach the screen before the other program edits.
//
// Cases: a field edit in the middle of the chain and a block inserted at its end; on a clean
// chain and on one with 20 findings; warm (one edit right after the other) and after 500 ms
// idle. Prints per case the medians, the ratio of the medians and the spread of the ratios
// of the pairs (an application edit and the floor edit next to it), the application's part
// from the editor's change event, the blocks Blockly drew for the edit and the minor page
// faults of the web process (around the probe's call, the pause included). Then the bridge:
// calls per edit and the time of one validation (the chains' texts, and 39 findings).
//
// Usage: bench/edits.sh <build-dir> [edits]   (starts Xvfb and runs this file)
import fs from 'node:fs';
import path from 'node:path';

import { repoRoot, startApp, webProcesses } from '../tests/e2e/lib/app.mjs';
import { buildChain, openEditor } from '../tests/e2e/page_helpers.mjs';

const edits = Math.max(10, Number(process.argv[2] || 30));
const PAUSE_MS = 500;
// EDITS_CASES="field clean pause,insert findings warm,bridge" runs only those cases (to
// profile one).
const CASES = process.env.EDITS_CASES ? process.env.EDITS_CASES.split(',').map((c) => c.trim()) : null;

const noun = (i) => ['tovali_noun', `報告書${i}`];
const PARTICLE_GA = ['tovali_particle_ga', null];
const PARTICLE_WO = ['tovali_particle_wo', null];
const VERB = ['tovali_verb_summarize', null];
const KUTEN = ['tovali_punct_kuten', null];

// 100 blocks each. Clean: subjects and objects, one verb and a full stop at the end.
// Findings: 20 sentences "noun が noun を 。" whose full stop follows no verb (20 errors).
const CHAINS = {
  clean: [...Array.from({ length: 24 }, (_, i) => [noun(2 * i), PARTICLE_GA, noun(2 * i + 1), PARTICLE_WO]).flat(),
    noun(48), PARTICLE_WO, VERB, KUTEN],
  findings: Array.from({ length: 20 }, (_, i) => [noun(2 * i), PARTICLE_GA, noun(2 * i + 1), PARTICLE_WO, KUTEN]).flat(),
};
// The noun edited: the middle of the chain.
const EDITED = { clean: 48, findings: 50 };
const TYPES = [...new Set([...CHAINS.clean, ...CHAINS.findings].map(([type]) => type))];

// The application's block shapes (label, field, colour) and font, for the floor.
const SHAPES = `
  const scratch = new Blockly.Workspace();
  const blocks = arguments[0].map((type) => {
    const block = scratch.newBlock(type);
    const args0 = [];
    const words = [];
    for (const field of block.inputList[0].fieldRow) {
      if (field.name) {
        args0.push({ type: 'field_input', name: field.name, text: field.getValue() });
        words.push('%' + args0.length);
      } else {
        words.push(field.getText());
      }
    }
    return { type, message0: words.join(' '), args0, previousStatement: null, nextStatement: null,
      colour: block.getColour() };
  });
  scratch.dispose();
  return { blocks, fontStyle: workspace.getTheme().fontStyle };`;

const DEFINE_SHAPES = `
  const [shapes] = arguments;
  Blockly.defineBlocksWithJsonArray(shapes.blocks);
  workspace.setTheme(Blockly.Theme.defineTheme('app-font', { base: Blockly.Themes.Classic,
    fontStyle: shapes.fontStyle }));
  return true;`;

// One measured edit, the same in both pages. The clock starts at the edit call. Blockly
// renders on the next frame and hands its events over in a task after that frame; the
// page's panels are shown once the application's refresh has settled (the floor writes its
// line in the listener); the frame that paints them has been drawn once a task queued from
// its animation-frame callback runs.
const MEASURE = `
  const [kind, id, i, pause] = arguments;
  const panelsSettled = typeof previewSettled === 'function' ? previewSettled : () => Promise.resolve();
  let delivered = 0;
  const changed = () => new Promise((resolve) => {
    const listener = (event) => {
      if (event.isUiEvent) return;
      delivered = performance.now();
      workspace.removeChangeListener(listener);
      setTimeout(resolve, 0);
    };
    workspace.addChangeListener(listener);
  });
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const settled = async () => { await changed(); await panelsSettled(); await painted(); };
  const block = workspace.getBlockById(id);
  if (kind === 'insert') {
    // Unmeasured: the last block leaves, so the chain stays at 100.
    block.getNextBlock().dispose(false);
    await settled();
  }
  if (pause) await new Promise((resolve) => setTimeout(resolve, pause));
  // Blocks drawn for this edit: Blockly draws each with renderEfficiently.
  const draw = Blockly.BlockSvg.prototype.renderEfficiently;
  let drawn = 0;
  Blockly.BlockSvg.prototype.renderEfficiently = function () { drawn += 1; return draw.call(this); };
  const start = performance.now();
  if (kind === 'field') {
    block.setFieldValue('メモ' + i, 'TEXT');
  } else {
    const added = workspace.newBlock('tovali_punct_kuten');
    added.initSvg();
    added.render();
    block.nextConnection.connect(added.previousConnection);
  }
  await settled();
  const end = performance.now();
  Blockly.BlockSvg.prototype.renderEfficiently = draw;
  return [end - start, end - delivered, drawn];`;

// Two more frames: WebKit starts a frame only once the window has shown the one before.
const SHOWN = `await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() =>
  setTimeout(resolve, 0)))); return true;`;

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
// Minor page faults of the given processes so far (fresh memory touched).
const minorFaults = (pids) => pids.reduce((sum, pid) => {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return sum + Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[7]);
}, 0);
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const median = (values) => quantile(values, 0.5);
const f1 = (value) => value.toFixed(1);
const f2 = (value) => value.toFixed(2);

async function calls(program) {
  return (await program.events()).filter((event) => event.startsWith('call ')).length;
}

async function loadChain(program, rows) {
  await program.execute('workspace.clear(); return true;');
  const ids = await buildChain(program, rows, 40, 40);
  await program.execute(`await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    if (typeof previewSettled === 'function') await previewSettled();
    await new Promise((r) => setTimeout(r, 300)); return true;`);
  return ids;
}

const blockly = path.join(repoRoot, 'node_modules', 'blockly');
const floorBinary = process.env.TOVALI_FLOOR;
if (!floorBinary) throw new Error('TOVALI_FLOOR must name bench/tovali-floor');

const app = await startApp();
const floor = await startApp({ binary: floorBinary, args: [blockly],
  ready: `return document.readyState === 'complete' && typeof workspace === 'object';` });
try {
  await openEditor(app);
  await floor.execute(DEFINE_SHAPES, await app.execute(SHAPES, TYPES));
  const web = { app: webProcesses(await app.pid()), floor: webProcesses(await floor.pid()) };
  console.log(`${edits} edits of each case per program, alternating; load average ${loadAverage()}; ` +
    `web processes: app ${web.app}, floor ${web.floor}`);
  console.log('case                       app ms  floor ms  ratio  pair ratios p25-p75 (min-max)  app event->shown' +
    '    blocks drawn  page faults app / floor');
  const bridge = {};
  const texts = {};
  for (const chain of ['clean', 'findings']) {
    const ids = { app: await loadChain(app, CHAINS[chain]), floor: await loadChain(floor, CHAINS[chain]) };
    const findings = await app.execute(`return document.querySelectorAll('#validationResult li').length;`);
    texts[`the ${chain} chain`] = await app.execute('return getWorkspaceCode();');
    for (const kind of ['field', 'insert']) {
      for (const pause of [0, PAUSE_MS]) {
        if (CASES && !CASES.includes(`${kind} ${chain} ${pause ? 'pause' : 'warm'}`)) continue;
        const at = kind === 'field' ? EDITED[chain] : CHAINS[chain].length - 2;
        const times = { app: [], floor: [] };
        const drawn = { app: [], floor: [] };
        const faults = { app: [], floor: [] };
        const fromEvent = [];
        const before = await calls(app);
        for (let i = 0; i < edits; i++) {
          const order = i % 2 ? ['floor', 'app'] : ['app', 'floor'];
          for (const name of order) {
            const program = name === 'app' ? app : floor;
            const faultsBefore = minorFaults(web[name]);
            const [total, refresh, blocks] = await program.execute(MEASURE, kind, ids[name][at], i, pause);
            faults[name].push(minorFaults(web[name]) - faultsBefore);
            // Unmeasured: the program's frames reach the screen before the other one edits.
            // Both share one display server, which would otherwise still be drawing this
            // program's frame while the other one waits on it.
            await program.execute(SHOWN);
            times[name].push(total);
            drawn[name].push(blocks);
            if (name === 'app') fromEvent.push(refresh);
          }
        }
        bridge[kind] = ((await calls(app)) - before) / edits;
        const ratios = times.app.map((t, i) => t / times.floor[i]);
        const label = `${kind}, ${chain} (${findings}), ${pause ? 'pause' : 'warm'}`;
        console.log(`${label.padEnd(26)} ${f1(median(times.app)).padStart(6)} ${f1(median(times.floor)).padStart(9)} ` +
          `${f2(median(times.app) / median(times.floor)).padStart(6)}  ` +
          `${f2(quantile(ratios, 0.25))}-${f2(quantile(ratios, 0.75))} (${f2(Math.min(...ratios))}-${f2(Math.max(...ratios))})`.padEnd(31) +
          `  ${f1(median(fromEvent))} (${f1(Math.min(...fromEvent))}-${f1(Math.max(...fromEvent))})`.padEnd(20) +
          `  ${`${median(drawn.app)} / ${median(drawn.floor)}`.padEnd(9)}  ${median(faults.app)} / ${median(faults.floor)}`);
      }
    }
  }
  console.log(`bridge calls: ${bridge.field} per field edit, ${bridge.insert} per deletion and insertion; ` +
    `load average ${loadAverage()}`);

  // One validation through the bridge, as the refresh sends it: from the call to the answer
  // as a page object, one call at a time, once the page has settled. The page's clock counts
  // whole milliseconds, so each figure is the mean of a batch of calls; the median batch is
  // printed.
  const batches = 10;
  const perBatch = 100;
  // 13 times "noun を を 。 noun" and a last noun: a doubled particle and a full stop after
  // no verb in each, and two nouns in a row between them.
  texts['39 findings'] = Array.from({ length: 13 }, (_, i) => `_N:報告書${i} を を 。 _N:メモ${i}`).join(' ') +
    ' _N:終わり';
  for (const [name, text] of Object.entries(CASES && !CASES.includes('bridge') ? {} : texts)) {
    const result = await app.execute(`
      const [batches, perBatch, text] = arguments;
      const input = text;
      const validate = () => window.__TOVALI_INTERNALS__.invoke('validate_dsl_sequence', { input, locale: 'ja' });
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const answer = await validate();
      for (let i = 0; i < perBatch; i++) await validate();
      const means = [];
      for (let b = 0; b < batches; b++) {
        const start = performance.now();
        for (let i = 0; i < perBatch; i++) await validate();
        means.push((performance.now() - start) / perBatch);
      }
      return { means, findings: answer.errors.length, bytes: JSON.stringify(answer).length };`,
    batches, perBatch, text);
    console.log(`validate_dsl_sequence through the bridge, ${name} (${result.findings} findings, ` +
      `${result.bytes} characters): median ${f2(median(result.means))} ms (batches ` +
      `${f2(Math.min(...result.means))}-${f2(Math.max(...result.means))}), ${batches} batches of ${perBatch}`);
  }
} finally {
  await floor.quit();
  await app.quit();
}
