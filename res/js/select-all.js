// Select All in text that cannot be edited selects the text of one pane, where the focus is
// (an open dialog's own, else the one the selection is in), never the page's controls around
// it. The engine's own Select All (Ctrl+A, the window's Edit menu, the menu on selected text)
// would select the whole document; before it does, it announces a selection starting at the
// body, which the page cancels. Text fields and the block editor keep their own: the engine
// starts a field's selection at the field, and the block editor's keys do not reach the
// engine.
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

  function isShown(element) {
    return element.getClientRects().length > 0;
  }

  // The pane that Select All acts in, by where the focus is. In an open dialog (which holds
  // the keyboard) only the dialog's own text counts: the pane the selection is in, else its
  // first shown one; a selection behind the dialog is not the user's aim any more. On the
  // page itself, the pane the selection is in.
  function paneToSelect(selection) {
    const dialog = window.dialogFocus ? window.dialogFocus.topDialog() : null;
    const selected = selection.rangeCount > 0 ? paneOf(selection.anchorNode) : null;
    if (!dialog) {
      return selected;
    }
    if (selected && dialog.contains(selected)) {
      return selected;
    }
    return [...dialog.querySelectorAll(TEXT_PANES)].find(isShown) || null;
  }

  // A selection the pointer starts begins at the node under it, never at the bare body (the
  // page covers it): only Select All starts one there. Outside a pane it selects nothing,
  // and in a dialog without text it leaves nothing selected behind the dialog either.
  function onSelectStart(event) {
    if (event.target !== document.body) {
      return;
    }
    event.preventDefault();
    const selection = window.getSelection();
    const pane = paneToSelect(selection);
    if (pane) {
      selection.selectAllChildren(pane);
    } else if (window.dialogFocus && window.dialogFocus.isOpen()) {
      selection.removeAllRanges();
    }
  }

  document.addEventListener('selectstart', onSelectStart);
})();
