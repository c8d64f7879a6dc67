// The page's own protection, through the real application: its policy lets only the
// program's own scripts run and reaches nothing outside, only the page's bridge carries
// commands, and only the test build can be driven at all.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';

import { appTest, killFamily, makeProfile, room, until, webProcesses } from './lib/app.mjs';
import { buildChain, openEditor, previewState } from './page_helpers.mjs';

// A server on the loopback address that counts what reaches it and would answer anything.
async function loopbackServer() {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    response.setHeader('Access-Control-Allow-Origin', '*');
    response.setHeader('Content-Type', request.url.endsWith('.js') ? 'text/javascript' : 'text/plain');
    response.end(request.url.endsWith('.js') ? 'window.remoteRan = true;' : 'reached');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, requests, origin: `http://127.0.0.1:${server.address().port}` };
}

appTest('an injected script, inline code and calls to the loopback address are blocked while the editor works; commands come only through the page bridge', async (app) => {
  await openEditor(app);
  const { server, requests, origin } = await loopbackServer();
  try {
    const outcome = await app.execute(`
      const [origin, settleMs, laterTurnMs] = arguments;
      const violations = [];
      document.addEventListener('securitypolicyviolation',
        (e) => violations.push(e.effectiveDirective + ' ' + e.blockedURI));
      // Resolves when an element has loaded or failed, whichever comes.
      const settle = (element) => new Promise((resolve) => {
        element.addEventListener('load', () => resolve('loaded'));
        element.addEventListener('error', () => resolve('blocked'));
        setTimeout(() => resolve('no answer'), settleMs);
        document.body.append(element);
      });
      const script = (attributes) => {
        const element = document.createElement('script');
        for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
        return element;
      };
      const out = {};
      out.remoteScript = await settle(script({ src: origin + '/injected.js' }));
      // A file of the program's own table, but without its digest.
      out.ownScriptWithoutDigest = await settle(script({ src: '/js/i18n.js' }));
      out.ownScriptWrongDigest = await settle(script({
        src: '/js/i18n.js', integrity: 'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=' }));
      const inline = script({});
      inline.textContent = 'window.inlineRan = true;';
      document.body.append(inline);
      try { out.eval = eval('1 + 1'); } catch (e) { out.eval = e.name; }
      try { out.newFunction = new Function('return 1')(); } catch (e) { out.newFunction = e.name; }
      out.fetch = await fetch(origin + '/fetched').then((r) => 'reached ' + r.status, (e) => e.name);
      // Queued, so it answers true; the policy stops it on the way out.
      navigator.sendBeacon(origin + '/beacon', 'x');
      const image = document.createElement('img');
      image.src = origin + '/image.png';
      out.image = await settle(image);
      const frame = document.createElement('iframe');
      frame.src = 'tovali://app/index.html';
      document.body.append(frame);
      // Violations are reported on a later turn.
      await new Promise((resolve) => setTimeout(resolve, laterTurnMs));
      out.frameLoaded = !!(frame.contentDocument && frame.contentDocument.getElementById('blocklyDiv'));
      frame.remove();
      out.remoteRan = window.remoteRan === true;
      out.inlineRan = window.inlineRan === true;
      out.violations = violations.sort();
      return out;`, origin, room(3000), room(500));

    assert.deepEqual(outcome, {
      remoteScript: 'blocked',
      ownScriptWithoutDigest: 'blocked',
      ownScriptWrongDigest: 'blocked',
      eval: 'EvalError',
      newFunction: 'EvalError',
      fetch: 'TypeError',
      image: 'blocked',
      frameLoaded: false,
      remoteRan: false,
      inlineRan: false,
      violations: [
        `connect-src ${origin}/beacon`,
        `connect-src ${origin}/fetched`,
        'frame-src tovali://app/index.html',
        `img-src ${origin}/image.png`,
        'script-src eval',
        'script-src eval',
        `script-src-elem ${origin}/injected.js`,
        'script-src-elem inline',
        // Without its digest, and with a digest that is not its own.
        'script-src-elem tovali://app/js/i18n.js',
        'script-src-elem tovali://app/js/i18n.js',
      ],
    });
    // Nothing left the page.
    assert.deepEqual(requests, []);

    // The editor works as before: a chain gives its prompt and its validation.
    await buildChain(app, [['tovali_noun', 'User'], ['tovali_particle_ga', null],
      ['tovali_verb_create', null]], 40, 40);
    const state = await until(async () => {
      const s = await previewState(app);
      return !s.placeholder && s;
    });
    assert.equal(state.error, false);
    assert.match(state.text, /User \(NOUN\)/);
    assert.ok(await until(() => app.execute(
      "return document.getElementById('validationResult').textContent !== '';")));
  } finally {
    server.close();
  }

  // Commands reach the back end only through the page bridge, not from a frame or a handler
  // of their own.
  const seen = await app.execute(`
    const frame = document.createElement('iframe');
    document.body.append(frame);  // about:blank: no fetch, so the policy lets it be
    await new Promise((resolve) => setTimeout(resolve, 200));
    const child = frame.contentWindow;
    const out = {
      // The message handler lives in the bridge's own script world only.
      pageHandler: typeof (window.webkit && window.webkit.messageHandlers
        && window.webkit.messageHandlers.tovali),
      frameHandler: typeof (child.webkit && child.webkit.messageHandlers
        && child.webkit.messageHandlers.tovali),
      frameBridge: typeof child.__TOVALI_INTERNALS__,
      greet: await window.__TOVALI_INTERNALS__.invoke('greet', { name: 'page' }),
    };
    frame.remove();
    return out;`);
  assert.deepEqual(seen, {
    pageHandler: 'undefined',
    frameHandler: 'undefined',
    frameBridge: 'undefined',
    greet: 'Hello, page! Welcome to Tovali.',
  });
}, { refusalsExpected: true });

// The port is taken from the system and given back: free a moment later.
async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Starts `binary` with `variable` naming a loopback port, as WebKitWebDriver does (the
// HTTP one serves a debugger); answers whether anything listens there once the program's
// web process runs.
async function acceptsRemoteControl(binary, variable) {
  const profile = await makeProfile();
  const port = await freePort();
  const child = spawn(binary, [], {
    stdio: 'ignore',
    env: {
      ...process.env,
      HOME: path.join(profile, 'home'),
      XDG_DATA_HOME: path.join(profile, 'data'),
      XDG_CACHE_HOME: path.join(profile, 'cache'),
      XDG_CONFIG_HOME: path.join(profile, 'config'),
      [variable]: `127.0.0.1:${port}`,
    },
  });
  try {
    await until(() => webProcesses(child.pid).length > 0, `the web process of ${path.basename(binary)}`);
    // The inspector server starts with the engine, before its web process.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return await listening(port);
  } finally {
    // Its helpers too: they would go on writing their caches into the profile.
    await killFamily(child.pid);
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

test('the shipped program opens no door for a driver or a debugger, whatever its environment', { timeout: room(120_000) }, async () => {
  const testBuild = process.env.TOVALI_APP;
  const shipped = path.join(path.dirname(testBuild), 'tovali-xel');
  for (const variable of ['WEBKIT_INSPECTOR_SERVER', 'WEBKIT_INSPECTOR_HTTP_SERVER']) {
    // The test build lets WebKit open it: the check sees a door when there is one.
    assert.equal(await acceptsRemoteControl(testBuild, variable), true, `test build, ${variable}`);
    assert.equal(await acceptsRemoteControl(shipped, variable), false, `shipped, ${variable}`);
  }
});
