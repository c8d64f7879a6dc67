// The API-key settings dialog: one row per AI provider with its status and masked key, where
// the user enters, replaces and deletes keys.
//
// The dialog never asks for a stored key: it shows only the masked form that the back end
// lists, and a typed key lives in the password field's value alone (never in an attribute)
// until the rows are rebuilt after saving.
//
// Every key command may wait for the keyring's password prompt (a locked keyring, or none
// yet): meanwhile the status line says so and the rows' controls are disabled; afterwards it
// shows the result. The dialog can be closed while it waits: an answer only reaches the
// opening of the dialog that asked, so a prompt answered later changes nothing on screen.
(function () {
  'use strict';

  const { call, errorText } = window.pageHelpers;

  const WAITING_SHOWN_AFTER_MS = 300;
  // What `keyringCall` answers when the dialog was closed (or opened again) meanwhile.
  const STALE = Symbol('stale answer');

  // One opening of the dialog, with the key commands it is waiting for.
  function newSession() {
    return { pending: 0 };
  }

  function text(key, params) {
    return window.pageHelpers.text(key, key, params);
  }

  // An element with properties set through the element interface (text as textContent).
  function make(tag, properties, children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(properties || {})) {
      if (name === 'dataset') {
        Object.assign(element.dataset, value);
      } else if (name === 'style') {
        Object.assign(element.style, value);
      } else {
        element[name] = value;
      }
    }
    for (const child of children || []) {
      element.appendChild(child);
    }
    return element;
  }

  class ApiKeyManager {
    constructor() {
      this.modal = null;
      this.isInitialized = false;
      this.invoke = null;
      this.session = newSession();
      // The last save or delete that succeeded, as { key, provider }: shown again, in the
      // language of the moment, whenever the rows are reloaded.
      this.lastResult = null;
    }

    async init() {
      if (this.isInitialized) {
        return;
      }
      this.invoke = window.pageHelpers.bridge();
      if (!this.invoke) {
        console.warn('API key settings: command bridge not available');
      }
      this.modal = this.buildModal();
      document.body.appendChild(this.modal);

      const hide = () => this.hideModal();
      this.modal.querySelector('#closeApiKeyModal').addEventListener('click', hide);
      this.modal.querySelector('#closeApiKeyModalBtn').addEventListener('click', hide);
      this.modal.addEventListener('click', (event) => {
        if (event.target === this.modal) {
          hide();
        }
      });
      this.isInitialized = true;
    }

    buildModal() {
      const title = make('h2', { textContent: text('zub.apiKey.title') });
      title.setAttribute('data-i18n', 'zub.apiKey.title');
      const description = make('p', { className: 'modal-description', textContent: text('zub.apiKey.description') });
      description.setAttribute('data-i18n', 'zub.apiKey.description');
      const close = make('button', { id: 'closeApiKeyModalBtn', className: 'btn-secondary', textContent: text('zub.apiKey.close') });
      close.setAttribute('data-i18n', 'zub.apiKey.close');
      const status = make('p', { id: 'apiKeyStatus', className: 'api-key-status-line' });
      status.setAttribute('role', 'status');
      return make('div', { id: 'apiKeyModal', className: 'modal-overlay', style: { display: 'none' } }, [
        make('div', { className: 'modal-content api-key-modal' }, [
          make('div', { className: 'modal-header' }, [
            title,
            make('button', { id: 'closeApiKeyModal', className: 'modal-close', textContent: '\u00d7' }),
          ]),
          make('div', { className: 'modal-body' }, [
            description,
            make('div', { id: 'apiKeyList', className: 'api-key-list' }),
          ]),
          // In the footer, so that it shows however far the rows are scrolled.
          make('div', { className: 'modal-footer' }, [
            status,
            close,
          ]),
        ]),
      ]);
    }

    // Opened from the header before start-up has reached `init`: build the dialog first. The
    // rows of the last opening are not shown again: while the keyring is read, the dialog
    // shows only that it waits.
    async showModal() {
      if (!this.isInitialized) {
        await this.init();
      }
      this.session = newSession();
      this.modal.querySelector('#apiKeyList').replaceChildren();
      this.modal.style.display = 'flex';
      this.lastResult = null;
      this.showStatus('', null);
      this.markBusy(false);
      await this.loadApiKeys();
    }

    // A key typed but not saved is dropped with the dialog, however it is closed; a key
    // command still waiting for the keyring goes on without it.
    hideModal() {
      this.session = newSession();
      if (this.modal) {
        this.modal.style.display = 'none';
        this.showStatus('', null);
        this.markBusy(false);
        for (const row of this.modal.querySelectorAll('.api-key-item')) {
          this.hideEditMode(row);
        }
      }
    }

    // A key command through the bridge, with the dialog in its waiting state while it runs.
    // A keyring that answers at once shows no waiting state, which would only flicker.
    // STALE when the dialog was closed meanwhile: the answer, or failure, is for no one.
    async keyringCall(command, args) {
      const session = this.session;
      const current = () => session === this.session;
      session.pending += 1;
      const waiting = setTimeout(() => {
        if (current()) {
          this.showStatus(text('zub.apiKey.waiting'), 'is-waiting');
          this.markBusy(true);
        }
      }, WAITING_SHOWN_AFTER_MS);
      try {
        const answer = await call(command, args);
        return current() ? answer : STALE;
      } catch (error) {
        if (!current()) {
          console.warn(command + ' failed after its dialog was closed:', error);
          return STALE;
        }
        throw error;
      } finally {
        clearTimeout(waiting);
        session.pending -= 1;
        if (current()) {
          this.markBusy(session.pending > 0 && this.modal.classList.contains('keyring-busy'));
        }
      }
    }

    // While the dialog waits for the keyring, no other key command can be started from the
    // rows (saveApiKey and deleteApiKey also refuse while a call is pending).
    markBusy(busy) {
      this.modal.classList.toggle('keyring-busy', busy);
      for (const control of this.modal.querySelectorAll('#apiKeyList button, #apiKeyList input')) {
        control.disabled = busy;
      }
    }

    // `kind`: 'is-waiting', 'is-success', 'is-error', or none to clear the line.
    showStatus(message, kind) {
      const line = this.modal.querySelector('#apiKeyStatus');
      line.className = 'api-key-status-line' + (kind ? ' ' + kind : '');
      const parts = kind === 'is-waiting' ? [make('span', { className: 'loading-spinner' })] : [];
      if (kind) {
        parts.push(make('span', { className: 'api-key-status-text', textContent: message }));
      }
      line.replaceChildren(...parts);
    }

    async loadApiKeys() {
      const list = this.modal.querySelector('#apiKeyList');
      try {
        const entries = await this.keyringCall('list_api_keys');
        if (entries === STALE) {
          return;
        }
        const rows = entries.map((entry) => this.createApiKeyItem(entry));
        list.replaceChildren(...rows);
        this.bindApiKeyItemEvents(rows);
        this.markBusy(this.modal.classList.contains('keyring-busy'));
        const unread = entries.find((entry) => entry && typeof entry.store_error === 'string');
        if (unread) {
          this.showStatus(window.pageHelpers.keyringReadFailedText(unread.store_error_code, unread.store_error), 'is-error');
        } else if (this.lastResult) {
          this.showStatus(text(this.lastResult.key, { provider: this.lastResult.provider }), 'is-success');
        } else {
          this.showStatus('', null);
        }
      } catch (error) {
        console.error('Loading API keys failed:', error);
        this.showStatus('', null);
        list.replaceChildren(make('p', {
          className: 'error-message',
          textContent: text('zub.apiKey.loadError') + errorText(error),
        }));
      }
    }

    getProviderDisplayName(provider) {
      if (typeof provider === 'string') {
        return provider;
      }
      if (provider && typeof provider === 'object' && typeof provider.Custom === 'string') {
        return provider.Custom;
      }
      return String(provider);
    }

    getProviderKey(provider) {
      return this.getProviderDisplayName(provider).toLowerCase();
    }

    createApiKeyItem(entry) {
      const name = this.getProviderDisplayName(entry.provider);
      const info = make('div', { className: 'api-key-info' }, [
        make('span', { className: 'api-key-provider', textContent: name }),
        make('span', {
          className: 'api-key-status ' + (entry.is_set ? 'status-set' : 'status-not-set'),
          textContent: text(entry.is_set ? 'zub.apiKey.status.set' : 'zub.apiKey.status.notSet'),
        }),
      ]);
      if (entry.is_set) {
        info.appendChild(make('span', {
          className: 'api-key-masked',
          textContent: entry.masked_key ? entry.masked_key : '\u2022'.repeat(8),
        }));
      }
      const button = (className, key, shown) => make('button', {
        className,
        textContent: text(key),
        title: text(key),
        style: shown ? {} : { display: 'none' },
      });
      const input = make('input', {
        type: 'password',
        className: 'api-key-input',
        placeholder: text('zub.apiKey.placeholder'),
        autocomplete: 'off',
        spellcheck: false,
        style: { display: 'none' },
      });
      const actions = make('div', { className: 'api-key-actions' }, [
        input,
        button('btn-edit-key', 'zub.apiKey.edit', true),
        button('btn-save-key', 'zub.apiKey.save', false),
        button('btn-cancel-key', 'zub.apiKey.cancel', false),
      ]);
      if (entry.is_set) {
        actions.appendChild(button('btn-delete-key', 'zub.apiKey.delete', true));
      }
      return make('div', { className: 'api-key-item', dataset: { provider: this.getProviderKey(entry.provider) } }, [
        info,
        actions,
      ]);
    }

    bindApiKeyItemEvents(rows) {
      const logged = (label, promise) => promise.catch((e) => console.error(label + ' failed:', e));
      for (const row of rows) {
        const on = (selector, handler) => {
          const control = row.querySelector(selector);
          if (control) {
            control.addEventListener('click', handler);
          }
        };
        on('.btn-edit-key', () => this.showEditMode(row));
        on('.btn-save-key', () => logged('Saving the API key', this.saveApiKey(row)));
        on('.btn-cancel-key', () => this.hideEditMode(row));
        on('.btn-delete-key', () => logged('Deleting the API key', this.deleteApiKey(row)));
        row.querySelector('.api-key-input').addEventListener('keydown', (event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            logged('Saving the API key', this.saveApiKey(row));
          } else if (event.key === 'Escape') {
            this.hideEditMode(row);
          }
        });
      }
    }

    showEditMode(row) {
      const input = row.querySelector('.api-key-input');
      input.style.display = 'block';
      input.value = '';
      row.querySelector('.btn-edit-key').style.display = 'none';
      row.querySelector('.btn-save-key').style.display = 'inline-block';
      row.querySelector('.btn-cancel-key').style.display = 'inline-block';
      const remove = row.querySelector('.btn-delete-key');
      if (remove) {
        remove.style.display = 'none';
      }
      input.focus();
    }

    hideEditMode(row) {
      const input = row.querySelector('.api-key-input');
      input.style.display = 'none';
      input.value = '';
      row.querySelector('.btn-edit-key').style.display = 'inline-block';
      row.querySelector('.btn-save-key').style.display = 'none';
      row.querySelector('.btn-cancel-key').style.display = 'none';
      const remove = row.querySelector('.btn-delete-key');
      if (remove) {
        remove.style.display = 'inline-block';
      }
    }

    // A failed save or delete: the status line keeps the text after the message dialog.
    reportFailure(prefixKey, message) {
      this.lastResult = null;
      this.showStatus(text(prefixKey) + message, 'is-error');
      window.alert(text(prefixKey) + message);
    }

    // The words of a failed save or delete: a failure of the keyring in the page's language
    // (the service's own sentence when the page has no words for it), else the message as it
    // came.
    failureMessage(result) {
      if (!result || !result.message) {
        return 'Unknown error';
      }
      const detail = typeof result.store_error === 'string' ? result.store_error : result.message;
      return window.pageHelpers.keyringFailureText(result.code, detail);
    }

    async saveApiKey(row) {
      if (this.session.pending > 0) {
        return;
      }
      const provider = row.dataset.provider;
      const name = row.querySelector('.api-key-provider').textContent;
      const input = row.querySelector('.api-key-input');
      const apiKey = input.value.trim();
      if (!apiKey) {
        window.alert(text('zub.apiKey.enterKey'));
        return;
      }
      let result;
      try {
        result = await this.keyringCall('save_api_key', { provider, apiKey });
        if (result === STALE) {
          return;
        }
      } catch (error) {
        console.error('save_api_key failed:', error);
        this.reportFailure('zub.apiKey.saveFailed', errorText(error));
        input.focus();
        return;
      }
      if (result === true || (result && result.success === true)) {
        this.lastResult = { key: 'zub.apiKey.saved', provider: name };
        await this.loadApiKeys();
        return;
      }
      this.reportFailure('zub.apiKey.saveFailed', this.failureMessage(result));
      input.focus();
    }

    async deleteApiKey(row) {
      if (this.session.pending > 0) {
        return;
      }
      const provider = row.dataset.provider;
      const name = row.querySelector('.api-key-provider').textContent;
      const question = text('zub.apiKey.confirmDelete', { provider: name });
      if (!(await window.confirm(question))) {
        return;
      }
      let result;
      try {
        result = await this.keyringCall('delete_api_key', { provider });
        if (result === STALE) {
          return;
        }
      } catch (error) {
        console.error('delete_api_key failed:', error);
        this.reportFailure('zub.apiKey.deleteFailed', errorText(error));
        return;
      }
      if (result && result.success === true) {
        this.lastResult = { key: 'zub.apiKey.deleted', provider: name };
        await this.loadApiKeys();
        return;
      }
      this.reportFailure('zub.apiKey.deleteFailed', this.failureMessage(result));
    }
  }

  window.ApiKeyManager = ApiKeyManager;
  window.apiKeyManager = new ApiKeyManager();
})();
