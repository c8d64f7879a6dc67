// What the AI tests share: a fake provider on 127.0.0.1 that the application is pointed at
// (the test build reads TOVALI_TEST_AI_BASE_URL), keys put into the test build's keyring,
// a chain with a prompt, and pictures at two window sizes.
import fsp from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';

import { repoRoot, until } from './lib/app.mjs';
import { buildChain, openEditor } from './page_helpers.mjs';
import { pointerClick } from './pointer_helpers.mjs';

// The status of a keyring that stayed locked, in Japanese.
export const LOCKED_JA = 'キーリングを読み取れませんでした: キーリングのロックは解除されませんでした。';

export const screenshotDir = path.join(repoRoot, 'test-artifacts', 'ai');

const PATHS = {
  '/v1/chat/completions': 'openai',
  '/v1/messages': 'anthropic',
};

function providerOf(url) {
  const pathname = url.split('?')[0];
  return PATHS[pathname] || (pathname.startsWith('/v1beta/models/') ? 'google' : 'unknown');
}

function answerBody(provider, text) {
  if (provider === 'openai') return JSON.stringify({ choices: [{ message: { role: 'assistant', content: text } }] });
  if (provider === 'anthropic') return JSON.stringify({ content: [{ type: 'text', text }] });
  return JSON.stringify({ candidates: [{ content: { parts: [{ text }] } }] });
}

// Starts the fake and points every application started afterwards at it. Each provider
// answers as `fake.replies[provider]` says: { text } for an answer, or { status, body } for
// a failure, after `delay` ms, and not before the promise `after`, when given, has settled.
// Every request is kept in `fake.requests`.
export async function startFakeProvider() {
  const fake = { requests: [], replies: {} };
  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const provider = providerOf(request.url);
      fake.requests.push({ provider, method: request.method, url: request.url, headers: request.headers,
        body: Buffer.concat(chunks).toString('utf8') });
      const reply = fake.replies[provider] || { text: `answer of ${provider}` };
      Promise.resolve(reply.after).finally(() => setTimeout(() => {
        const status = reply.status || 200;
        const body = reply.body !== undefined ? reply.body : answerBody(provider, reply.text);
        response.writeHead(status, { 'content-type': 'application/json', connection: 'close' });
        response.end(body);
      }, reply.delay || 0));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  // The test file's process may end while the server still listens.
  server.unref();
  process.env.TOVALI_TEST_AI_BASE_URL = `http://127.0.0.1:${server.address().port}`;
  fake.reset = () => {
    fake.requests.length = 0;
    fake.replies = {};
  };
  return fake;
}

export async function saveKeys(app, keys) {
  for (const [provider, apiKey] of Object.entries(keys)) {
    const answer = await app.invoke('save_api_key', { provider, apiKey });
    if (!answer.ok || !answer.value.success) throw new Error(`saving the ${provider} key: ${JSON.stringify(answer)}`);
  }
}

// The older build's key file, whose values the application still reads (its fixed XOR key,
// then base64).
const KEY_FILE_XOR = '6ae10102f8a463d33a27dc8e790d812ffde94b6ff7431514dd90325ca33633d7';
export async function writeOldKeyFile(app, keys) {
  const encoded = Object.fromEntries(Object.entries(keys).map(([name, key]) => [name,
    Buffer.from(Buffer.from(key, 'utf8').map((byte, i) => byte ^ KEY_FILE_XOR.charCodeAt(i % 64))).toString('base64')]));
  const folder = path.join(app.profile, 'data', 'tovali-xel');
  await fsp.mkdir(folder, { recursive: true });
  await fsp.writeFile(path.join(folder, 'api_keys.dat'), JSON.stringify({ keys: encoded }));
}

// A chain whose prompt shows in the preview; answers the preview's text.
export async function chainWithPrompt(app) {
  await openEditor(app);
  // The favourites palette stands over the foot of the preview pane, where the panel is.
  await app.execute('floatingPaletteInstance.hide();');
  await buildChain(app, [['tovali_noun', '報告書'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]]);
  return until(() => app.execute(`const p = document.getElementById('promptPreview');
    return !p.querySelector('.placeholder') && p.textContent.includes('報告書') && p.textContent;`), 'the prompt');
}

// The raw prompt the page sends for the current blocks.
export function rawPrompt(app) {
  return app.execute(`return window.__TOVALI_INTERNALS__.invoke('generate_raw_prompt_from_text',
    { input: getWorkspaceCode() }).then((raw) => raw.trim());`);
}

// A click with the real pointer on `selector`, brought into view first, as the user scrolls
// the preview pane to its buttons.
export async function pointerClickInView(app, display, selector) {
  await app.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' });`, selector);
  await pointerClick(app, display, selector);
}

export async function clickElement(app, selector) {
  const found = await app.request('POST', '/element', { using: 'css selector', value: selector });
  await app.request('POST', `/element/${Object.values(found)[0]}/click`, {});
}

export async function typeInto(app, selector, text) {
  const found = await app.request('POST', '/element', { using: 'css selector', value: selector });
  await app.request('POST', `/element/${Object.values(found)[0]}/value`, { text });
}

export function chooseOption(app, selector, value) {
  return app.execute(`const select = document.querySelector(arguments[0]);
    select.value = arguments[1];
    select.dispatchEvent(new Event('change', { bubbles: true }));`, selector, value);
}

export async function setAppearance(app, mode) {
  await app.execute(`document.documentElement.setAttribute('data-theme', arguments[0]);`, mode);
  // Colours change over 0.3 s.
  await new Promise((resolve) => setTimeout(resolve, 600));
}

// The window at 1920×1000 and at 800×600, in light and dark; `name` names the pictures, and
// `check` (called with the app as `this`) prepares and checks each one.
export async function pictures(app, name, check) {
  for (const [width, height] of [[1920, 1000], [800, 600]]) {
    await app.request('POST', '/window/rect', { width, height });
    // The page's viewport is the window less its menu bar.
    await until(() => app.execute('return innerWidth === arguments[0];', width), `a window ${width} wide`);
    for (const mode of ['light', 'dark']) {
      await setAppearance(app, mode);
      if (check) await check.call(app, width, height);
      await app.screenshot(path.join(screenshotDir, `${name}-${width}x${height}-${mode}.png`));
    }
  }
  await setAppearance(app, 'light');
}

// True when the box of `selector` lies inside the window.
export function fitsWindow(app, selector) {
  return app.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;`, selector);
}
