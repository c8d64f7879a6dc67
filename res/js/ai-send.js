// The send panel at the foot of the preview: a provider, Send, and the answer as plain text.
//
// What is sent is always the raw prompt, made again from the blocks at the moment of
// sending; the preview only tells whether there is a prompt. One send at a time: Send stays
// disabled until the running one has answered, whatever the preview does meanwhile.
(function () {
  'use strict';

  const { call, errorText } = window.pageHelpers;

  const COPY_ICON = '\u{1F4CB}';
  const COPIED_ICON = '\u2713';
  const COPIED_MS = 1500;

  function text(key) {
    return window.pageHelpers.text(key, key);
  }

  function element(id) {
    return document.getElementById(id);
  }

  class AiSendManager {
    constructor() {
      this.isInitialized = false;
      this.invoke = null;
      this.providers = [];
      this.selectedProvider = null;
      this.isSending = false;
    }

    async init() {
      if (this.isInitialized) {
        return;
      }
      this.invoke = window.pageHelpers.bridge();
      if (!this.invoke) {
        console.warn('AI send panel: command bridge not available');
        return;
      }
      await this.loadProviders();
      this.bindEvents();
      this.isInitialized = true;
    }

    async loadProviders() {
      try {
        this.providers = await call('get_ai_providers');
        this.populateProviderSelect();
      } catch (error) {
        console.error('get_ai_providers failed:', error);
      }
    }

    populateProviderSelect() {
      const select = element('aiProviderSelect');
      if (!select) {
        return;
      }
      const placeholder = document.createElement('option');
      placeholder.value = '';
      placeholder.setAttribute('data-i18n', 'zub.sendAi.selectProvider');
      placeholder.textContent = text('zub.sendAi.selectProvider');
      const options = this.providers.map((provider) => {
        const option = document.createElement('option');
        option.value = provider.id;
        option.textContent = provider.name;
        return option;
      });
      select.replaceChildren(placeholder, ...options);
    }

    bindEvents() {
      const select = element('aiProviderSelect');
      if (select) {
        select.addEventListener('change', () => {
          this.selectedProvider = select.value || null;
          this.updateSendButton();
        });
      }
      const send = element('btnSendToAi');
      if (send) {
        send.addEventListener('click', () => {
          this.sendToAi().catch((e) => console.error('Sending to AI failed:', e));
        });
      }
      const copy = element('btnCopyResponse');
      if (copy) {
        copy.addEventListener('click', () => this.copyResponse());
      }
    }

    updateSendButton() {
      const send = element('btnSendToAi');
      if (send) {
        send.disabled = this.isSending || !this.selectedProvider || !window.pageHelpers.previewPrompt();
      }
    }

    getCurrentPrompt() {
      return window.pageHelpers.previewPrompt();
    }

    // The raw prompt of the blocks, trimmed; null when there is none.
    async getRawPrompt() {
      if (typeof window.getWorkspaceCode !== 'function') {
        console.error('getWorkspaceCode is not available');
        return null;
      }
      const code = window.getWorkspaceCode();
      if (!code || !code.trim()) {
        return null;
      }
      try {
        const raw = await call('generate_raw_prompt_from_text', { input: code });
        return String(raw).trim();
      } catch (error) {
        console.error('generate_raw_prompt_from_text failed:', error);
        return null;
      }
    }

    async sendToAi() {
      if (this.isSending) {
        return;
      }
      if (!this.selectedProvider) {
        window.alert(text('zub.sendAi.selectProviderError'));
        return;
      }
      if (!this.getCurrentPrompt()) {
        window.alert(text('zub.sendAi.createPromptFirst'));
        return;
      }
      this.setLoading(true);
      this.hideResponse();
      try {
        const prompt = await this.getRawPrompt();
        if (!prompt) {
          this.showError(null, 'zub.sendAi.noRawPrompt');
          return;
        }
        const response = await call('send_to_ai', { provider: this.selectedProvider, prompt, model: null });
        if (response && response.success) {
          this.showResponse(response);
        } else {
          this.showError(this.failureText(response), 'zub.sendAi.unknownError');
        }
      } catch (error) {
        this.showError(errorText(error));
      } finally {
        this.setLoading(false);
      }
    }

    // Why a send failed: the provider's message as it came, the keyring's failure in the page's
    // language, or null when the answer gives none.
    failureText(response) {
      if (!response || !response.error) {
        return null;
      }
      return window.pageHelpers.keyringAnswerText(response.code, response.store_error, response.error);
    }

    setLoading(loading) {
      this.isSending = loading;
      const indicator = element('aiLoadingIndicator');
      if (indicator) {
        indicator.style.display = loading ? 'flex' : 'none';
      }
      const send = element('btnSendToAi');
      if (send) {
        // Only the label changes: the icon stays, and the label keeps its language binding.
        const label = send.querySelector('[data-i18n]');
        if (label) {
          label.textContent = text(loading ? 'zub.sendAi.sending' : 'zub.sendAi.send');
        }
      }
      if (loading) {
        if (send) {
          send.disabled = true;
        }
      } else {
        this.updateSendButton();
      }
    }

    showResponse(response) {
      const heading = element('aiResponseProvider');
      heading.removeAttribute('data-i18n');
      heading.textContent = `${response.provider} (${response.model})`;
      const content = element('aiResponseContent');
      content.classList.remove('has-error');
      content.textContent = response.content || '';
      element('aiResponseArea').style.display = 'block';
    }

    hideResponse() {
      element('aiResponseArea').style.display = 'none';
    }

    // The provider's own message as it came, else the text of `key`; the page's own texts
    // follow a change of language.
    showError(message, key) {
      const heading = element('aiResponseProvider');
      heading.setAttribute('data-i18n', 'zub.sendAi.error');
      heading.textContent = text('zub.sendAi.error');
      const line = document.createElement('div');
      line.className = 'error-text';
      if (message === null && key) {
        line.setAttribute('data-i18n', key);
        line.textContent = text(key);
      } else {
        line.textContent = message;
      }
      const content = element('aiResponseContent');
      content.classList.add('has-error');
      content.replaceChildren(line);
      element('aiResponseArea').style.display = 'block';
    }

    async copyResponse() {
      const content = element('aiResponseContent');
      const button = element('btnCopyResponse');
      try {
        await window.pageHelpers.copyText(content ? content.textContent : '');
      } catch (error) {
        console.error('Copying the answer failed:', error);
        return;
      }
      if (button) {
        button.textContent = COPIED_ICON;
        setTimeout(() => {
          button.textContent = COPY_ICON;
        }, COPIED_MS);
      }
    }
  }

  window.AiSendManager = AiSendManager;
  window.aiSendManager = new AiSendManager();
})();
