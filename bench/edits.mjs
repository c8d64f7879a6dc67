// Per-edit benchmark of the real application (a benchmark, not a test). In a chain of 100
// blocks: a text field edited, and one block inserted into the middle of the chain, each
// timed in the page from the change until the preview, the validation panel and the
// pattern suggestions show the new state. Prints medians and the bridge calls per edit.
//
// Usage: bench/edits.sh <build-dir> [edits]   (starts Xvfb and runs this file)
import { startApp } from '../tests/e2e/lib/app.mjs';
import { buildChain, openEditor } from '../tests/e2e/page_helpers.mjs';

const edits = Math.max(30, Number(process.argv[2] || 40));

// 25 times noun, particle, verb, full stop: 100 blocks.
const CHAIN = Array.from({ length: 25 }, (_, i) => [
  ['tovali_noun', `報告書${i}`], ['tovali_particle_wo', null], ['tovali_verb_summarize', null],
  ['tovali_punct_kuten', null],
]).flat();

// One measured change: [from the change, from the editor's event] until all is shown.
// Blockly hands its events over on the next frame, so the refresh has begun once the first
// event has arrived and a timeout queued then has run.
const MEASURE = `
  const [kind, id, i] = arguments;
  let delivered = 0;
  const settled = async () => {
    await new Promise((resolve) => {
      const listener = (event) => {
        if (event.isUiEvent) return;
        delivered = performance.now();
        workspace.removeChangeListener(listener);
        setTimeout(resolve, 0);
      };
      workspace.addChangeListener(listener);
    });
    await previewSettled();
  };
  const block = workspace.getBlockById(id);
  if (kind === 'insert') {
    // Unmeasured: the block after this one leaves, so the chain stays at 100.
    const next = block.getNextBlock();
    next.unplug(true);
    next.dispose(false);
    await settled();
  }
  const start = performance.now();
  if (kind === 'field') {
    block.setFieldValue('メモ' + i, 'TEXT');
  } else {
    const added = workspace.newBlock('tovali_punct_kuten');
    added.initSvg();
    added.render();
    const next = block.getNextBlock();
    if (next) added.nextConnection.connect(next.previousConnection);
    block.nextConnection.connect(added.previousConnection);
  }
  await settled();
  const end = performance.now();
  return [end - start, end - delivered];`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function calls(app) {
  return (await app.events()).filter((event) => event.startsWith('call ')).length;
}

const app = await startApp();
try {
  await openEditor(app);
  const ids = await buildChain(app, CHAIN);
  await app.execute('await new Promise((r) => setTimeout(r, 0)); await previewSettled(); return true;');
  const blocks = await app.execute('return workspace.getAllBlocks(false).length;');
  console.log(`chain of ${blocks} blocks, ${edits} edits of each kind`);
  for (const kind of ['field', 'insert']) {
    // The middle of the chain: a noun for field edits, the full stop before it for insertions.
    const id = kind === 'field' ? ids[48] : ids[47];
    const totals = [];
    const refreshes = [];
    let made = 0;
    for (let i = 0; i < edits; i++) {
      const before = await calls(app);
      const [total, refresh] = await app.execute(MEASURE, kind, id, i);
      totals.push(total);
      refreshes.push(refresh);
      made += (await calls(app)) - before;
    }
    const perEdit = kind === 'insert' ? 'bridge calls per deletion and insertion' : 'bridge calls per edit';
    console.log(`${kind}: change to all shown: median ${median(totals).toFixed(1)} ms; editor's event to all ` +
      `shown: median ${median(refreshes).toFixed(1)} ms (min ${Math.min(...refreshes).toFixed(1)}, max ` +
      `${Math.max(...refreshes).toFixed(1)}); ${(made / edits).toFixed(1)} ${perEdit}`);
  }
  // One validation of the chain's 100 words through the bridge, as the refresh sends it:
  // from the call to the answer as a page object, one call at a time, once the page has
  // settled (for a few hundred milliseconds after the edits its own work still runs
  // between the calls). The page's clock counts whole milliseconds, so each figure is the
  // mean of a batch of calls; the median batch is printed.
  const batches = 10;
  const perBatch = 100;
  const batchMeans = await app.execute(`
    const [batches, perBatch] = arguments;
    const input = getWorkspaceCode();
    const validate = () => window.__TOVALI_INTERNALS__.invoke('validate_dsl_sequence', { input, locale: 'ja' });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    for (let i = 0; i < perBatch; i++) await validate();
    const means = [];
    for (let b = 0; b < batches; b++) {
      const start = performance.now();
      for (let i = 0; i < perBatch; i++) await validate();
      means.push((performance.now() - start) / perBatch);
    }
    return means;`, batches, perBatch);
  console.log(`validate_dsl_sequence through the bridge, 100 words: median ${median(batchMeans).toFixed(2)} ms ` +
    `(batches from ${Math.min(...batchMeans).toFixed(2)} to ${Math.max(...batchMeans).toFixed(2)}), ` +
    `${batches} batches of ${perBatch} calls one after another`);
} finally {
  await app.quit();
}
