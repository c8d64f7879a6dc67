// Select All in text that cannot be edited selects the text of the pane the selection is in,
// never the page's controls around it. The engine's own Select All (Ctrl+A, the window's Edit
// menu, the menu on selected text) would select the whole document; before it does, it
// announces a selection starting at the body, which the page cancels. Text fields and the
// block editor keep their own: the engine starts a field's selection at the field, and the
// block editor's keys do not reach the engine.
(function () {
  'use strict';

  // The panes of read-only text: the generated prompt, the AI's answer, the comparison's
  // prompt and answers, and the dialogs' texts (the export preview, a shared code's blocks).
  const TEXT_PANES = [
    '#promptPreview',
    '#aiResponseContent',
    '#comparePromptText',
    '.compare-result-content',
    '#exportPreviewContent',
    '.qr-import-dsl',
  ].join(', ');

  function paneOf(node) {
    const element = node instanceof Element ? node : node && node.parentElement;
    return element ? element.closest(TEXT_PANES) : null;
  }

  // A selection the pointer starts begins at the node under it, never at the bare body (the
  // page covers it): only Select All starts one there. Outside a pane it selects nothing.
  function onSelectStart(event) {
    if (event.target !== document.body) {
      return;
    }
    event.preventDefault();
    const selection = window.getSelection();
    const pane = selection.rangeCount > 0 ? paneOf(selection.anchorNode) : null;
    if (pane) {
      selection.selectAllChildren(pane);
    }
  }

  document.addEventListener('selectstart', onSelectStart);
})();
