// Navigation limits, storage across restarts and running two copies.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { appTest, makeProfile, room, saveFailureArtifacts, startApp, until, webProcesses } from './lib/app.mjs';

appTest('navigating away from the application pages is refused', async (app) => {
  const clickLink = async (href) => {
    await app.execute(`const link = document.createElement('a');
      link.id = 'away'; link.href = arguments[0]; link.textContent = 'away';
      document.body.append(link);`, href);
    const link = await app.request('POST', '/element', { using: 'css selector', value: '#away' });
    await app.request('POST', `/element/${Object.values(link)[0]}/click`, {});
  };
  const rows = [
    // [how the page is made to leave, the address refused]
    [() => app.execute("location.href = 'https://example.invalid/';"), 'https://example.invalid/'],
    // A user's click on a link to another site.
    [() => clickLink('https://example.invalid/linked'), 'https://example.invalid/linked'],
    // Another scheme of the engine's own, not the application's.
    [() => app.execute("location.href = 'about:blank';"), 'about:blank'],
  ];
  for (const [attempt, uri] of rows) {
    await app.execute('window.stayed = true;');
    await attempt();
    await until(async () => (await app.events()).includes(`navigation-refused ${uri}`));
    // The same document is still there, and it still reaches the back end.
    assert.equal(await app.execute('return window.stayed === true && location.href;'),
      'tovali://app/index.html');
    assert.equal((await app.invoke('greet', { name: 'C' })).ok, true);
  }
});

async function withApp(name, profile, fn) {
  const app = await startApp({ profile });
  try {
    return await fn(app);
  } catch (error) {
    await saveFailureArtifacts(name, app);
    throw error;
  } finally {
    await app.quit();
  }
}

test('local storage survives a restart with the same profile', { timeout: room(90_000) }, async () => {
  const name = 'local-storage-survives-restart';
  const profile = await makeProfile();
  await withApp(name, profile, (app) => app.execute("localStorage.setItem('tovali-lang', 'fr');"));
  assert.equal(
    await withApp(name, profile, (app) => app.execute("return localStorage.getItem('tovali-lang');")),
    'fr',
  );
  // A fresh profile starts empty.
  assert.equal(
    await withApp(name, undefined, (app) => app.execute("return localStorage.getItem('tovali-lang');")),
    null,
  );
});

test('two copies run at once', { timeout: room(90_000) }, async () => {
  const profile = await makeProfile();
  const first = await startApp({ profile });
  try {
    await withApp('two-copies', profile, async (second) => {
      for (const app of [first, second]) {
        assert.equal((await app.invoke('greet', { name: 'D' })).ok, true);
      }
    });
  } finally {
    await first.quit();
  }
});

// The environment of the application's web process, as "NAME=value" lines.
function webProcessEnvironment(appPid) {
  const [web] = webProcesses(appPid);
  try {
    return web ? fs.readFileSync(`/proc/${web}/environ`, 'utf8').split('\0') : null;
  } catch {
    return null; // ended meanwhile
  }
}

const hasGpu = fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));

test('without a GPU the page is drawn on the CPU, unless the environment says otherwise',
  { timeout: room(90_000), skip: hasGpu && 'this machine has a GPU' }, async () => {
    const name = 'drawn-on-the-cpu';
    const profile = await makeProfile();
    const settings = (app) => until(async () => webProcessEnvironment(await app.pid()), 'the web process')
      .then((environment) => environment.filter((line) => line.startsWith('WEBKIT_SKIA_')).sort());
    assert.deepEqual(await withApp(name, profile, settings),
      ['WEBKIT_SKIA_CPU_PAINTING_THREADS=1', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=1']);
    process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING = '0';
    try {
      assert.deepEqual(await withApp(name, profile, settings),
        ['WEBKIT_SKIA_CPU_PAINTING_THREADS=1', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=0']);
    } finally {
      delete process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING;
    }
  });
