// The LAN dialog on its own: its LAN commands are answered by a stand-in in the page (the
// real ones would announce this machine on its network), every other command is real.
import assert from 'node:assert/strict';

import { appTest, until } from './lib/app.mjs';
import { ESCAPE, buildChain, centreOf, click, openEditor, press } from './page_helpers.mjs';

// Answers the LAN commands from `answers` (command -> value, or "fail:<text>" to reject)
// and records every call made to them.
function fakeLan(app, answers) {
  return app.execute(`
    const answers = arguments[0];
    window.lanCalls = [];
    window.lanAnswers = answers;
    const real = window.__TOVALI_INTERNALS__.invoke;
    window.invoke = (command, args) => {
      if (!(command in window.lanAnswers)) return real(command, args);
      window.lanCalls.push([command, args]);
      const answer = window.lanAnswers[command];
      if (typeof answer === 'string' && answer.startsWith('fail:')) return Promise.reject(answer.slice(5));
      return Promise.resolve(JSON.parse(JSON.stringify(answer)));
    };`, answers);
}

const calls = (app) => app.execute('return window.lanCalls.map(([command]) => command);');

function dialog(app) {
  return app.execute(`
    const modal = document.getElementById('lanShareModal');
    const message = document.getElementById('lanMessage');
    const offers = document.getElementById('lanPendingTransfers');
    return {
      open: modal.classList.contains('modal-visible'),
      status: document.getElementById('lanSharingStatus').textContent,
      toggle: document.getElementById('btnToggleSharing').textContent,
      indicator: document.getElementById('lanStatusIndicator').className,
      peers: document.getElementById('lanPeerList').innerText.split('\\n').filter(Boolean),
      offers: offers.style.display === 'none' ? null : offers.innerText.split('\\n').filter(Boolean),
      markup: modal.querySelectorAll('.lan-peer-item b, .lan-transfer-item b, .lan-transfer-item img').length,
      message: message.style.display === 'block' ? message.textContent : null,
    };`);
}

const OFF = { isRunning: false, peerCount: 0, port: 0 };
const ON = { isRunning: true, peerCount: 1, port: 19750 };
const PEER = { id: 'p1', name: '<b>Studio</b> & "Mac"', address: '10.0.0.2', port: 19751, version: '2.1.0' };
const offer = (id, fileSize, name = 'Plan.tovali') => ({ id, fromPeer: '<img src=x>', fileName: name, fileSize });

// Each app start costs seconds on CI: one app walks the dialog's states, one its sending
// and receiving.
appTest('the dialog follows the sharing state: closed and off, on with peers and offers as plain text, a refused start', async (app) => {
  await openEditor(app);

  // Closed and off: opening asks only for the state; Escape, backdrop and close button close it.
  await fakeLan(app, { get_lan_sharing_status: OFF, get_lan_peers: { peers: [PEER] }, get_pending_transfers: { offers: [] } });
  await click(app, await centreOf(app, '#btnLanShare'));
  await until(async () => (await calls(app)).length === 1, 'the state to be read');
  assert.deepEqual(await dialog(app), {
    open: true, status: '停止中', toggle: '共有開始', indicator: 'lan-status-indicator lan-status-inactive',
    peers: ['ピアが見つかりません'], offers: null, markup: 0, message: null,
  });
  await click(app, await centreOf(app, '#btnRefreshPeers'));  // does nothing while off
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.deepEqual(await calls(app), ['get_lan_sharing_status']);

  await press(app, ESCAPE);
  assert.equal((await dialog(app)).open, false);
  await app.execute("lanShareManager.showModal();");
  await click(app, { x: 5, y: 500 });  // the backdrop
  assert.equal((await dialog(app)).open, false);
  await app.execute("lanShareManager.showModal();");
  await click(app, await centreOf(app, '#btnCloseLanModal'));
  assert.equal((await dialog(app)).open, false);

  // On: peers and offers show what peers say as plain text, sizes in B, KB and MB.
  await fakeLan(app, {
    get_lan_sharing_status: ON,
    get_lan_peers: { peers: [PEER] },
    get_pending_transfers: { offers: [offer('a', 1023), offer('b', 2048, '<b>x</b>.tovali'), offer('c', 3 * 1024 * 1024)] },
  });
  await app.execute('lanShareManager.showModal();');
  await until(async () => (await dialog(app)).offers, 'the offers (first check after 2 s)');
  assert.deepEqual(await dialog(app), {
    open: true, status: '共有中', toggle: '共有停止', indicator: 'lan-status-indicator lan-status-active',
    peers: ['<b>Studio</b> & "Mac"', '10.0.0.2:19751', '送信'],
    offers: [
      '受信待ち',
      'Plan.tovali', '送信元: <img src=x>', '1023 B', '受入', '拒否',
      '<b>x</b>.tovali', '送信元: <img src=x>', '2.0 KB', '受入', '拒否',
      'Plan.tovali', '送信元: <img src=x>', '3.0 MB', '受入', '拒否',
    ],
    markup: 0, message: null,
  });
  // Relabelled on a language switch.
  await app.execute("i18n.setLocale('fr');");
  const french = await dialog(app);
  assert.equal(french.status, 'Actif');
  assert.equal(french.toggle, 'Arrêter le partage');
  assert.deepEqual(french.offers.slice(0, 6), ['Transferts en attente', 'Plan.tovali', 'De: <img src=x>', '1023 B', 'Accepter', 'Refuser']);
  await app.execute("i18n.setLocale('en');");
  assert.equal((await dialog(app)).peers[2], 'Send');

  // Nothing to send: the user is told and no command runs.
  await click(app, await centreOf(app, '.lan-send-btn'));
  assert.equal((await dialog(app)).message, 'No prompt available. Please create a prompt first.');
  assert.ok(!(await calls(app)).includes('send_project_to_peer'));

  // Closing stops the polls (a round already under way may still finish its calls).
  await app.execute('lanShareManager.hideModal();');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const count = (await calls(app)).length;
  await new Promise((resolve) => setTimeout(resolve, 3500));
  assert.equal((await calls(app)).length, count);

  // A start the back end refuses shows its text, and the dialog follows the real state.
  await app.execute("i18n.setLocale('ja');");
  await fakeLan(app, {
    get_lan_sharing_status: OFF,
    start_lan_sharing: { success: false, message: 'LAN sharing is already running' },
    get_lan_peers: { peers: [] },
    get_pending_transfers: { offers: [] },
  });
  await app.execute('lanShareManager.showModal();');
  await app.execute("window.lanAnswers.get_lan_sharing_status = " + JSON.stringify(ON) + ";");
  await click(app, await centreOf(app, '#btnToggleSharing'));
  await until(async () => (await dialog(app)).status === '共有中', 'the real state');
  assert.equal((await dialog(app)).message, 'LAN sharing is already running');
  // The polls that sharing started empty the list.
  await until(async () => (await dialog(app)).peers[0] === 'ピアが見つかりません', 'the empty peer list');

  await app.execute(`window.lanAnswers.stop_lan_sharing = 'fail:Command stop_lan_sharing not found';`);
  await click(app, await centreOf(app, '#btnToggleSharing'));
  await until(async () => (await dialog(app)).message === 'Command stop_lan_sharing not found', 'the failure');
  assert.equal((await dialog(app)).status, '共有中');
}, { timeout: 240_000 });

appTest('sending shows its progress and the back end\'s text; received work asks before replacing unsaved changes and changes nothing when the editor refuses it', async (app) => {
  await openEditor(app);

  // A send shows its progress and the back end's own failure text.
  await buildChain(app, [['tovali_noun', 'x']], 40, 40);
  await fakeLan(app, { get_lan_sharing_status: ON, get_lan_peers: { peers: [PEER] }, get_pending_transfers: { offers: [] } });
  await app.execute(`window.lanAnswers.send_project_to_peer = 'fail:never';
    window.releaseSend = null;
    const fake = window.invoke;
    window.invoke = (command, args) => command === 'send_project_to_peer'
      ? new Promise((resolve) => { window.lanCalls.push([command, args]); window.releaseSend = resolve; })
      : fake(command, args);
    lanShareManager.showModal();`);
  await click(app, await until(() => centreOf(app, '.lan-send-btn')));
  assert.deepEqual((await dialog(app)).peers, ['<b>Studio</b> & "Mac"', '10.0.0.2:19751', '送信中…']);
  const sent = await app.execute("return window.lanCalls.find(([c]) => c === 'send_project_to_peer')[1];");
  assert.equal(sent.peerAddress, '10.0.0.2');
  assert.equal(sent.peerPort, 19751);
  assert.equal(sent.projectName, 'Untitled');
  assert.equal(JSON.parse(sent.projectData).blocks.blocks[0].fields.TEXT, 'x');
  await app.execute("window.releaseSend({ success: false, message: 'Transfer rejected: User rejected', transferId: 't' });");
  await until(async () => (await dialog(app)).message === 'Transfer rejected: User rejected', 'the failure');
  assert.equal((await dialog(app)).peers[2], '送信');
  // ... except why a receiver stopped the transfer, told in the page's language by its code
  // whatever the back end's English says.
  for (const [code, shown] of [
    ['transfer_too_slow', '時間がかかりすぎたため、受信側が転送を中止しました'],
    ['data_too_large', '予告より大きなデータが届いたため、受信側が転送を中止しました'],
    ['sharing_stopped', '受信側がLAN共有を停止したため、転送は中止されました'],
  ]) {
    await click(app, await until(() => centreOf(app, '.lan-send-btn')));
    await until(async () => (await dialog(app)).peers[2] === '送信中…', 'the send to start');
    await app.execute("window.releaseSend({ success: false, message: 'Stopped by the receiver (' + arguments[0] + ')', code: arguments[0], transferId: 't' });", code);
    await until(async () => (await dialog(app)).message === shown, shown);
  }

  // Received work: unsaved changes are asked about first; work the editor refuses changes
  // nothing.
  await app.execute('lanShareManager.hideModal();');
  await app.execute('projectManager.markDirty();');
  const refused = JSON.stringify({ blocks: { languageVersion: 0, blocks: [{ type: 'tovali_noun', fields: { TEXT: 'a' } }, { type: 'no_such_block' }] } });
  await fakeLan(app, {
    get_lan_sharing_status: ON,
    get_lan_peers: { peers: [] },
    get_pending_transfers: { offers: [offer('t1', 10)] },
    accept_transfer: { success: true, data: { dsl: refused } },
  });
  const before = await app.execute('return JSON.stringify(Blockly.serialization.workspaces.save(workspace));');
  await app.execute('lanShareManager.showModal();');
  // Looked up before each click: the message line moves the dialog's content.
  const accept = () => until(() => centreOf(app, '.lan-accept-btn'), 'the offer');

  await app.queueDialogs(['cancel']);
  await click(app, await accept());
  await until(async () => (await app.dialogs()).length === 1, 'the question');
  assert.equal((await app.dialogs())[0].title, '未保存の変更');
  assert.ok(!(await calls(app)).includes('accept_transfer'));

  await app.queueDialogs(['ok']);
  await click(app, await accept());
  await until(async () => (await dialog(app)).message
    === '受信したプロジェクトを開けませんでした。ワークスペースは変更されていません。', 'the refusal');
  assert.equal((await dialog(app)).open, true);
  assert.equal(await app.execute('return JSON.stringify(Blockly.serialization.workspaces.save(workspace));'), before);

  // A failure of the back end is shown as it comes.
  await app.execute("window.lanAnswers.accept_transfer = { success: false, error: 'SHA256 verification failed' };");
  await app.queueDialogs(['ok']);
  await click(app, await accept());
  await until(async () => (await dialog(app)).message === 'SHA256 verification failed', 'the failure');
  // ... except a transfer that this receiver stopped itself (its bounds, its sharing
  // switched off), told in the page's language by its code.
  for (const [locale, code, shown] of [
    ['ja', 'transfer_too_slow', '転送に時間がかかりすぎたため、中止しました'],
    ['ja', 'data_too_large', '送信元が予告より大きなデータを送ったため、受信を中止しました'],
    ['ja', 'sharing_stopped', 'LAN共有を停止したため、転送を中止しました'],
    ['en', 'transfer_too_slow', 'The transfer took too long and was stopped'],
    ['en', 'data_too_large', 'The sender sent more data than it offered'],
    ['en', 'sharing_stopped', 'LAN sharing was stopped'],
    ['fr', 'transfer_too_slow', 'Le transfert a pris trop de temps et a été arrêté'],
    ['fr', 'data_too_large', "L'expéditeur a envoyé plus de données qu'annoncé"],
    ['fr', 'sharing_stopped', 'Le partage LAN a été arrêté'],
  ]) {
    await app.execute(`setLocale(arguments[0]);
      window.lanAnswers.accept_transfer = { success: false, error: 'Stopped (' + arguments[1] + ')', code: arguments[1] };`,
    locale, code);
    await app.queueDialogs(['ok']);
    await click(app, await accept());
    await until(async () => (await dialog(app)).message === shown, shown);
  }
}, { timeout: 240_000 });

// The message line's colour says how an action ended: a refusal or a failure is never
// shown as a success.
appTest('every success shows in the success style, every refusal and failure in the failure style', async (app) => {
  await openEditor(app);
  await buildChain(app, [['tovali_noun', 'x']], 40, 40);
  // The question before received work replaces the blocks: replace them.
  await app.queueDialogs(['ok']);
  await fakeLan(app, { get_lan_sharing_status: ON, get_lan_peers: { peers: [PEER] }, get_pending_transfers: { offers: [] } });
  await app.execute('lanShareManager.showModal();');
  const message = () => app.execute(`const line = document.getElementById('lanMessage');
    return { text: line.textContent, kind: line.className };`);
  const SUCCESS = 'lan-message lan-message-success';
  const FAILURE = 'lan-message lan-message-error';
  for (const [action, answers, expected] of [
    ['startSharing', { start_lan_sharing: { success: true, message: 'LAN sharing started on port 19750' } }, { text: 'LAN共有を開始しました', kind: SUCCESS }],
    ['startSharing', { start_lan_sharing: { success: false, message: 'LAN sharing is already running' } }, { text: 'LAN sharing is already running', kind: FAILURE }],
    ['sendToPeer', { send_project_to_peer: { success: true, message: 'Transfer completed successfully' } }, { text: 'プロジェクトを送信しました', kind: SUCCESS }],
    // The receiver said no: the sender is told in the failure style.
    ['sendToPeer', { send_project_to_peer: { success: false, message: 'Transfer rejected: User rejected' } }, { text: 'Transfer rejected: User rejected', kind: FAILURE }],
    // The fault: the receiver's own rejection was shown in the success colour.
    ['rejectTransfer', { reject_transfer: { success: true } }, { text: '転送を拒否しました', kind: FAILURE }],
    ['acceptTransfer', { accept_transfer: { success: false, error: 'SHA256 verification failed' } }, { text: 'SHA256 verification failed', kind: FAILURE }],
    ['stopSharing', { stop_lan_sharing: { success: true, message: 'LAN sharing stopped' } }, { text: 'LAN共有を停止しました', kind: SUCCESS }],
    ['stopSharing', { stop_lan_sharing: { success: false, message: '' } }, { text: 'LAN共有の停止に失敗しました', kind: FAILURE }],
  ]) {
    await app.execute(`Object.assign(window.lanAnswers, arguments[0]);
      document.getElementById('lanMessage').textContent = '';`, answers);
    await app.execute(`const m = lanShareManager; return arguments[0] === 'sendToPeer' ? m.sendToPeer('p1', '10.0.0.2', 19751)
      : m[arguments[0]]('t1');`, action);
    assert.deepEqual(await message(), expected, `${action} ${JSON.stringify(answers)}`);
  }
}, { timeout: 120_000 });
