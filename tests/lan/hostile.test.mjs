// A hostile host on a real (private) network: from an address of its own next to a real
// sender, it holds every greeting place it can and sends more than it offered. The real
// sender still gets through, and the receiver ends the oversized transfer at once and says
// why.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { HeadlessCopy, addHostileHost, makeNetwork, startHostile, until } from './hosts.mjs';

let network;
before(() => {
  network = makeNetwork();
  addHostileHost(network);
});
after(() => network?.down());

const hostiles = [];
function hostile(...args) {
  const started = startHostile(network, ...args);
  hostiles.push(started);
  return started;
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
      answer: { type: 'reject', transfer_id: 'hostile-oversize', reason: 'The sender sent more data than it offered' },
      then: null,
    });
    assert.deepEqual(await accepted, { ok: { success: false, error: 'The sender sent more data than it offered', code: 'data_too_large' } });
    await liar.end();
  } finally {
    for (const started of hostiles) started.kill();
    await alpha.close();
    await beta.close();
  }
});
