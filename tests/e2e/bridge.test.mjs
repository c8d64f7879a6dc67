// The page, the command bridge and the window, through the real application.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs/promises';
import path from 'node:path';

import { appTest, repoRoot } from './lib/app.mjs';

// res/index.html as the application serves it: each script element carries the digest of
// the file it loads, computed here from the files themselves.
async function servedPage() {
  const page = await fs.readFile(path.join(repoRoot, 'res/index.html'), 'utf8');
  const files = [];
  for (const match of page.matchAll(/<script defer src="([^"]+)">/g)) files.push(match[1]);
  let served = page;
  for (const src of files) {
    const file = src.startsWith('vendor/blockly/')
      ? path.join(repoRoot, 'node_modules/blockly', src.slice('vendor/blockly/'.length))
      : path.join(repoRoot, 'res', src);
    const digest = crypto.createHash('sha256').update(await fs.readFile(file)).digest('base64');
    served = served.replace(`<script defer src="${src}">`, `<script integrity="sha256-${digest}" defer src="${src}">`);
  }
  return served;
}

appTest('starts with its one window: title, size and the page from the embedded table', async (app) => {
  assert.equal(await app.execute('return location.href;'), 'tovali://app/index.html');
  // Served byte for byte from the table built out of res/, each script with its digest.
  const served = await app.execute('return fetch(location.href).then((r) => r.text());');
  assert.equal(served, await servedPage());
  // The configured title shows until the booted page names its project in it.
  let title;
  for (let tries = 0; tries < 100; tries++) {
    title = await app.invoke('plugin:window|title', {});
    if (title.value === 'Untitled - Tovali') break;
    assert.equal(title.value, 'Tovali Xel - Visual Prompt Builder');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepEqual(title, { ok: true, value: 'Untitled - Tovali' });
  assert.deepEqual(await app.invoke('plugin:window|inner_size', {}), {
    ok: true,
    value: { width: 1920, height: 1000 },
  });
});

appTest('a missing file falls back to the page, typed as HTML for fetch()', async (app) => {
  const answer = await app.execute(`
    return fetch('/js/no-such-script.js').then(async (r) =>
      ({ status: r.status, type: r.headers.get('content-type'), text: await r.text() }));`);
  assert.equal(answer.status, 200);
  // Without the header fetch() would see no type at all.
  assert.match(answer.type, /^text\/html/);
  assert.equal(answer.text, await servedPage());
});

appTest('commands round-trip through the bridge with their JSON answers', async (app) => {
  const rows = [
    // [command, args, answer]
    ['greet', { name: 'Tovali' }, 'Hello, Tovali! Welcome to Tovali.'],
    // Braces and percent signs are not format codes anywhere on the way.
    ['greet', { name: '{}%s"\\' }, 'Hello, {}%s"\\! Welcome to Tovali.'],
    ['generate_prompt_from_text', { input: '_N:User' }, 'User (NOUN)\n'],
    [
      'generate_prompt_from_text',
      { input: '_N:ユーザー が _N:注文 を 作成' },
      'ユーザー (NOUN) が 注文 (NOUN) を 作成\n',
    ],
  ];
  for (const [command, args, value] of rows) {
    assert.deepEqual(await app.invoke(command, args), { ok: true, value }, command);
  }
});

appTest('failures reject with their exact text as a string', async (app) => {
  const rows = [
    // [command, args, failure text]
    ['nope', {}, 'Command nope not found'],
    // Own commands are matched exactly: case and the framework prefix matter.
    ['Greet', { name: 'x' }, 'Command Greet not found'],
    ['plugin:greet', { name: 'x' }, 'Command plugin:greet not allowed by ACL'],
    [
      'generate_prompt_from_text',
      {},
      'invalid args `input` for command `generate_prompt_from_text`: ' +
        'command generate_prompt_from_text missing required key input',
    ],
    // The window may read its title but not set it through the framework.
    ['plugin:window|set_title', { title: 'x' }, 'Command plugin:window|set_title not allowed by ACL'],
    ['plugin:app|version', {}, 'Command plugin:app|version not implemented'],
  ];
  for (const [command, args, error] of rows) {
    assert.deepEqual(await app.invoke(command, args), { ok: false, error }, command);
  }
});

appTest('set_window_title changes the title bar exactly', async (app) => {
  const rows = [
    // A title as the project features build it, then an empty one that clears the bar.
    'My Project • - Tovali Xel',
    '',
  ];
  for (const title of rows) {
    assert.deepEqual(await app.invoke('set_window_title', { title }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:window|title', {}), { ok: true, value: title });
  }
});
