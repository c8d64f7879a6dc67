#include "shell/page_scripts.h"

namespace tovali::shell {

// Captures the message handler before any page script can replace `window.webkit`.
// Arguments travel as JSON text so the dispatcher reads them with its own reader.
const char* const kBridgeScript = R"JS((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.tovali;
  var post = handler.postMessage.bind(handler);

  function invoke(cmd, args) {
    var json;
    try {
      json = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e && e.message !== undefined ? e.message : e));
    }
    // Answers arrive as JSON text, parsed here in the page's own context.
    return post([String(cmd), json === undefined ? '{}' : json]).then(function (text) {
      return JSON.parse(text);
    }, function (e) {
      throw e instanceof Error ? e.message : String(e);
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

}  // namespace tovali::shell
