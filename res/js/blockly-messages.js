// Blockly's own texts (context menus, trash can, zoom controls) in the interface language.
//
// Each of Blockly's message files, loaded as a plain script, writes its table straight into
// Blockly.Msg, so the last one loaded would win. The page loads this script just before the
// message files: while they load, each one finds an AMD-style `define` here and hands over
// its table instead, kept per language. `apply` then copies the table of a language into
// Blockly.Msg.
(function () {
  'use strict';

  const MESSAGE_FILE = /\/msg\/([a-z-]+)\.js(?:[?#].*)?$/i;

  const blocklyMessages = {
    tables: {},

    // Called by each message file while it runs (so `document.currentScript` is that file).
    capture(deps, factory) {
      const script = document.currentScript;
      const match = script && script.src ? MESSAGE_FILE.exec(script.src) : null;
      if (!match || typeof factory !== 'function') {
        console.warn('Ignoring a module that is not a Blockly message file');
        return;
      }
      try {
        blocklyMessages.tables[match[1].toLowerCase()] = Object.assign({}, factory());
      } catch (e) {
        console.error('Failed to read Blockly messages ' + match[1] + ':', e);
      }
    },

    // Removes the temporary `define`, so that no later script of the page takes the page for
    // an AMD loader; the block editor's script calls it as it loads.
    endCapture() {
      if (window.define === blocklyDefine) {
        delete window.define;
      }
    },

    // Texts of `locale`, or the Japanese ones for a language without a table (as `t` does).
    apply(locale) {
      blocklyMessages.endCapture();
      const table = blocklyMessages.tables[locale] || blocklyMessages.tables.ja;
      if (!table || typeof Blockly === 'undefined') {
        return false;
      }
      Object.assign(Blockly.Msg, table);
      return true;
    },
  };

  function blocklyDefine(deps, factory) {
    blocklyMessages.capture(deps, factory);
  }
  blocklyDefine.amd = true;

  if (typeof window.define === 'undefined') {
    window.define = blocklyDefine;
  }
  window.blocklyMessages = blocklyMessages;
})();
