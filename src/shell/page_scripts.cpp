/*
 * Holds the scripts that carry calls, answers and two notices between the page and the window.
 * `invoke` stores a promise under a number and dispatches an event; the bridge world cancels it,
 * adds its load mark to the number and posts the call. The answer returns through `tovaliAnswer`,
 * which checks and strips the mark and dispatches the event that settles the promise. The bridge
 * world must be listening before the first call, or `invoke` rejects at once. Call 7 of `ping`
 * without arguments crosses as "7 4 ping{}": the length 4 marks where the command ends, whatever
 * characters it contains.
 */
#include "shell/page_scripts.h"

namespace tovali::shell {

// Everything it uses is taken before any page script runs. Arguments travel as JSON text
// so the dispatcher reads them with its own reader. A call crosses as the event detail
// "<id> <command length> <command><arguments JSON>"; its answer comes back as
// "<id> ok <JSON text>" or "<id> error <failure text>".
const char* const kBridgeScript = R"JS((function () {
  'use strict';
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var pending = new Map();
  var nextId = 1;

  listen.call(doc, 'tovali-bridge-answer', function (event) {
    var detail = String(event.detail);
    var first = detail.indexOf(' ');
    var second = detail.indexOf(' ', first + 1);
    var id = Number(detail.slice(0, first));
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    var body = detail.slice(second + 1);
    if (detail.slice(first + 1, second) !== 'ok') {
      call.reject(body);
      return;
    }
    // Answers arrive as JSON text, parsed here in the page's own context.
    var value;
    try {
      value = parse(body);
    } catch (e) {
      call.reject(String(e && e.message !== undefined ? e.message : e));
      return;
    }
    call.resolve(value);
  });

  function invoke(cmd, args) {
    var json;
    try {
      json = stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e && e.message !== undefined ? e.message : e));
    }
    if (json === undefined) json = '{}';
    var command = String(cmd);
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      var event = new Custom('tovali-bridge-call',
        { detail: id + ' ' + command.length + ' ' + command + json, cancelable: true });
      // The bridge world takes a call by cancelling its event; nothing takes it in a page
      // the shell does not serve.
      if (dispatch.call(doc, event)) {
        pending.delete(id);
        reject('Command bridge not available');
      }
    });
  }

  Object.defineProperty(window, '__TOVALI_INTERNALS__', {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false, configurable: false, writable: false
  });

  function text(message) { return message === undefined ? '' : String(message); }

  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: text(message) }).catch(function (e) {
      console.error('alert failed:', e);
    });
  };
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: text(message) });
  };
})();
)JS";

// `location` of this world is the frame's own and cannot be redefined by page scripts.
const char* const kBridgeWorldScript = R"JS((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.tovali;
  var post = handler.postMessage.bind(handler);
  // Marks this load's calls: an answer to a call of an earlier load of the page finds no
  // call of its own here and is dropped.
  var load = Math.random().toString(36).slice(2) + Date.now().toString(36);


  document.addEventListener('tovali-bridge-call', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    event.preventDefault();
    var first = detail.indexOf(' ');
    var second = detail.indexOf(' ', first + 1);
    var id = detail.slice(0, first);
    var length = Number(detail.slice(first + 1, second));
    var command = detail.substr(second + 1, length);
    var args = detail.slice(second + 1 + length);
    post([load + ' ' + id, command, args, location.href]);
  });

  // The window hands each answer here, in this world, which page scripts cannot reach.
  Object.defineProperty(window, 'tovaliAnswer', {
    value: function (callId, kind, text) {
      var space = callId.indexOf(' ');
      if (callId.slice(0, space) !== load) return;
      document.dispatchEvent(new CustomEvent('tovali-bridge-answer',
        { detail: callId.slice(space + 1) + (kind === 'ok' ? ' ok ' : ' error ') + text }));
    }
  });
})();
)JS";

// `dark` starts as null, which equals neither true nor false, so the first `tell` posts whatever
// the theme is; later ones post only when the answer differs from the last. Any value but "dark",
// or no attribute at all, counts as false: a page going from "light" to "dark" to "sepia" posts
// false, true, false, while "light" to "sepia" posts nothing after the first. The root element
// must exist when this runs, since both the observer and the first reading use it.
const char* const kAppearanceScript = R"JS((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.tovaliAppearance;
  var root = document.documentElement;
  var dark = null;
  function tell() {
    var now = root.getAttribute('data-theme') === 'dark';
    if (now === dark) return;
    dark = now;
    handler.postMessage(now);
  }
  new MutationObserver(tell).observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  tell();
})();
)JS";

// Only a string detail is passed on, so the handler never gets an object or null from this script.
// The text goes over whole, its line break included, and splitting it is left to the receiver.
// Unlike the appearance script it keeps no last value: the same words sent twice are posted twice.
// The handler is looked up once, at the start, so it has to be registered before this runs, and an
// event dispatched before the listener exists is lost.
const char* const kMenuWordsScript = R"JS((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.tovaliMenuWords;
  document.addEventListener('tovali-menu-words', function (event) {
    if (typeof event.detail === 'string') handler.postMessage(event.detail);
  });
})();
)JS";

}  // namespace tovali::shell
