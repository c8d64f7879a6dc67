// A hostile host on a real (private) network: from an address of its own next to a real
// sender, it holds every greeting place it can and sends more than it offered. The real
// sender still gets through, and the receiver ends the oversized transfer at once.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { HeadlessCopy, inNetwork, makeNetwork, until } from './hosts.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const HOSTILE_ADDRESS = '10.231.0.3';

let network;
before(() => {
  network = makeNetwork();
  // A second host on beta's side of the cable.
  const added = spawnSync(...inNetwork(network.b.ns, 'ip', ['addr', 'add', `${HOSTILE_ADDRESS}/24`, 'dev', 'veth0']),
    { encoding: 'utf8' });
  if (added.status !== 0) throw new Error(`cannot add the hostile host's address: ${added.stderr}`);
});
after(() => network?.down());

// The hostile host (hostile-peer.mjs) in beta's namespace; `next()` gives its next report.
const hostiles = [];
function hostile(...args) {
  const child = spawn(...inNetwork(network.b.ns, process.execPath, [path.join(here, 'hostile-peer.mjs'),
    HOSTILE_ADDRESS, network.a.address, '19750', ...args]), { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let wake = () => {};
  readline.createInterface({ input: child.stdout }).on('line', (line) => { lines.push(JSON.parse(line)); wake(); });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  hostiles.push(child);
  return {
    async next() {
      while (!lines.length) {
        await Promise.race([new Promise((resolve) => { wake = resolve; }), exited]);
        if (!lines.length && child.exitCode !== null) throw new Error('the hostile host ended early');
      }
      return lines.shift();
    },
    async end() {
      child.stdin.end();
      await exited;
    },
  };
}

test('a hostile host neither shuts out a real sender nor makes the receiver read more than offered', { timeout: 120_000 }, async () => {
  const alpha = new HeadlessCopy(network.a.ns, 'alpha');
  const beta = new HeadlessCopy(network.b.ns, 'beta');
  const offers = async () => (await alpha.call('get_pending_transfers')).ok.offers;
  try {
    assert.equal((await alpha.call('start_lan_sharing')).ok.success, true);
    assert.equal((await beta.call('start_lan_sharing')).ok.success, true);

    // Eight idle connections, as many as the receiver greets at once: only two are its own.
    const holder = hostile('hold', '8');
    assert.deepEqual(await holder.next(), { held: 8 });
    const workspace = JSON.stringify({ blocks: {} });
    const sent = beta.call('send_project_to_peer', {
      peerAddress: network.a.address, peerPort: 19750, projectName: 'Real', projectData: workspace,
    });
    const [real] = await until(async () => (await offers()).length && offers(), 'the real offer');
    assert.equal(real.fromPeer, 'beta');
    assert.deepEqual(await alpha.call('accept_transfer', { offerId: real.id }),
      { ok: { success: true, data: { dsl: workspace } } });
    assert.equal((await sent).ok.message, 'Transfer completed successfully');
    await holder.end();

    // An offer of 13 bytes, then a frame that announces 50 MiB: refused by its header, the
    // sender told, the connection closed, without the body ever being sent.
    const liar = hostile('oversize');
    assert.deepEqual(await liar.next(), { offered: true });
    await until(async () => (await offers()).some((o) => o.id === 'hostile-oversize'), 'the hostile offer');
    const accepted = alpha.call('accept_transfer', { offerId: 'hostile-oversize' });
    assert.deepEqual(await liar.next(), { accept: { type: 'accept', transfer_id: 'hostile-oversize' } });
    assert.deepEqual(await liar.next(), {
      answer: { type: 'complete', transfer_id: 'hostile-oversize', success: false }, then: null,
    });
    assert.deepEqual(await accepted, { ok: { success: false, error: 'The sender sent more data than it offered' } });
    await liar.end();
  } finally {
    for (const child of hostiles) child.kill();
    await alpha.close();
    await beta.close();
  }
});
