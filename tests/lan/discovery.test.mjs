// Discovery on a real (private) network: two copies of the headless host, each on its own
// host with its own avahi-daemon, find each other, send a project over the cable, and
// forget a copy that stops sharing.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { HeadlessCopy, makeNetwork, until } from './hosts.mjs';

let network;
before(() => {
  network = makeNetwork();
});
after(() => network?.down());

test('two copies see each other, transfer over the cable, and forget a copy that stops', { timeout: 120_000 }, async () => {
  const alpha = new HeadlessCopy(network.a.ns, 'alpha');
  const beta = new HeadlessCopy(network.b.ns, 'beta');
  try {
    const started = [await alpha.call('start_lan_sharing'), await beta.call('start_lan_sharing')];
    for (const answer of started) {
      assert.deepEqual(answer, { ok: { success: true, message: 'LAN sharing started on port 19750' } });
    }

    // Each lists the other with its name, its address on the cable and its port; never itself.
    const seen = async (copy) => (await copy.call('get_lan_peers')).ok.peers;
    const [alphaSees] = await until(async () => (await seen(alpha)).length && seen(alpha), 'alpha to see beta');
    const [betaSees] = await until(async () => (await seen(beta)).length && seen(beta), 'beta to see alpha');
    assert.equal(alphaSees.name, 'beta');
    assert.equal(alphaSees.address, network.b.address);
    assert.equal(alphaSees.port, 19750);
    assert.equal(alphaSees.version, '2.1.0');
    assert.match(alphaSees.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(betaSees.name, 'alpha');
    assert.equal(betaSees.address, network.a.address);
    assert.notEqual(alphaSees.id, betaSees.id);
    assert.equal((await seen(alpha)).length, 1);
    assert.deepEqual((await alpha.call('get_lan_sharing_status')).ok, { isRunning: true, peerCount: 1, port: 19750 });

    // A send to the address discovery gave, accepted on the other side.
    const workspace = JSON.stringify({ blocks: { languageVersion: 0, blocks: [{ type: 'noun', id: 'x' }] } });
    const sent = alpha.call('send_project_to_peer', {
      peerAddress: alphaSees.address, peerPort: alphaSees.port, projectName: 'Über', projectData: workspace,
    });
    const [offer] = await until(async () => (await beta.call('get_pending_transfers')).ok.offers.length
      && (await beta.call('get_pending_transfers')).ok.offers, 'the offer');
    assert.equal(offer.fromPeer, 'alpha');
    assert.equal(offer.fileName, 'Über.tovali');
    assert.deepEqual(await beta.call('accept_transfer', { offerId: offer.id }),
      { ok: { success: true, data: { dsl: workspace } } });
    assert.deepEqual(await sent, { ok: { success: true, message: 'Transfer completed successfully', transferId: offer.id } });

    // Beta stops: its service is withdrawn and alpha forgets it; beta's own list is empty.
    assert.deepEqual(await beta.call('stop_lan_sharing'), { ok: { success: true, message: 'LAN sharing stopped' } });
    await until(async () => (await seen(alpha)).length === 0, 'alpha to forget beta');
    assert.deepEqual(await seen(beta), []);
    assert.deepEqual((await beta.call('get_lan_sharing_status')).ok, { isRunning: false, peerCount: 0, port: 19750 });
    // The stopped copy's port is closed.
    const refused = await alpha.call('send_project_to_peer', {
      peerAddress: network.b.address, peerPort: 19750, projectName: 'n', projectData: '{}',
    });
    assert.equal(refused.ok.message, `Failed to connect to ${network.b.address}:19750: Connection refused (os error 111)`);
  } finally {
    await alpha.close();
    await beta.close();
  }
});
