// Sharing on the LAN between two copies of the real application, each on a private host of
// its own (network namespace, D-Bus system bus, avahi-daemon; see tests/lan/netns.sh):
// they find each other through the dialogs, a rejection reaches the sender, an accepted
// project opens on the receiver after it agreed to replace its unsaved work, and a receiver
// that switches sharing off while an offer waits tells the sender why.
//
// Needs root (as CI runs) to create the namespaces; without it the test fails and says why.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { makeNetwork, runInHost } from '../lan/hosts.mjs';
import { relay } from '../lan/relay.mjs';
import { makeProfile, repoRoot, room, saveFailureArtifacts, startApp, until } from './lib/app.mjs';
import { buildChain, centreOf, click, openEditor } from './page_helpers.mjs';

const driverInHost = path.join(repoRoot, 'tests', 'lan', 'driver-in-host.sh');
const screenshotDir = path.join(repoRoot, 'test-artifacts', 'lan');

function connects(socket) {
  return new Promise((resolve) => {
    const probe = net.connect({ path: socket });
    probe.once('connect', () => { probe.destroy(); resolve(true); });
    probe.once('error', () => resolve(false));
  });
}

// The application under a WebKitWebDriver inside `host`, reached through a socket file.
async function startAppInHost(host, hostname) {
  const profile = await makeProfile();
  const socket = path.join(profile, 'driver.sock');
  const runtime = path.join(profile, 'runtime');
  await fsp.mkdir(runtime, { mode: 0o700 });
  let server = null;
  const launchDriver = async (env, runDir) => {
    const log = fs.openSync(path.join(runDir, 'app.log'), 'a');
    const driver = runInHost(host.ns, hostname, driverInHost, [socket], {
      // The host's /run is its own: the runtime directory moves into the profile.
      env: { ...env, XDG_RUNTIME_DIR: runtime },
      stdio: ['ignore', log, log],
    });
    fs.closeSync(log);
    // Listening only once the host's side answers: a connection accepted and then dropped
    // makes fetch() wait for ever instead of failing.
    await until(() => connects(socket), 'the driver inside the host');
    server = await relay('tcp:127.0.0.1:0', `unix:${socket}`);
    return { driver, base: `http://127.0.0.1:${server.address().port}` };
  };
  const app = await startApp({ profile, launchDriver });
  app.relayServer = server;
  return app;
}

// Ends the session, then the host with everything in it. (The app's own process id means
// nothing outside the host's process namespace, so App.quit is not used.)
async function stopAppInHost(app) {
  if (!app) return;
  // Unsaved work would make the window ask before it closes.
  await app.execute('if (window.projectManager) projectManager.resetDirtyState();').catch(() => {});
  await fetch(`${app.base}/session/${app.sessionId}`, { method: 'DELETE', signal: AbortSignal.timeout(10_000) })
    .catch(() => {});
  if (app.driver.exitCode === null && app.driver.signalCode === null) {
    const exited = new Promise((resolve) => app.driver.once('exit', resolve));
    // The host's first process ignores SIGTERM while it waits; killing it ends the host.
    app.driver.kill('SIGKILL');
    await exited;
  }
  app.relayServer?.close();
}

const byId = (app, id) => centreOf(app, `#${id}`);

// Clicks `selector` once it stands still: peers and offers that come in move what stands
// below them.
async function press(app, selector) {
  const point = await until(async () => {
    const first = await centreOf(app, selector);
    await new Promise((resolve) => setTimeout(resolve, 150));
    const second = await centreOf(app, selector);
    return first && second && first.x === second.x && first.y === second.y && second;
  }, `${selector} to show`);
  await click(app, point);
}

// The dialog as the user sees it.
function dialogState(app) {
  return app.execute(`
    const modal = document.getElementById('lanShareModal');
    const message = document.getElementById('lanMessage');
    return {
      open: modal.classList.contains('modal-visible'),
      status: document.getElementById('lanSharingStatus').textContent,
      toggle: document.getElementById('btnToggleSharing').textContent,
      peers: [...document.querySelectorAll('#lanPeerList .lan-peer-item')].map((item) => ({
        name: item.querySelector('.lan-peer-name').textContent,
        address: item.querySelector('.lan-peer-address').textContent,
        button: item.querySelector('.lan-send-btn').textContent,
      })),
      offers: [...document.querySelectorAll('#lanPendingTransfers .lan-transfer-item')].map((item) => ({
        name: item.querySelector('.lan-transfer-name').textContent,
        from: item.querySelector('.lan-transfer-from').textContent,
        size: item.querySelector('.lan-transfer-size').textContent,
      })),
      message: message.style.display === 'block' ? { text: message.textContent, kind: message.className } : null,
    };`);
}

const workspaceState = (app) =>
  app.execute('return JSON.stringify(Blockly.serialization.workspaces.save(workspace));');

async function setSize(app, width, height) {
  await app.request('POST', '/window/rect', { width, height });
  await until(async () => {
    const size = await app.invoke('plugin:window|inner_size', {});
    return size.ok && size.value.width === width && size.value.height === height;
  }, `a ${width}×${height} window`);
}

async function setTheme(app, theme) {
  await app.execute(`if ((document.documentElement.getAttribute('data-theme') === 'dark') !== (arguments[0] === 'dark'))
    document.getElementById('btnTheme').click();`, theme);
}

// The dialog at both sizes in both appearances, and that it fits the small window.
async function screenshots(app, name) {
  for (const [width, height] of [[1920, 1000], [800, 600]]) {
    await setSize(app, width, height);
    for (const theme of ['light', 'dark']) {
      await setTheme(app, theme);
      const box = await app.execute(`const r = document.querySelector('.lan-share-modal').getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };`);
      assert.ok(box.top >= 0 && box.left >= 0 && box.bottom <= height && box.right <= width,
        `the dialog fits ${width}×${height}: ${JSON.stringify(box)}`);
      await app.screenshot(path.join(screenshotDir, `${name}-${width}x${height}-${theme}.png`));
    }
  }
  await setTheme(app, 'light');
  await setSize(app, 1920, 1000);
}

let network;
before(() => {
  network = makeNetwork();
});
after(() => network?.down());

test('two copies share a project through their LAN dialogs', { timeout: room(240_000) }, async () => {
  const [alpha, beta] = await Promise.all([
    startAppInHost(network.a, 'alpha'),
    startAppInHost(network.b, 'beta'),
  ]);
  let current = alpha;
  try {
    await Promise.all([openEditor(alpha), openEditor(beta)]);

    // Both switch sharing on in their dialogs and find the other by its name and address.
    for (const app of [alpha, beta]) {
      current = app;
      await click(app, await byId(app, 'btnLanShare'));
      assert.deepEqual(await dialogState(app), {
        open: true, status: '停止中', toggle: '共有開始',
        peers: [], offers: [], message: null,
      });
      await click(app, await byId(app, 'btnToggleSharing'));
      await until(async () => (await dialogState(app)).status === '共有中', 'sharing to be on');
      assert.deepEqual((await dialogState(app)).message, { text: 'LAN共有を開始しました', kind: 'lan-message lan-message-success' });
    }
    current = alpha;
    const alphaSees = await until(async () => (await dialogState(alpha)).peers[0], 'alpha to list beta');
    assert.deepEqual(alphaSees, { name: 'beta', address: `${network.b.address}:19750`, button: '送信' });
    current = beta;
    assert.deepEqual(await until(async () => (await dialogState(beta)).peers[0], 'beta to list alpha'),
      { name: 'alpha', address: `${network.a.address}:19750`, button: '送信' });

    // Alpha's work, and unsaved work of beta's own.
    await buildChain(alpha, [['tovali_noun', '報告書 <b>&'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 40, 40);
    await buildChain(beta, [['tovali_noun', 'draft']], 40, 40);
    await beta.execute('projectManager.markDirty();');
    const sentState = await workspaceState(alpha);
    const betaBefore = await workspaceState(beta);

    // 1. Beta rejects: alpha is told so.
    current = alpha;
    await until(async () => (await dialogState(alpha)).message === null, 'the start message to go');
    await press(alpha, '.lan-send-btn');
    assert.equal((await dialogState(alpha)).peers[0].button, '送信中…');
    current = beta;
    const offer = await until(async () => (await dialogState(beta)).offers[0], 'the offer on beta');
    assert.equal(offer.name, 'Untitled.tovali');
    assert.equal(offer.from, '送信元: alpha');
    assert.match(offer.size, /^\d+\.\d KB$|^\d+ B$/);
    await screenshots(beta, 'offer');
    await press(beta, '.lan-reject-btn');
    await until(async () => (await dialogState(beta)).offers.length === 0, 'the offer to leave the list');
    current = alpha;
    const rejected = await until(async () => (await dialogState(alpha)).message?.kind.endsWith('error')
      && (await dialogState(alpha)).message, 'alpha to hear of the rejection');
    assert.deepEqual(rejected, { text: 'Transfer rejected: User rejected', kind: 'lan-message lan-message-error' });
    await alpha.screenshot(path.join(screenshotDir, 'rejected-1920x1000-light.png'));
    assert.equal((await dialogState(alpha)).peers[0].button, '送信');

    // 2. Beta accepts, first declining to replace its unsaved work: nothing changes.
    await press(alpha, '.lan-send-btn');
    current = beta;
    await until(async () => (await dialogState(beta)).offers.length === 1, 'the second offer');
    await beta.queueDialogs(['cancel']);
    await press(beta, '.lan-accept-btn');
    await until(async () => (await beta.dialogs()).length === 1, 'the question');
    assert.deepEqual((await beta.dialogs())[0].message, '未保存の変更があります。破棄しますか？');
    assert.equal((await dialogState(beta)).offers.length, 1);
    assert.equal(await workspaceState(beta), betaBefore);

    // ... then agreeing: alpha's project opens on beta and the dialog closes.
    await beta.queueDialogs(['ok']);
    await press(beta, '.lan-accept-btn');
    await until(async () => !(await dialogState(beta)).open, 'the dialog to close');
    assert.equal(await workspaceState(beta), sentState);
    assert.equal(await beta.execute('return document.title;'), 'Untitled * - Tovali');
    await until(async () => (await beta.execute("return document.getElementById('promptPreview').textContent;"))
      .includes('報告書 (NOUN) <b>& を 要約して'), 'the received prompt in the preview');
    current = alpha;
    const sent = await until(async () => (await dialogState(alpha)).message?.kind.endsWith('success')
      && (await dialogState(alpha)).message.text === 'プロジェクトを送信しました', 'alpha to hear of success');
    assert.ok(sent);
    await screenshots(alpha, 'sender');

    // Sharing off in alpha's dialog while its success line is still shown or just going:
    // the button stays where it is. Beta forgets alpha.
    await press(alpha, '#btnToggleSharing');
    await until(async () => (await dialogState(alpha)).status === '停止中', 'sharing to be off');
    current = beta;
    await click(beta, await byId(beta, 'btnLanShare'));
    await until(async () => (await dialogState(beta)).peers.length === 0, 'beta to forget alpha');

    // 3. Alpha shares again and sends; beta switches sharing off while the offer waits:
    // alpha is told why, in its language.
    current = alpha;
    await press(alpha, '#btnToggleSharing');
    await until(async () => (await dialogState(alpha)).status === '共有中', 'sharing to be on again');
    await until(async () => (await dialogState(alpha)).peers.length === 1
      && (await dialogState(alpha)).message === null, 'alpha to list beta again');
    await press(alpha, '.lan-send-btn');
    current = beta;
    await until(async () => (await dialogState(beta)).offers.length === 1, 'the third offer');
    await press(beta, '#btnToggleSharing');
    current = alpha;
    const stopped = await until(async () => (await dialogState(alpha)).message?.kind.endsWith('error')
      && (await dialogState(alpha)).message, 'alpha to hear why');
    assert.deepEqual(stopped, { text: '受信側がLAN共有を停止したため、転送は中止されました', kind: 'lan-message lan-message-error' });
    // Kept on screen for the pictures (it goes after 5 s).
    await alpha.execute('clearTimeout(lanShareManager.messageTimer); lanShareManager.messageTimer = null;');
    await screenshots(alpha, 'stopped');
  } catch (error) {
    await saveFailureArtifacts('lan-share', current);
    throw error;
  } finally {
    await Promise.all([stopAppInHost(alpha), stopAppInHost(beta)]);
  }
});
