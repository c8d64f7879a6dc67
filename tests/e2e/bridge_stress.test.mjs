// The command bridge under load: thousands of calls from the page, four in flight at a
// time, with large answers. Every answer must equal what the headless host answers for the
// same request, and the window must survive. Short tests never reach the garbage collector
// that exposes a reply value living in the wrong JavaScript context.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fsp from 'node:fs/promises';
import path from 'node:path';

import { appTest, isRunning } from './lib/app.mjs';

const CALLS = 4000;
const IN_FLIGHT = 4;
const BATCH = 500; // calls per script run, so no single WebDriver script runs for long

// A chain of `words` words in the editor's Zerv form, cycling through nouns, particles,
// verbs and free words so that validation reports many findings.
function chain(words, pieces) {
  const out = [];
  for (let i = 0; i < words; i++) out.push(pieces[i % pieces.length]);
  return out.join(' ');
}

const JA = chain(80, ['_N:ユーザー', 'が', '_N:注文', 'を', '_V:作成', 'を', 'が', '_N:報告書']);
const EN = chain(80, ['please', '_V:summarize', 'the', '_N:report', 'the', '_N:user', 'for']);
const FR = chain(80, ['veuillez', '_V:résumer', 'le', '_N:rapport', 'le', 'pour', '_N:client']);

// A project whose workspace is a chain of 100 text blocks, nested as Blockly saves it.
function hundredBlockProject() {
  let next;
  for (let i = 99; i >= 0; i--) {
    const block = { type: 'tovali_noun', id: `b${i}`, fields: { TEXT: `word ${i} «ü»` } };
    if (next) block.next = { block: next };
    if (i === 0) Object.assign(block, { x: 20, y: 20 });
    next = block;
  }
  return {
    version: '1.0.0',
    metadata: { name: 'Stress', createdAt: '2026-01-01T00:00:00Z', modifiedAt: '2026-01-01T00:00:00Z' },
    workspace: { blocks: { languageVersion: 0, blocks: [next] } },
    settings: { scrollX: 0, scrollY: 0, zoom: 1 },
  };
}

// The host's answers, one JSON line per request: {"ok": value} or {"error": text}.
function hostAnswers(requests) {
  const host = path.join(path.dirname(process.env.TOVALI_APP), 'tovali-host');
  const input = requests.map(([cmd, args]) => JSON.stringify({ cmd, args })).join('\n') + '\n';
  const run = spawnSync(host, [], { input, encoding: 'utf8', maxBuffer: 256 << 20 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim().split('\n').map((line) => {
    const answer = JSON.parse(line);
    return 'ok' in answer ? { ok: true, value: answer.ok } : { ok: false, error: answer.error };
  });
}

// Runs calls [from, to) of the cycle in the page, IN_FLIGHT at a time, and returns how many
// answers differed from the expected ones (with the first few).
const RUN_BATCH = `
  const [requests, expected, from, to, inFlight] = arguments;
  const invoke = window.__TOVALI_INTERNALS__.invoke;
  let next = from;
  let wrong = 0;
  const samples = [];
  async function lane() {
    while (next < to) {
      const i = next++;
      const k = i % requests.length;
      const answer = await invoke(requests[k][0], requests[k][1]).then(
        (value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      if (JSON.stringify(answer) !== expected[k]) {
        wrong++;
        if (samples.length < 3) samples.push({ call: i, request: k, got: JSON.stringify(answer).slice(0, 300) });
      }
    }
  }
  return Promise.all(Array.from({ length: inFlight }, lane)).then(() => ({ wrong, samples }));`;

appTest('thousands of concurrent bridge calls with large answers all come back whole', async (app) => {
  const dir = path.join(app.profile, 'home', 'stress');
  await fsp.mkdir(dir, { recursive: true });
  const file = path.join(dir, 'stress.tovali');
  const project = hundredBlockProject();
  const requests = [
    ['validate_dsl_sequence', { input: JA, locale: 'ja' }],
    ['validate_dsl_sequence', { input: EN, locale: 'en' }],
    ['validate_dsl_sequence', { input: FR, locale: 'fr' }],
    ['analyze_dsl_patterns', { input: JA, locale: 'ja' }],
    ['analyze_dsl_patterns', { input: EN, locale: 'en' }],
    ['get_patterns', { locale: 'fr' }],
    ['generate_prompt_from_text', { input: FR }],
    ['save_project', { path: file, project }],
    ['load_project', { path: file }],
    // A failure answer in the mix: its text travels another way.
    ['load_project', { path: path.join(dir, 'missing.tovali') }],
  ];
  // Every save writes the same bytes, so a load sees the same project whichever save it follows.
  const expected = hostAnswers(requests);
  assert.deepEqual(await app.invoke('save_project', { path: file, project }), { ok: true, value: null });
  assert.ok(expected.every((answer, i) => i === 9 || answer.ok), JSON.stringify(expected).slice(0, 500));
  assert.ok(JSON.stringify(expected[0]).length > 5000, 'validation answers are large');

  const expectedText = expected.map((answer) => JSON.stringify(answer));
  let wrong = 0;
  const samples = [];
  for (let from = 0; from < CALLS; from += BATCH) {
    const result = await app.execute(RUN_BATCH, requests, expectedText, from, from + BATCH, IN_FLIGHT);
    wrong += result.wrong;
    samples.push(...result.samples);
  }
  assert.equal(wrong, 0, `wrong answers: ${JSON.stringify(samples.slice(0, 3))}`);

  // Still alive, and still answering.
  assert.ok(isRunning(await app.pid()), 'the application is still running');
  assert.deepEqual(await app.invoke('greet', { name: 'after' }), {
    ok: true,
    value: 'Hello, after! Welcome to Tovali.',
  });
}, { timeout: 240_000 });
