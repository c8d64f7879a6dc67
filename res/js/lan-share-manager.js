// The LAN dialog: switching sharing on and off, the other copies found on the local
// network, sending the current work to one of them, and the offers that others make.
//
// The back end sends no events: while the dialog is open and sharing is on, it polls the
// peers every 3 s and the offers every 2 s. Everything a peer says (its name, address,
// file name) goes into the page as plain text only.
(function () {
  'use strict';

  if (window.lanShareManager) {
    return;
  }

  const PEER_POLL_MS = 3000;
  const OFFER_POLL_MS = 2000;
  const MESSAGE_MS = 5000;
  const DEFAULT_NAME = 'Untitled';

  const FALLBACK_TEXTS = {
    'lan.start': 'Start Sharing',
    'lan.stop': 'Stop Sharing',
    'lan.started': 'LAN sharing started',
    'lan.stopped': 'LAN sharing stopped',
    'lan.startFailed': 'Failed to start LAN sharing',
    'lan.stopFailed': 'Failed to stop LAN sharing',
    'lan.status.active': 'Active',
    'lan.status.inactive': 'Inactive',
    'lan.noPeers': 'No peers found',
    'lan.send': 'Send',
    'lan.sending': 'Sending…',
    'lan.sent': 'Project sent',
    'lan.sendFailed': 'Failed to send',
    'lan.noDsl': 'No prompt available. Please create a prompt first.',
    'lan.pendingTransfers': 'Pending Transfers',
    'lan.from': 'From',
    'lan.accept': 'Accept',
    'lan.reject': 'Reject',
    'lan.received': 'Project received',
    'lan.receivedInvalid': 'The received project could not be opened. Your workspace is unchanged.',
    'lan.notOpened.superseded': 'The received project was not opened: you asked for other work after accepting it.',
    'lan.notOpened.kept': 'The received project was not opened: you kept your unsaved changes.',
    'lan.acceptFailed': 'Failed to accept transfer',
    'lan.rejected': 'Transfer rejected',
    'lan.dataTooLarge': 'The sender sent more data than it offered',
    'lan.transferTooSlow': 'The transfer took too long and was stopped',
    'lan.peerTooSlow': 'The receiver stopped the transfer: it took too long',
    'lan.peerTooLarge': 'The receiver stopped the transfer: more data came than was offered',
    'lan.peerSharingOff': 'The receiver stopped the transfer: it switched LAN sharing off',
    'lan.sharingStopped': 'LAN sharing was stopped',
  };

  // The ends of a transfer that a receiver made of its own accord, by the back end's code,
  // shown in the page's language: as the sender reports them (why the receiver stopped), and
  // as the receiver reports its own stop (its bounds, or its sharing switched off).
  const SENDER_STOP_TEXTS = {
    transfer_too_slow: 'lan.peerTooSlow',
    data_too_large: 'lan.peerTooLarge',
    sharing_stopped: 'lan.peerSharingOff',
  };
  const RECEIVER_STOP_TEXTS = {
    transfer_too_slow: 'lan.transferTooSlow',
    data_too_large: 'lan.dataTooLarge',
    sharing_stopped: 'lan.sharingStopped',
  };

  // A failure of the back end as the user sees it: in the page's language when its code is
  // one of `texts`, else its text as it came.
  function failureText(texts, answer, backEndText) {
    const code = answer && typeof answer.code === 'string' ? answer.code : null;
    return code && Object.hasOwn(texts, code) ? text(texts[code]) : backEndText;
  }

  const helpers = window.pageHelpers;

  function text(key) {
    return helpers.text(key, FALLBACK_TEXTS[key]);
  }

  function element(id) {
    return document.getElementById(id);
  }

  // An element with classes, and its text through its text key so that a language switch
  // relabels it.
  function make(tag, className, textKey) {
    const node = document.createElement(tag);
    if (className) {
      node.className = className;
    }
    if (textKey) {
      node.setAttribute('data-i18n', textKey);
      node.textContent = text(textKey);
    }
    return node;
  }

  function projectManager() {
    const manager = window.projectManager;
    return manager && typeof manager === 'object' ? manager : null;
  }

  function blocklyAvailable() {
    return typeof Blockly !== 'undefined' && Blockly.serialization && Blockly.serialization.workspaces;
  }

  // The bridge's invoke function, as the page's boot set it up (tests may replace it).
  function findInvoke() {
    if (typeof window.invoke === 'function') {
      return window.invoke;
    }
    const internals = window.__TOVALI_INTERNALS__;
    return internals && typeof internals.invoke === 'function' ? internals.invoke : null;
  }

  class LanShareManager {
    constructor() {
      this.invoke = null;
      this.isSharing = false;
      this.peerPollInterval = null;
      this.pollInterval = null;
      this.messageTimer = null;
      // Peers a send is waiting for: their button shows that, and takes no second click.
      this.sendingTo = new Set();
      // Polls may answer out of order when the back end is busy: an answer older than the
      // one on show is dropped.
      this.polls = { peers: { asked: 0, shown: 0 }, offers: { asked: 0, shown: 0 } };
    }

    async init() {
      this.invoke = findInvoke();
      if (!this.invoke) {
        console.error('LAN share: the command bridge is not available');
        return;
      }
      this.setupEventListeners();
    }

    call(command, args) {
      return helpers.call(command, args);
    }

    setupEventListeners() {
      const on = (id, handler) => {
        const control = element(id);
        if (control) {
          control.addEventListener('click', handler);
        }
      };
      on('btnLanShare', () => this.showModal());
      on('btnCloseLanModal', () => this.hideModal());
      on('btnToggleSharing', () => this.toggleSharing());
      on('btnRefreshPeers', () => this.refreshPeers());
      const modal = element('lanShareModal');
      if (modal) {
        modal.addEventListener('click', (event) => {
          if (event.target === modal) {
            this.hideModal();
          }
        });
      }
    }

    isOpen() {
      const modal = element('lanShareModal');
      return !!modal && modal.classList.contains('modal-visible');
    }

    showModal() {
      const modal = element('lanShareModal');
      if (!modal) {
        return;
      }
      modal.classList.add('modal-visible');
      this.updateSharingUI();
      if (this.isSharing) {
        this.startPolling();
      }
      // Sharing may have been switched on or off while the dialog was closed (or before
      // the page was reloaded): the back end's state is the truth.
      return this.readSharingState();
    }

    hideModal() {
      const modal = element('lanShareModal');
      if (modal) {
        modal.classList.remove('modal-visible');
      }
      this.stopPolling();
    }

    async readSharingState() {
      if (!this.invoke) {
        return;
      }
      try {
        const status = await this.call('get_lan_sharing_status', {});
        const running = !!(status && status.isRunning);
        if (running !== this.isSharing) {
          this.isSharing = running;
          this.updateSharingUI();
        }
        if (running && this.isOpen()) {
          if (this.peerPollInterval === null) {
            this.startPolling();
          }
        } else {
          this.stopPolling();
        }
      } catch (error) {
        console.error('LAN share: cannot read the sharing state:', error);
      }
    }

    startPolling() {
      this.startPeerPolling();
      this.startTransferPolling();
    }

    stopPolling() {
      this.stopPeerPolling();
      this.stopTransferPolling();
    }

    // ---- Sharing on and off --------------------------------------------------------

    async toggleSharing() {
      if (!this.invoke) {
        return;
      }
      if (this.isSharing) {
        await this.stopSharing();
      } else {
        await this.startSharing();
      }
    }

    async startSharing() {
      try {
        const result = await this.call('start_lan_sharing', {});
        if (result && result.success) {
          this.isSharing = true;
          this.updateSharingUI();
          this.startPolling();
          this.showLanMessage(text('lan.started'), 'success');
        } else {
          this.showLanMessage((result && result.message) || text('lan.startFailed'), 'error');
          await this.readSharingState();
        }
      } catch (error) {
        console.error('LAN share: start failed:', error);
        this.showLanMessage(helpers.errorText(error), 'error');
      }
    }

    async stopSharing() {
      try {
        const result = await this.call('stop_lan_sharing', {});
        if (result && result.success) {
          this.isSharing = false;
          this.updateSharingUI();
          this.stopPolling();
          this.renderPeerList([]);
          this.renderPendingOffers([]);
          this.showLanMessage(text('lan.stopped'), 'success');
        } else {
          this.showLanMessage((result && result.message) || text('lan.stopFailed'), 'error');
          await this.readSharingState();
        }
      } catch (error) {
        console.error('LAN share: stop failed:', error);
        this.showLanMessage(helpers.errorText(error), 'error');
      }
    }

    updateSharingUI() {
      const button = element('btnToggleSharing');
      const status = element('lanSharingStatus');
      const indicator = element('lanStatusIndicator');
      const on = this.isSharing;
      const relabel = (node, key) => {
        if (node) {
          node.setAttribute('data-i18n', key);
          node.textContent = text(key);
        }
      };
      if (button) {
        button.className = on ? 'btn-secondary lan-btn-stop' : 'btn-primary lan-btn-start';
        relabel(button, on ? 'lan.stop' : 'lan.start');
      }
      relabel(status, on ? 'lan.status.active' : 'lan.status.inactive');
      if (indicator) {
        indicator.className = 'lan-status-indicator ' + (on ? 'lan-status-active' : 'lan-status-inactive');
      }
    }

    // ---- Peers ---------------------------------------------------------------------

    startPeerPolling() {
      this.stopPeerPolling();
      this.refreshPeers();
      this.peerPollInterval = setInterval(() => this.refreshPeers(), PEER_POLL_MS);
    }

    stopPeerPolling() {
      if (this.peerPollInterval !== null) {
        clearInterval(this.peerPollInterval);
      }
      this.peerPollInterval = null;
    }

    async refreshPeers() {
      if (!this.invoke || !this.isSharing) {
        return;
      }
      const ticket = ++this.polls.peers.asked;
      try {
        const result = await this.call('get_lan_peers', {});
        if (ticket < this.polls.peers.shown || !this.isSharing) {
          return;
        }
        this.polls.peers.shown = ticket;
        this.renderPeerList((result && result.peers) || []);
      } catch (error) {
        console.error('LAN share: cannot list peers:', error);
      }
    }

    renderPeerList(peers) {
      const list = element('lanPeerList');
      if (!list) {
        return;
      }
      // An unchanged list is left as it is: replacing a button between the press and the
      // release of a click would lose the click.
      const shown = JSON.stringify(peers.map((p) => [p.id, p.name, p.address, p.port]));
      if (list.dataset.shown === shown && list.childElementCount > 0) {
        return;
      }
      list.dataset.shown = shown;
      list.replaceChildren();
      if (peers.length === 0) {
        list.appendChild(make('div', 'lan-no-peers', 'lan.noPeers'));
        return;
      }
      for (const peer of peers) {
        const item = make('div', 'lan-peer-item');
        item.dataset.peerId = String(peer.id);
        const info = make('div', 'lan-peer-info');
        const name = make('span', 'lan-peer-name');
        name.textContent = String(peer.name);
        const address = make('span', 'lan-peer-address');
        address.textContent = String(peer.address) + ':' + String(peer.port);
        info.append(name, address);

        const sending = this.sendingTo.has(String(peer.id));
        const button = make('button', 'btn-primary btn-small lan-send-btn', sending ? 'lan.sending' : 'lan.send');
        button.dataset.peerId = String(peer.id);
        button.dataset.address = String(peer.address);
        button.dataset.port = String(peer.port);
        button.disabled = sending;
        button.addEventListener('click', () => {
          this.sendToPeer(String(peer.id), String(peer.address), parseInt(peer.port, 10));
        });
        item.append(info, button);
        list.appendChild(item);
      }
    }

    // ---- Sending -------------------------------------------------------------------

    async sendToPeer(peerId, address, port) {
      if (!this.invoke || this.sendingTo.has(peerId)) {
        return;
      }
      const dsl = this.getCurrentDsl();
      if (!dsl || !dsl.trim()) {
        this.showLanMessage(text('lan.noDsl'), 'error');
        return;
      }
      const args = {
        peerAddress: address,
        peerPort: port,
        projectName: this.getProjectName(),
        projectData: this.getWorkspaceState(),
      };
      this.setSending(peerId, true);
      try {
        const result = await this.call('send_project_to_peer', args);
        if (result && result.success) {
          this.showLanMessage(text('lan.sent'), 'success');
        } else {
          this.showLanMessage(failureText(SENDER_STOP_TEXTS, result, result && result.message) || text('lan.sendFailed'), 'error');
        }
      } catch (error) {
        console.error('LAN share: send failed:', error);
        this.showLanMessage(helpers.errorText(error), 'error');
      } finally {
        this.setSending(peerId, false);
      }
    }

    setSending(peerId, sending) {
      if (sending) {
        this.sendingTo.add(peerId);
      } else {
        this.sendingTo.delete(peerId);
      }
      for (const button of document.querySelectorAll('#lanPeerList .lan-send-btn')) {
        if (button.dataset.peerId === peerId) {
          const key = sending ? 'lan.sending' : 'lan.send';
          button.setAttribute('data-i18n', key);
          button.textContent = text(key);
          button.disabled = sending;
        }
      }
    }

    getCurrentDsl() {
      return typeof window.getWorkspaceCode === 'function' ? window.getWorkspaceCode() : '';
    }

    getWorkspaceState() {
      const ws = window.workspace;
      if (!ws || !blocklyAvailable()) {
        return '{}';
      }
      return JSON.stringify(Blockly.serialization.workspaces.save(ws));
    }

    getProjectName() {
      const manager = projectManager();
      const project = manager && typeof manager.getCurrentProject === 'function' ? manager.getCurrentProject() : null;
      const name = project && project.metadata && project.metadata.name;
      return typeof name === 'string' ? name : DEFAULT_NAME;
    }

    // ---- Offers --------------------------------------------------------------------

    startTransferPolling() {
      this.stopTransferPolling();
      this.pollInterval = setInterval(() => this.checkPendingTransfers(), OFFER_POLL_MS);
    }

    stopTransferPolling() {
      if (this.pollInterval !== null) {
        clearInterval(this.pollInterval);
      }
      this.pollInterval = null;
    }

    async checkPendingTransfers() {
      if (!this.invoke || !this.isSharing) {
        return;
      }
      const ticket = ++this.polls.offers.asked;
      try {
        const result = await this.call('get_pending_transfers', {});
        if (ticket < this.polls.offers.shown || !this.isSharing) {
          return;
        }
        this.polls.offers.shown = ticket;
        this.renderPendingOffers((result && result.offers) || []);
      } catch (error) {
        console.error('LAN share: cannot list offers:', error);
      }
    }

    renderPendingOffers(offers) {
      const container = element('lanPendingTransfers');
      if (!container) {
        return;
      }
      const shown = JSON.stringify(offers.map((o) => [o.id, o.fromPeer, o.fileName, o.fileSize]));
      if (container.dataset.shown === shown) {
        return;
      }
      container.dataset.shown = shown;
      container.replaceChildren();
      if (offers.length === 0) {
        container.style.display = 'none';
        return;
      }
      container.style.display = 'block';
      container.appendChild(make('h4', null, 'lan.pendingTransfers'));
      for (const offer of offers) {
        const id = String(offer.id);
        const item = make('div', 'lan-transfer-item');
        item.dataset.offerId = id;
        const info = make('div', 'lan-transfer-info');
        const name = make('span', 'lan-transfer-name');
        name.textContent = String(offer.fileName);
        const from = make('span', 'lan-transfer-from');
        from.append(make('span', null, 'lan.from'), document.createTextNode(': ' + String(offer.fromPeer)));
        const size = make('span', 'lan-transfer-size');
        size.textContent = this.formatSize(Number(offer.fileSize));
        info.append(name, from, size);

        const actions = make('div', 'lan-transfer-actions');
        const accept = make('button', 'btn-primary btn-small lan-accept-btn', 'lan.accept');
        accept.dataset.offerId = id;
        accept.addEventListener('click', () => this.acceptTransfer(id));
        const reject = make('button', 'btn-secondary btn-small lan-reject-btn', 'lan.reject');
        reject.dataset.offerId = id;
        reject.addEventListener('click', () => this.rejectTransfer(id));
        actions.append(accept, reject);
        item.append(info, actions);
        container.appendChild(item);
      }
    }

    async acceptTransfer(offerId) {
      if (!this.invoke) {
        return;
      }
      // Received work replaces the blocks: unsaved changes are not dropped unasked. Asked
      // before the data is fetched, so that a "no" loses nothing and the offer stays; the
      // data, which may come late, lands only as the project manager's door allows.
      const manager = projectManager();
      const request = await manager.requestReplace();
      if (!request) {
        return;
      }
      try {
        const reply = await this.call('accept_transfer', { offerId });
        if (reply && reply.success && reply.data) {
          await this.landReceivedData(request, reply.data);
        } else {
          this.showLanMessage(failureText(RECEIVER_STOP_TEXTS, reply, reply && reply.error) || text('lan.acceptFailed'), 'error');
        }
      } catch (error) {
        console.error('LAN share: accept failed:', error);
        this.showLanMessage(helpers.errorText(error), 'error');
      }
      this.checkPendingTransfers();
    }

    // Loads received work in place of the blocks for `request`, as a change of the open
    // project, and closes the dialog. Work that does not parse, or that the editor refuses,
    // leaves the workspace as it was. Work the door did not let in (the user asked for other
    // work meanwhile, or kept changes made since the question) is gone with the transfer:
    // the user is told that it was not opened, and why, in the dialog or, while the dialog
    // is closed, in a message box.
    async landReceivedData(request, data) {
      let state;
      try {
        state = JSON.parse(data.dsl);
      } catch (error) {
        console.error('LAN share: received work is not JSON:', error);
        state = null;
      }
      if (!state || typeof state !== 'object' || Array.isArray(state) || !window.workspace || !blocklyAvailable()) {
        console.error('LAN share: received work is not a workspace');
        this.showLanMessage(text('lan.receivedInvalid'), 'error');
        return;
      }
      let outcome;
      try {
        outcome = await projectManager().replaceBlocks(request, state);
      } catch (error) {
        console.error('LAN share: the editor refused the received work:', error);
        this.showLanMessage(text('lan.receivedInvalid'), 'error');
        return;
      }
      if (outcome === 'landed') {
        this.hideModal();
        this.showLanMessage(text('lan.received'), 'success');
        return;
      }
      const why = text(outcome === 'superseded' ? 'lan.notOpened.superseded' : 'lan.notOpened.kept');
      if (this.isOpen()) {
        this.showLanMessage(why, 'error');
      } else {
        alert(why);
      }
    }

    async rejectTransfer(offerId) {
      if (!this.invoke) {
        return;
      }
      try {
        await this.call('reject_transfer', { offerId });
        // A refused transfer: shown as what did not happen, never in the colour of success.
        this.showLanMessage(text('lan.rejected'), 'error');
      } catch (error) {
        console.error('LAN share: reject failed:', error);
      }
      this.checkPendingTransfers();
    }

    // ---- Small things --------------------------------------------------------------

    formatSize(bytes) {
      if (bytes < 1024) {
        return bytes + ' B';
      }
      if (bytes < 1024 * 1024) {
        return (bytes / 1024).toFixed(1) + ' KB';
      }
      return (bytes / (1024 * 1024)).toFixed(1) + ' MB';
    }

    // One message at a time: a new one replaces the shown one and gets its full 5 s.
    showLanMessage(message, kind) {
      const line = element('lanMessage');
      if (!line) {
        return;
      }
      line.textContent = String(message);
      line.className = 'lan-message lan-message-' + kind;
      line.style.display = 'block';
      if (this.messageTimer !== null) {
        clearTimeout(this.messageTimer);
      }
      this.messageTimer = setTimeout(() => {
        line.style.display = 'none';
        this.messageTimer = null;
      }, MESSAGE_MS);
    }
  }

  window.LanShareManager = LanShareManager;
  window.lanShareManager = new LanShareManager();
})();
