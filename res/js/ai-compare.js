// The comparison dialog: the user ticks two or more providers, picks a model for each, and
// reads their answers side by side with their times.
//
// What is sent is the raw prompt made again from the blocks at the start (through the send
// panel); the preview's text is only shown. Answers and failure texts go into the page as
// plain text. One comparison at a time in an opening: Start stays disabled until its run
// answers. A run belongs to the opening it was started in: closed meanwhile, it goes on, and
// the next opening is ready to start at once and hears nothing of it.
//
// The keys are read in one listing, which may wait for the keyring's password prompt: the
// dialog then shows that it waits, and after a prompt that was dismissed it says that the
// keyring stayed locked, with a way to ask again, rather than that no key is set.
(function () {
  'use strict';

  const { call, errorText } = window.pageHelpers;
  const COPIED_MS = 1500;
  const WAITING_SHOWN_AFTER_MS = 300;

  function text(key, params) {
    return window.pageHelpers.text(key, key, params);
  }

  function element(id) {
    return document.getElementById(id);
  }

  // An element with properties set through the element interface (text as textContent).
  function make(tag, properties, children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(properties || {})) {
      if (name === 'dataset') {
        Object.assign(node.dataset, value);
      } else if (name === 'i18n') {
        node.setAttribute('data-i18n', value);
        node.textContent = text(value);
      } else {
        node[name] = value;
      }
    }
    for (const child of children || []) {
      node.appendChild(child);
    }
    return node;
  }

  class AiCompareManager {
    constructor() {
      this.isInitialized = false;
      this.invoke = null;
      this.providers = [];
      this.selectedProviders = new Map();
      this.keyedProviders = 0; // providers with a key, counted when the cards were built
      this.keyringFailure = null; // why the cards' listing could not read the keys, as shown
      // The opening of the dialog under way, { starting, reading } (a Start of it waits for
      // the listing or runs; its run reads the keys); null once it is closed. A Start acts
      // only on the opening it was pressed in.
      this.opening = null;
      // The latest key listing, { done, pending, entries }: `done` settles when its cards
      // stand, `entries` is its answer.
      this.listing = null;
    }

    async init() {
      if (this.isInitialized) {
        return;
      }
      this.buildModal();
      this.bindEvents();
      this.invoke = window.pageHelpers.bridge();
      if (!this.invoke) {
        console.warn('AI compare: command bridge not available');
        this.isInitialized = true;
        return;
      }
      await this.loadProviders();
      this.isInitialized = true;
    }

    // The dialog's frame, in the page's empty slot; texts follow the language.
    buildModal() {
      let overlay = element('aiCompareModal');
      if (!overlay) {
        overlay = make('div', { id: 'aiCompareModal', className: 'modal-overlay' });
        document.body.appendChild(overlay);
      }
      const section = (headingKey, body, properties) => make('div', Object.assign({ className: 'compare-section' }, properties || {}), [
        make('h4', { i18n: headingKey }),
        ...body,
      ]);
      const results = section('xel.compare.results', [make('div', { id: 'compareResultsContainer' })], { id: 'compareResultsSection' });
      results.style.display = 'none';
      overlay.replaceChildren(make('div', { className: 'modal-content ai-compare-modal' }, [
        make('div', { className: 'modal-header' }, [
          make('h3', { i18n: 'xel.compare.title' }),
          make('button', { id: 'btnCloseCompareModal', className: 'modal-close', textContent: '\u00d7' }),
        ]),
        make('div', { className: 'modal-body' }, [
          section('xel.compare.selectProviders', [
            make('p', { id: 'compareKeyNotice', className: 'compare-key-notice', hidden: true }),
            make('div', { id: 'compareProviderList', className: 'compare-provider-list' }),
          ]),
          section('xel.compare.prompt', [make('div', { id: 'comparePromptText', className: 'compare-prompt-text' })]),
          results,
        ]),
        make('div', { className: 'modal-footer' }, [
          make('span', { id: 'compareTotalTime', className: 'compare-total-time' }),
          make('div', { className: 'compare-footer-buttons' }, [
            make('button', { id: 'btnCancelCompare', className: 'btn-secondary', i18n: 'xel.compare.close' }),
            make('button', { id: 'btnStartCompare', className: 'btn-primary', i18n: 'xel.compare.compare' }),
          ]),
        ]),
      ]));
      this.modal = overlay;
    }

    bindEvents() {
      const logged = (label, action) => () => {
        Promise.resolve().then(action).catch((e) => console.error(label + ' failed:', e));
      };
      const compare = element('btnCompareAi');
      if (compare) {
        compare.addEventListener('click', logged('Opening the comparison', () => this.showCompareModal()));
      }
      element('btnCloseCompareModal').addEventListener('click', () => this.hideCompareModal());
      element('btnCancelCompare').addEventListener('click', () => this.hideCompareModal());
      element('btnStartCompare').addEventListener('click', logged('Comparing', () => this.startComparison()));
      this.modal.addEventListener('click', (event) => {
        if (event.target === this.modal) {
          this.hideCompareModal();
        }
      });
    }

    async loadProviders() {
      try {
        this.providers = await call('get_ai_providers');
      } catch (error) {
        console.error('get_ai_providers failed:', error);
        this.providers = [];
      }
    }

    updateCompareButton() {
      const compare = element('btnCompareAi');
      if (compare) {
        compare.disabled = !window.pageHelpers.previewPrompt();
      }
    }

    // The dialog shows once the cards are built, or earlier, with its waiting line, when the
    // keyring takes its time (its password prompt). Closed meanwhile, it stays closed.
    async showCompareModal() {
      const prompt = window.pageHelpers.previewPrompt();
      if (!prompt) {
        window.alert(text('xel.compare.noPrompt'));
        return;
      }
      const opening = { starting: false, reading: false };
      this.opening = opening;
      // A run of an earlier opening may still go on: this one is ready to start.
      this.setLoading(false);
      element('comparePromptText').textContent = prompt;
      element('compareResultsContainer').replaceChildren();
      element('compareResultsSection').style.display = 'none';
      element('compareTotalTime').textContent = '';
      if (this.providers.length === 0 && this.invoke) {
        await this.loadProviders();
      }
      const reveal = setTimeout(() => {
        if (this.opening === opening) {
          this.modal.classList.add('modal-visible');
        }
      }, WAITING_SHOWN_AFTER_MS);
      try {
        await this.loadProviderCheckboxes();
      } finally {
        clearTimeout(reveal);
      }
      if (this.opening === opening) {
        this.modal.classList.add('modal-visible');
      }
    }

    hideCompareModal() {
      this.opening = null;
      if (this.modal) {
        this.modal.classList.remove('modal-visible');
      }
    }

    // The cards, from one listing of the keys. While the listing waits for the keyring, the
    // notice line says so; an answer that a newer listing has overtaken is dropped. With
    // `keepTicks` (Try again) the providers ticked before stay ticked, with their models, when
    // they have a key.
    loadProviderCheckboxes(keepTicks = false) {
      const listing = { pending: true, entries: null };
      this.listing = listing;
      listing.done = this.listKeysIntoCards(listing, keepTicks).finally(() => {
        listing.pending = false;
      });
      return listing.done;
    }

    async listKeysIntoCards(listing, keepTicks) {
      const list = element('compareProviderList');
      const ticked = keepTicks ? new Map(this.selectedProviders) : new Map();
      list.replaceChildren();
      this.selectedProviders.clear();
      this.keyedProviders = 0;
      this.keyringFailure = null;
      this.showNotice(null);
      const waiting = setTimeout(() => {
        if (this.listing === listing) {
          this.showNotice(text('zub.apiKey.waiting'), { waiting: true });
        }
      }, WAITING_SHOWN_AFTER_MS);
      let entries = [];
      let failure = null;
      try {
        entries = await call('list_api_keys');
        listing.entries = entries;
      } catch (error) {
        console.warn('list_api_keys failed:', error);
        failure = text('zub.apiKey.readFailed') + errorText(error);
      } finally {
        clearTimeout(waiting);
      }
      if (this.listing !== listing) {
        return;
      }
      this.buildCards(entries, failure, ticked);
    }

    // The cards of one listing's `entries` (`failure`: why the listing itself failed), with
    // the providers of `ticked` ticked again when they have a key.
    buildCards(entries, failure, ticked) {
      const list = element('compareProviderList');
      list.replaceChildren();
      this.selectedProviders.clear();
      this.keyedProviders = 0;
      this.keyringFailure = failure;
      const keys = new Map();
      for (const entry of Array.isArray(entries) ? entries : []) {
        if (entry && typeof entry.provider === 'string') {
          keys.set(entry.provider.toLowerCase(), entry.is_set === true);
        }
        if (entry && typeof entry.store_error === 'string' && this.keyringFailure === null) {
          this.keyringFailure = window.pageHelpers.keyringReadFailedText(entry.store_error_code, entry.store_error);
        }
      }
      const cards = new Map();
      for (const provider of this.providers) {
        const hasKey = keys.get(String(provider.id).toLowerCase()) === true;
        if (hasKey) {
          this.keyedProviders += 1;
        }
        const card = this.buildCard(provider, hasKey);
        cards.set(provider.id, card);
        list.appendChild(card);
      }
      // Ticked again in the order they were ticked, so that their columns keep their order.
      for (const [id, choice] of ticked) {
        const card = cards.get(id);
        const checkbox = card && card.querySelector('input[type="checkbox"]');
        if (!checkbox || checkbox.disabled) {
          continue;
        }
        const select = card.querySelector('.compare-model-select');
        if (select && [...select.options].some((option) => option.value === choice.model)) {
          select.value = choice.model;
        }
        checkbox.checked = true;
        checkbox.dispatchEvent(new Event('change'));
      }
      this.showListingNotice();
    }

    // The notice of the cards' listing: why the keys could not be read (with Try again, but
    // not while a run reads the keys itself: one prompt per Start), or what stops a comparison.
    showListingNotice() {
      if (this.keyringFailure !== null) {
        this.showNotice(this.keyringFailure, { retry: !(this.opening && this.opening.reading) });
      } else {
        this.showNotice(this.missingKeysText());
      }
    }

    // The line above the cards: nothing (null), what stops a comparison, the wait for the
    // keyring (with a spinner), or why the keys could not be read (with Try again).
    showNotice(message, options) {
      const notice = element('compareKeyNotice');
      const { waiting = false, retry = false } = options || {};
      notice.classList.toggle('is-waiting', waiting);
      notice.classList.toggle('is-error', retry);
      const parts = waiting ? [make('span', { className: 'loading-spinner' })] : [];
      parts.push(make('span', { className: 'compare-key-notice-text', textContent: message || '' }));
      if (retry) {
        const again = make('button', { id: 'btnRetryCompareKeys', className: 'btn-small', i18n: 'xel.compare.retry' });
        again.addEventListener('click', () => {
          this.loadProviderCheckboxes(true).catch((e) => console.error('Reading the keys again failed:', e));
        });
        parts.push(again);
      }
      notice.replaceChildren(...parts);
      notice.hidden = !message;
    }

    // What stops a comparison before any provider is ticked: keys that could not be read, or
    // fewer than two providers with a key. Null when two or more have one.
    missingKeysText() {
      if (this.keyedProviders >= 2) {
        return null;
      }
      if (this.keyringFailure !== null) {
        return this.keyringFailure;
      }
      return text(this.keyedProviders === 0 ? 'xel.compare.noKeys' : 'xel.compare.oneKey');
    }

    buildCard(provider, hasKey) {
      const checkbox = make('input', { type: 'checkbox', id: 'compare_' + provider.id, disabled: !hasKey });
      const label = make('label', { className: 'provider-name', htmlFor: checkbox.id, textContent: provider.name });
      const card = make('div', { className: 'compare-provider-item' + (hasKey ? '' : ' disabled'), dataset: { provider: provider.id } }, [
        make('div', { className: 'provider-header' }, [checkbox, label]),
      ]);
      if (!hasKey && this.keyringFailure !== null) {
        // The keyring was not read: whether this provider has a key is not known.
        card.appendChild(make('div', { className: 'provider-no-key', i18n: 'xel.compare.keyUnread' }));
        return card;
      }
      if (!hasKey) {
        const link = make('a', { className: 'configure-key-link', href: '#', i18n: 'xel.compare.configureKey' });
        link.addEventListener('click', (event) => {
          event.preventDefault();
          event.stopPropagation();
          this.hideCompareModal();
          if (window.apiKeyManager && typeof window.apiKeyManager.showModal === 'function') {
            window.apiKeyManager.showModal().catch((e) => console.error('Opening the key settings failed:', e));
          }
        });
        card.appendChild(make('div', { className: 'provider-no-key' }, [
          document.createTextNode(text('xel.compare.noApiKey') + ' - '),
          link,
        ]));
        return card;
      }

      let select = null;
      const models = Array.isArray(provider.models) ? provider.models : [];
      if (models.length > 0) {
        select = make('select', { className: 'compare-model-select' }, models.map((model) =>
          make('option', { value: model, textContent: model, selected: model === provider.defaultModel })));
        card.appendChild(select);
      }
      const chosenModel = () => (select ? select.value : provider.defaultModel);
      checkbox.addEventListener('change', () => {
        if (checkbox.checked) {
          this.selectedProviders.set(provider.id, { model: chosenModel() });
          card.classList.add('selected');
        } else {
          this.selectedProviders.delete(provider.id);
          card.classList.remove('selected');
        }
      });
      if (select) {
        select.addEventListener('change', () => {
          if (this.selectedProviders.has(provider.id)) {
            this.selectedProviders.set(provider.id, { model: select.value });
          }
        });
      }
      card.addEventListener('click', (event) => {
        // The checkbox, its label, the select and links do their own work.
        if (event.target.closest('input, label, select, option, a')) {
          return;
        }
        checkbox.checked = !checkbox.checked;
        checkbox.dispatchEvent(new Event('change'));
      });
      return card;
    }

    // Start: one comparison at a time, for the opening of the dialog it was pressed in. A Start
    // pressed while the dialog's key listing still waits for the keyring waits for it too, and
    // goes no further when the dialog was closed or opened again meanwhile. Before anything is
    // sent the keys are read once more (a listing that ended after the press counts as that
    // read), so that a keyring locked since the dialog opened asks for its password once, with
    // the loading line saying so, and a prompt dismissed there sends nothing.
    async startComparison() {
      const opening = this.opening;
      if (element('btnStartCompare').disabled || opening === null || opening.starting) {
        return;
      }
      opening.starting = true;
      try {
        let waited = false;
        while (this.listing && this.listing.pending) {
          waited = true;
          await this.listing.done.catch(() => {});
        }
        if (this.opening !== opening) {
          return;
        }
        await this.compareSelected(opening, waited ? this.listing.entries : null);
      } finally {
        opening.starting = false;
      }
    }

    // `listed`: the answer of a key listing made since Start was pressed, or null.
    async compareSelected(opening, listed) {
      const missing = this.missingKeysText();
      if (missing) {
        window.alert(missing);
        return;
      }
      if (this.selectedProviders.size < 2) {
        window.alert(text('xel.compare.noProviders'));
        return;
      }
      const sender = window.aiSendManager;
      const prompt = sender && typeof sender.getRawPrompt === 'function' ? await sender.getRawPrompt() : null;
      if (this.opening !== opening) {
        return;
      }
      if (!prompt) {
        window.alert(text('xel.compare.noPrompt'));
        return;
      }
      const requests = [...this.selectedProviders].map(([provider, choice]) => ({
        provider,
        model: choice.model ? choice.model : null,
      }));
      this.setLoading(true);
      // A run starts without what the last one said, its total time too; while it reads the
      // keys itself, the banner of the cards' listing offers no Try again.
      element('compareTotalTime').textContent = '';
      opening.reading = !listed;
      this.showListingNotice();
      const container = element('compareResultsContainer');
      element('compareResultsSection').style.display = '';
      const loadingLine = make('span', { textContent: text('xel.compare.sending') });
      container.replaceChildren(make('div', { className: 'compare-loading' }, [
        make('span', { className: 'loading-spinner loading-spinner-large' }),
        loadingLine,
      ]));
      try {
        let fresh = null;
        if (!listed) {
          try {
            fresh = await this.listKeysBeforeSending(loadingLine);
          } finally {
            opening.reading = false;
          }
        }
        const keys = this.keysForRequests(listed || fresh, requests);
        if (this.opening !== opening) {
          return; // closed, or opened again, while the keyring was asked: nothing is sent
        }
        if (keys.unread !== null) {
          this.showNotice(keys.unread, { retry: true });
          container.replaceChildren();
          element('compareResultsSection').style.display = 'none';
          return;
        }
        if (fresh && keys.listing === null && this.keyringFailure !== null) {
          // The keyring the cards could not read has been read now: the cards and their notice
          // follow what it holds, the ticks kept.
          this.buildCards(fresh, null, new Map(this.selectedProviders));
        } else {
          this.showListingNotice();
        }
        const response = await call('send_to_multiple_ai', { prompt, requests, listing: keys.listing });
        if (this.opening === opening) {
          this.displayResults(response);
        }
      } catch (error) {
        console.error('send_to_multiple_ai failed:', error);
        if (this.opening === opening) {
          this.showListingNotice();
          container.replaceChildren(make('div', { className: 'compare-results-grid' }, [
            this.buildColumn(text('xel.compare.error'), '', null, errorText(error), null),
          ]));
        }
      } finally {
        if (this.opening === opening) {
          this.setLoading(false);
        }
      }
    }

    // The keys listed once more before sending. Past a short wait the loading line says that
    // the keyring is waited for.
    async listKeysBeforeSending(loadingLine) {
      const waiting = setTimeout(() => {
        loadingLine.textContent = text('zub.apiKey.waiting');
      }, WAITING_SHOWN_AFTER_MS);
      try {
        return await call('list_api_keys');
      } finally {
        clearTimeout(waiting);
        loadingLine.textContent = text('xel.compare.sending');
      }
    }

    // What a listing says of the requested providers' keys: { unread } with why the keyring
    // could not be read, as shown, when a requested provider has no key for it; else
    // { unread: null, listing }, with `listing` the number of a listing that could not read
    // the keyring: the comparison goes out with the keys that listing read (some may have
    // come from the keyring before it failed) and leaves the keyring alone, which would only
    // ask for its password again.
    keysForRequests(entries, requests) {
      const listed = (Array.isArray(entries) ? entries : []).filter((entry) => entry && typeof entry.provider === 'string');
      const unread = listed.find((entry) => typeof entry.store_error === 'string');
      const keyed = new Set(listed.filter((entry) => entry.is_set === true).map((entry) => entry.provider.toLowerCase()));
      if (!unread) {
        return { unread: null, listing: null };
      }
      if (requests.every((request) => keyed.has(String(request.provider).toLowerCase()))) {
        return { unread: null, listing: typeof unread.listing === 'number' ? unread.listing : null };
      }
      return { unread: window.pageHelpers.keyringReadFailedText(unread.store_error_code, unread.store_error) };
    }

    // One result column; `content` null means the failed style with `failure` as its line.
    buildColumn(provider, model, content, failure, row) {
      const body = make('div', { className: 'compare-result-content' });
      if (content !== null) {
        body.textContent = content;
      } else {
        body.classList.add('error-content');
        body.appendChild(make('div', { className: 'error-text', textContent: failure }));
      }
      const column = make('div', { className: 'compare-result-column' }, [
        make('div', { className: 'compare-result-header' }, [
          make('span', { className: 'result-provider', textContent: provider }),
          make('span', { className: 'result-model', textContent: model }),
        ]),
        body,
      ]);
      if (row) {
        const copy = make('button', { className: 'btn-small btn-copy-result', textContent: text('xel.compare.copy') });
        copy.addEventListener('click', () => this.copyResult(row, copy));
        column.appendChild(make('div', { className: 'compare-result-footer' }, [
          make('span', { className: 'compare-result-time', textContent: text('xel.compare.elapsed', { ms: row.elapsedMs }) }),
          copy,
        ]));
      }
      return column;
    }

    displayResults(response) {
      const grid = make('div', { className: 'compare-results-grid' });
      for (const row of response.results || []) {
        const answered = row.success === true && typeof row.content === 'string' && row.content !== '';
        const why = this.failureOf(row);
        const failure = text('xel.compare.error') + ': ' + (why ? why : 'Unknown error');
        grid.appendChild(this.buildColumn(row.provider, row.model, answered ? row.content : null, failure, row));
      }
      element('compareResultsContainer').replaceChildren(grid);
      element('compareTotalTime').textContent = text('xel.compare.totalTime', { ms: response.totalElapsedMs });
    }

    // Why a row failed, as its column shows it: a keyring that could not be read in the page's
    // language, else the back end's text.
    failureOf(row) {
      return window.pageHelpers.keyringAnswerText(row.code, row.store_error, row.error);
    }

    // The answer, else why there is none, as shown.
    async copyResult(row, button) {
      const why = this.failureOf(row);
      const value = row.content ? row.content : why ? why : '';
      try {
        await window.pageHelpers.copyText(value);
      } catch (error) {
        console.error('Copying the answer failed:', error);
        return;
      }
      button.textContent = text('xel.compare.copied');
      setTimeout(() => {
        button.textContent = text('xel.compare.copy');
      }, COPIED_MS);
    }

    setLoading(loading) {
      const start = element('btnStartCompare');
      start.disabled = loading;
      start.textContent = text(loading ? 'xel.compare.sending' : 'xel.compare.compare');
    }
  }

  window.AiCompareManager = AiCompareManager;
  window.aiCompareManager = new AiCompareManager();
})();
