// What every page script shares: calling a command through the bridge, a text in the
// current language with a fallback, the text of a failure, whether a key press belongs to
// a text field, the current language, a new element with its text and a checked write to
// the page's storage. Loaded right after
// the texts, before every feature script.
(function () {
  'use strict';

  if (window.pageHelpers) {
    return;
  }

  // The bridge's own function; the page's `invoke` (set at boot, and replaced by tests to
  // inject failures) wins when present.
  function bridgeInvoke() {
    if (typeof window.invoke === 'function') {
      return window.invoke;
    }
    const internals = window.__TOVALI_INTERNALS__;
    return internals && typeof internals.invoke === 'function' ? internals.invoke : null;
  }

  // The bridge's invoke function, or null when the page runs without one.
  function bridge() {
    return bridgeInvoke();
  }

  // A command with its argument object -> Promise of its answer; rejects with the failure.
  function call(command, args) {
    const invoke = bridgeInvoke();
    if (!invoke) {
      return Promise.reject(new Error('Command bridge not available'));
    }
    return invoke(command, args === undefined ? {} : args);
  }

  // The text of `key` in the current language; `fallback` (or the key) before the texts
  // are loaded.
  function text(key, fallback, params) {
    if (typeof window.t === 'function') {
      return window.t(key, params || {});
    }
    return fallback === undefined ? key : fallback;
  }

  // Failures that the back end words in a fixed text, by the key of their text in the page's
  // language.
  const BACK_END_FAILURES = {
    'Too many file operations are waiting for folders that do not answer': 'files.busy',
  };

  // Failures arrive as strings from the bridge and as Errors from the page itself.
  function errorText(error) {
    let raw;
    if (typeof error === 'string') {
      raw = error;
    } else if (error && error.message !== undefined) {
      raw = String(error.message);
    } else {
      raw = String(error);
    }
    return Object.hasOwn(BACK_END_FAILURES, raw) ? text(BACK_END_FAILURES[raw], raw) : raw;
  }

  // Keys typed into a field belong to the field.
  function isTextField(target) {
    if (!target || !target.tagName) return false;
    if (target.isContentEditable) return true;
    const tag = target.tagName.toLowerCase();
    if (tag === 'textarea' || tag === 'select') return true;
    if (tag !== 'input') return false;
    return !['button', 'checkbox', 'radio', 'color', 'range', 'submit', 'reset', 'file', 'image']
      .includes((target.type || '').toLowerCase());
  }

  // The prompt the preview shows: its trimmed text, or '' while it shows its placeholder.
  function previewPrompt() {
    const preview = document.getElementById('promptPreview');
    if (!preview || preview.querySelector('.placeholder')) {
      return '';
    }
    return preview.textContent.trim();
  }

  // Puts text on the clipboard of the web view, which may refuse.
  function copyText(value) {
    if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
      return navigator.clipboard.writeText(value);
    }
    return Promise.reject(new Error('Clipboard not available'));
  }

  // The interface language ('ja' before the texts are loaded).
  function locale() {
    return typeof window.getLocale === 'function' ? window.getLocale() : 'ja';
  }

  // A new element with optional classes and text (never markup).
  function make(tag, className, content) {
    const node = document.createElement(tag);
    if (className) {
      node.className = className;
    }
    if (content !== undefined && content !== null) {
      node.textContent = String(content);
    }
    return node;
  }

  // The keyring's failures that the back end names by a code, in the page's language.
  const KEYRING_FAILURES = {
    keyring_locked: 'keyring.failure.locked',
    keyring_not_created: 'keyring.failure.notCreated',
    prompt_timed_out: 'keyring.failure.promptTimedOut',
    keyring_stopped: 'keyring.failure.stopped',
    no_answer: 'keyring.failure.noAnswer',
    no_service: 'keyring.failure.noService',
  };

  // Why the keyring failed, as the user reads it after a colon ("Could not read the keyring: …"):
  // the sentence of `code`, or the back end's own `detail` when the code names no failure the
  // page words itself (the service's text). French writes no capital after that colon.
  function keyringFailureText(code, detail) {
    if (typeof code !== 'string' || !Object.hasOwn(KEYRING_FAILURES, code)) {
      return detail;
    }
    const sentence = text(KEYRING_FAILURES[code], detail);
    return locale() === 'fr' ? sentence.charAt(0).toLocaleLowerCase('fr') + sentence.slice(1) : sentence;
  }

  // "Could not read the keyring: " and why, as one line.
  function keyringReadFailedText(code, detail) {
    return text('zub.apiKey.readFailed') + keyringFailureText(code, detail);
  }

  // The line of an answer that failed: when the keyring could not be read (`code`), "Could not
  // read the keyring: " and why in the page's words, the service's own sentence (`storeError`)
  // standing for a failure the page has no words of its own for; else `error` as it came.
  function keyringAnswerText(code, storeError, error) {
    if (typeof code !== 'string') {
      return error;
    }
    if (Object.hasOwn(KEYRING_FAILURES, code) || typeof storeError === 'string') {
      return keyringReadFailedText(code, storeError);
    }
    return error;
  }

  // Writes `value` (a string) under `key` in the page's storage: true when stored. When the
  // storage refuses it (full), what was stored stays as it was and the user is told with the
  // text of `failureKey`.
  function store(key, value, failureKey, fallback) {
    try {
      localStorage.setItem(key, value);
      return true;
    } catch (e) {
      console.error('Storage refused ' + key + ':', e);
      window.alert(text(failureKey, fallback) + ': ' + errorText(e));
      return false;
    }
  }

  window.pageHelpers = Object.freeze({
    call, bridge, text, errorText, isTextField, previewPrompt, copyText, locale, make, store,
    keyringFailureText, keyringReadFailedText, keyringAnswerText,
  });
})();
