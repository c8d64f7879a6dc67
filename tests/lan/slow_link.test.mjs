// Sharing over slow links: two private networks whose cables a token bucket limits (tc tbf
// on both ends), one to 64 KiB/s (0.5 Mbit/s), one to 8 KiB/s. The slow one carries a
// project that takes longer than a receiver used to allow; on both, a sender learns why the
// receiver ended its transfer: it took too long, more came than was offered, or sharing was
// switched off while the offer waited.
//
// The two networks run at once, so that the whole test takes about a minute.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { HeadlessCopy, addHostileHost, limitRate, makeNetwork, startHostile, until } from './hosts.mjs';

const SLOW = 64 * 1024;
const CRAWL = 8 * 1024;

let slow;
let crawl;
before(() => {
  slow = makeNetwork('s');
  limitRate(slow, SLOW);
  addHostileHost(slow);
  crawl = makeNetwork('c');
  limitRate(crawl, CRAWL);
});
after(() => {
  slow?.down();
  crawl?.down();
});

// A workspace of about `size` bytes.
const workspace = (size) => JSON.stringify({ blocks: {}, notes: 'x'.repeat(size) });
// The bytes of its data message on the wire: base64 with the keys around it.
const messageSize = (content) => Math.ceil(content.length / 3) * 4 + 100;

async function sharing(network) {
  const alpha = new HeadlessCopy(network.a.ns, 'alpha');
  const beta = new HeadlessCopy(network.b.ns, 'beta');
  assert.equal((await alpha.call('start_lan_sharing')).ok.success, true);
  assert.equal((await beta.call('start_lan_sharing')).ok.success, true);
  return { alpha, beta };
}

// Beta sends `content` to alpha; resolves with the offer alpha lists and beta's answer to come.
async function offer(network, { alpha, beta }, content) {
  const sent = beta.call('send_project_to_peer', {
    peerAddress: network.a.address, peerPort: 19750, projectName: 'Slow', projectData: content,
  });
  const offers = async () => (await alpha.call('get_pending_transfers')).ok.offers;
  const [pending] = await until(async () => (await offers()).length && offers(), 'the offer');
  return { pending, sent };
}

// 64 KiB/s: a project whose data takes longer than 30 s plus its size at 256 KiB/s, the
// deadline a receiver gave before, arrives whole; then a host that sends more than it
// offered reads the receiver's reason while it is still writing.
async function slowLink() {
  const copies = await sharing(slow);
  const hostiles = [];
  try {
    const content = workspace(2_250_000);
    const { pending, sent } = await offer(slow, copies, content);
    const started = Date.now();
    const accepted = await copies.alpha.call('accept_transfer', { offerId: pending.id });
    const seconds = (Date.now() - started) / 1000;
    assert.equal(accepted.ok.success, true, JSON.stringify(accepted.ok.error));
    assert.equal(accepted.ok.data.dsl, content);
    assert.equal((await sent).ok.message, 'Transfer completed successfully');
    const before = 30 + messageSize(content) / (256 * 1024);
    assert.ok(seconds > before, `the link carried ${messageSize(content)} bytes in ${seconds} s, faster than 64 KiB/s`);

    const flood = startHostile(slow, 'flood', String(8 << 20));
    hostiles.push(flood);
    assert.deepEqual(await flood.next(), { offered: true });
    const offers = async () => (await copies.alpha.call('get_pending_transfers')).ok.offers;
    await until(async () => (await offers()).some((o) => o.id === 'hostile-flood'), 'the hostile offer');
    const refused = copies.alpha.call('accept_transfer', { offerId: 'hostile-flood' });
    assert.deepEqual(await flood.next(), { accept: { type: 'accept', transfer_id: 'hostile-flood' } });
    const { answer, wroteAll, ended } = await flood.next();
    assert.deepEqual(answer, { type: 'reject', transfer_id: 'hostile-flood', reason: 'The sender sent more data than it offered' });
    assert.equal(wroteAll, false, 'the receiver read what it had refused');
    // The receiver ends the connection after its answer: the sender's next write fails, or,
    // when the receiver's end arrives first, the connection closes.
    assert.ok(['EPIPE', 'ECONNRESET', 'closed'].includes(ended), `the connection ended with ${ended}`);
    assert.deepEqual(await refused, { ok: { success: false, error: 'The sender sent more data than it offered', code: 'data_too_large' } });
  } finally {
    for (const hostile of hostiles) hostile.kill();
    await copies.alpha.close();
    await copies.beta.close();
  }
}

// 8 KiB/s: a project that takes longer than the receiver allows is ended, and both users
// are told why; then an offer that waits while the receiver switches sharing off.
async function crawlingLink() {
  const copies = await sharing(crawl);
  try {
    const content = workspace(300_000);
    const { pending, sent } = await offer(crawl, copies, content);
    assert.deepEqual(await copies.alpha.call('accept_transfer', { offerId: pending.id }),
      { ok: { success: false, error: 'The transfer took too long and was stopped', code: 'transfer_too_slow' } });
    assert.deepEqual(await sent, {
      ok: {
        success: false, message: 'The receiver stopped the transfer: it took too long', transferId: pending.id, code: 'transfer_too_slow',
      },
    });

    const waiting = await offer(crawl, copies, workspace(100));
    assert.equal((await copies.alpha.call('stop_lan_sharing')).ok.success, true);
    assert.deepEqual(await waiting.sent, {
      ok: {
        success: false,
        message: 'The receiver stopped the transfer: it switched LAN sharing off',
        transferId: waiting.pending.id,
        code: 'sharing_stopped',
      },
    });
  } finally {
    await copies.alpha.close();
    await copies.beta.close();
  }
}

test('over slow links a transfer finishes in its time and a sender learns why a receiver stopped it', { timeout: 240_000 }, async () => {
  const results = await Promise.allSettled([slowLink(), crawlingLink()]);
  for (const result of results) {
    if (result.status === 'rejected') throw result.reason;
  }
});
