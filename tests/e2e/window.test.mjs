// Navigation limits, storage across restarts and running two copies.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { appTest, makeProfile, saveFailureArtifacts, startApp, until } from './lib/app.mjs';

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

test('local storage survives a restart with the same profile', { timeout: 90_000 }, async () => {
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

test('two copies run at once', { timeout: 90_000 }, async () => {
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
