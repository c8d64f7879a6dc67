// The page's dialogs hold the keyboard while they are open. Every overlay of the page (its
// `.modal-overlay` and `.confirm-dialog-overlay` elements, whichever feature shows them and
// however) is watched; the ones showing form a stack in the order they opened, the last one
// on top. While the stack is not empty:
// - the focus moves into a dialog when it opens, and back to the control that opened it when
//   it closes;
// - Tab and Shift+Tab go round the topmost dialog's own controls;
// - every other key reaches the control inside the topmost dialog that has the focus and the
//   dialog's own handlers, and stops there: nothing behind it (the page's shortcuts, the
//   block editor) sees it. A key aimed anywhere else is dropped;
// - Escape closes the topmost dialog alone, through the closer the page registered for it;
// - a press on a dialog's text puts the focus on the dialog, so that its keys reach it.
// While a native dialog of the window is open over the page (the window says so with the
// event `tovali-native-dialog`), every key of the page is dropped.
//
// Loaded right after the page helpers, before every feature script; the page's boot hands
// over the closers.
(function () {
  'use strict';

  if (window.dialogFocus) {
    return;
  }

  const OVERLAYS = '.modal-overlay, .confirm-dialog-overlay';
  const FOCUSABLE = 'a[href], area[href], button, input, select, textarea, iframe, summary, '
    + '[tabindex], [contenteditable]:not([contenteditable="false"])';
  const TEXT_ENTRY_TYPES = ['', 'text', 'search', 'email', 'url', 'tel', 'password', 'number'];
  const MODIFIER_KEYS = ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'];
  // Enough to find the opener of a dialog opened by another one that just closed.
  const RECENT_LIMIT = 8;

  // { overlay, opener, lastFocused }, topmost last.
  const stack = [];
  // Controls the user focused or clicked, newest last: a dialog's opener is among them.
  // Held weakly, so that a control gone from the page (an old editor's) is let go.
  const recent = [];
  const watched = new WeakSet();
  let closers = {};
  let composing = false;
  let nativeDialogOpen = false;
  // Whether the user's last input was a key: a focus the keyboard moved is drawn with its
  // ring, as the engine draws it when Tab moves the focus itself.
  let byKeyboard = false;

  // ---- What is shown and what takes the focus ----------------------------------------

  function isShown(overlay) {
    return overlay.isConnected && getComputedStyle(overlay).display !== 'none';
  }

  function isRendered(element) {
    return element.getClientRects().length > 0 && getComputedStyle(element).visibility === 'visible';
  }

  function isTabbable(element) {
    return element.tabIndex >= 0 && !element.disabled && element.type !== 'hidden'
      && !element.closest('[inert]') && isRendered(element);
  }

  // The controls of `root` in Tab order (the page sets no positive tabindex). A group of
  // radio buttons is one stop: its checked button, else its first.
  function tabbables(root) {
    const controls = [...root.querySelectorAll(FOCUSABLE)].filter(isTabbable);
    const radioGroups = new Map();
    for (const control of controls) {
      if (control.type === 'radio' && control.name) {
        const group = radioGroups.get(control.name) || [];
        group.push(control);
        radioGroups.set(control.name, group);
      }
    }
    return controls.filter((control) => {
      const group = control.type === 'radio' && control.name ? radioGroups.get(control.name) : null;
      if (!group) {
        return true;
      }
      const checked = group.find((radio) => radio.checked);
      return checked ? control === checked : control === group[0];
    });
  }

  function isTextEntry(element) {
    if (element.isContentEditable || element.tagName === 'TEXTAREA') {
      return true;
    }
    return element.tagName === 'INPUT'
      && TEXT_ENTRY_TYPES.includes((element.getAttribute('type') || '').toLowerCase());
  }

  // The box of the dialog, made focusable: for a dialog without a control of its own to
  // take the focus, and for a press on its text.
  function dialogBox(overlay) {
    const box = overlay.querySelector('.modal-content, .confirm-dialog') || overlay;
    if (!box.hasAttribute('tabindex')) {
      box.tabIndex = -1;
    }
    return box;
  }

  // Where the focus goes when a dialog opens: its first text field (what the dialog asks
  // for), else its first control below the title bar (whose only control is the close
  // button), else any control, else the dialog itself.
  function firstControl(overlay) {
    const controls = tabbables(overlay);
    return controls.find(isTextEntry)
      || controls.find((control) => !control.closest('.modal-header'))
      || controls[0]
      || dialogBox(overlay);
  }

  function focusOn(element, options = {}) {
    element.focus(byKeyboard ? Object.assign({ focusVisible: true }, options) : options);
  }

  function focusInto(entry) {
    focusOn(firstControl(entry.overlay));
  }

  // A control the focus can go back to: still in the page, drawn, enabled, and inside the
  // dialog that is now on top, if any.
  function canTakeFocus(element, top) {
    if (!element || !element.isConnected || element === document.body || element.disabled) {
      return false;
    }
    if (top ? !top.overlay.contains(element) : element.closest(OVERLAYS)) {
      return false;
    }
    return isRendered(element);
  }

  function remember(element) {
    if (!element || element === document.body || element === document.documentElement) {
      return;
    }
    const at = recent.findIndex((ref) => ref.deref() === element);
    if (at >= 0) {
      recent.splice(at, 1);
    }
    recent.push(new WeakRef(element));
    if (recent.length > RECENT_LIMIT) {
      recent.shift();
    }
  }

  function openerOf(overlay) {
    for (let i = recent.length - 1; i >= 0; i -= 1) {
      const element = recent[i].deref();
      if (element && element.isConnected && !overlay.contains(element)) {
        return element;
      }
    }
    return null;
  }

  // ---- The stack ---------------------------------------------------------------------

  function topmost() {
    return stack.length > 0 ? stack[stack.length - 1] : null;
  }

  function opened(overlay) {
    const entry = { overlay, opener: openerOf(overlay), lastFocused: null };
    stack.push(entry);
    const active = document.activeElement;
    // The feature may have put the focus where it wants it already.
    if (active && overlay.contains(active) && active !== overlay) {
      entry.lastFocused = active;
    } else {
      focusInto(entry);
    }
  }

  function closed(index) {
    const [entry] = stack.splice(index, 1);
    const active = document.activeElement;
    // The focus is elsewhere already: a dialog under the top one closed, or the feature
    // moved it on purpose.
    if (active && active !== document.body && !entry.overlay.contains(active)) {
      return;
    }
    const top = topmost();
    if (canTakeFocus(entry.opener, top)) {
      focusOn(entry.opener, { preventScroll: true });
    } else if (top) {
      focusInto(top);
    } else if (active && entry.overlay.contains(active)) {
      active.blur();
    }
  }

  function watch(overlay) {
    if (watched.has(overlay)) {
      return;
    }
    watched.add(overlay);
    observer.observe(overlay,
      { attributes: true, attributeFilter: ['class', 'style', 'hidden'], childList: true, subtree: true });
    // Keys inside a dialog stop at its edge, once its own controls have had them. Escape goes
    // on: the close below, and whoever listens for it on the window, sees it.
    overlay.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' && stack.some((entry) => entry.overlay === overlay)) {
        event.stopPropagation();
      }
    });
  }

  function watchAll(root) {
    if (root.matches && root.matches(OVERLAYS)) {
      watch(root);
    }
    if (root.querySelectorAll) {
      for (const overlay of root.querySelectorAll(OVERLAYS)) {
        watch(overlay);
      }
    }
  }

  // Brings the stack up to date with the page: overlays shown since are pushed in the order
  // they changed, hidden or removed ones leave it. Runs on every change and before every
  // key, so a key never meets a stale stack.
  function update(records) {
    const changed = [];
    const note = (overlay) => {
      if (overlay && !changed.includes(overlay)) {
        changed.push(overlay);
      }
    };
    let contentChanged = false;
    for (const record of records) {
      if (record.target === document.body && record.type === 'childList') {
        for (const node of record.addedNodes) {
          if (node.nodeType === Node.ELEMENT_NODE) {
            watchAll(node);
            if (node.matches(OVERLAYS)) note(node);
          }
        }
        for (const node of record.removedNodes) {
          if (node.nodeType === Node.ELEMENT_NODE && node.matches(OVERLAYS)) note(node);
        }
      } else if (record.target.nodeType === Node.ELEMENT_NODE && record.target.matches(OVERLAYS)
        && record.type === 'attributes') {
        note(record.target);
      } else {
        contentChanged = true;
      }
    }
    for (let i = stack.length - 1; i >= 0; i -= 1) {
      if (!isShown(stack[i].overlay)) note(stack[i].overlay);
    }
    for (const overlay of changed) {
      const index = stack.findIndex((entry) => entry.overlay === overlay);
      const shown = isShown(overlay);
      if (shown && index < 0) {
        opened(overlay);
      } else if (!shown && index >= 0) {
        closed(index);
      }
    }
    // The control that had the focus was redrawn away (a list rebuilt under it): the focus
    // would be nowhere, so it goes to the dialog's first control.
    const top = topmost();
    const active = document.activeElement;
    if (contentChanged && top && (!active || active === document.body)
      && top.lastFocused && !top.lastFocused.isConnected) {
      top.lastFocused = null;
      focusInto(top);
    }
  }

  const observer = new MutationObserver(update);

  function sync() {
    update(observer.takeRecords());
    return topmost();
  }

  // ---- Keys --------------------------------------------------------------------------

  function moveFocus(entry, step) {
    const controls = tabbables(entry.overlay);
    if (controls.length === 0) {
      focusOn(dialogBox(entry.overlay));
      return;
    }
    const active = document.activeElement;
    const at = controls.indexOf(active);
    let next;
    if (at >= 0) {
      next = controls[(at + step + controls.length) % controls.length];
    } else if (active && active !== entry.overlay && entry.overlay.contains(active)) {
      // A spot without a Tab stop of its own (the dialog's box, a radio button that is not
      // its group's stop): the next stop after it, or the last before it.
      const after = (control) => active.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING;
      next = step > 0 ? controls.find(after) : controls.filter((control) => !after(control)).pop();
    }
    if (!next) {
      next = step > 0 ? controls[0] : controls[controls.length - 1];
    }
    focusOn(next);
  }

  // WebKitGTK 2.50 reports Shift+Tab, from a keyboard and from WebDriver alike, as the key
  // "Unidentified" with the code "Tab": the key is known by its code then.
  function isTab(event) {
    return event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
  }

  function drop(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  // First of all key handlers (the window, capturing): Tab, and keys aimed behind the dialog.
  function onKeyCapture(event) {
    byKeyboard = true;
    if (nativeDialogOpen) {
      drop(event);
      return;
    }
    const top = sync();
    if (!top) {
      return;
    }
    if (isTab(event) && !event.ctrlKey && !event.altKey && !event.metaKey) {
      drop(event);
      moveFocus(top, event.shiftKey ? -1 : 1);
      return;
    }
    if (event.key === 'Escape') {
      return;
    }
    const target = event.target;
    if (!(target instanceof Node) || target === top.overlay || !top.overlay.contains(target)) {
      // Aimed behind the dialog (or at nothing): dropped, and the focus goes back in (not
      // on a modifier alone, which may start a Shift+Tab).
      drop(event);
      if (!MODIFIER_KEYS.includes(event.key)) {
        focusInto(top);
      }
    }
  }

  function close(entry) {
    const overlay = entry.overlay;
    const closer = closers[overlay.id];
    if (typeof closer !== 'function') {
      overlay.classList.remove('modal-visible', 'visible');
      if (overlay.style.display && overlay.style.display !== 'none') {
        overlay.style.display = 'none';
      }
      return;
    }
    try {
      Promise.resolve(closer(overlay)).catch((e) => console.error('Closing ' + overlay.id + ' failed:', e));
    } catch (e) {
      console.error('Closing ' + overlay.id + ' failed:', e);
    }
  }

  // Last of the page's own handlers (the window, bubbling): Escape closes the topmost dialog,
  // after its controls have had the key. While an input method composes, the key is its own.
  function onEscape(event) {
    if (event.key !== 'Escape' || composing || event.isComposing || event.keyCode === 229) {
      return;
    }
    const top = sync();
    if (!top) {
      return;
    }
    event.preventDefault();
    close(top);
  }

  function onFocusIn(event) {
    remember(event.target);
    const top = topmost();
    if (top && top.overlay.contains(event.target)) {
      top.lastFocused = event.target;
    }
  }

  // A press on a dialog's text gives the focus to the dialog's box, as the engine gives it to
  // the nearest focusable element round the pointer: the keys of a selection there (Select
  // All, Copy) then reach the dialog, instead of being dropped as aimed behind it.
  function onPointerDown(event) {
    byKeyboard = false;
    const top = sync();
    if (top && top.overlay !== event.target && top.overlay.contains(event.target)) {
      dialogBox(top.overlay);
    }
  }

  // A click on a button need not focus it: the clicked control counts as the opener too.
  function onClick(event) {
    const control = event.target instanceof Element ? event.target.closest(FOCUSABLE) : null;
    remember(control);
  }

  function start() {
    watchAll(document);
    observer.observe(document.body, { childList: true });
    for (const overlay of document.querySelectorAll(OVERLAYS)) {
      if (isShown(overlay)) {
        opened(overlay);
      }
    }
    window.addEventListener('keydown', onKeyCapture, true);
    window.addEventListener('keydown', onEscape);
    window.addEventListener('focusin', onFocusIn, true);
    window.addEventListener('click', onClick, true);
    window.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('compositionstart', () => { composing = true; });
    document.addEventListener('compositionend', () => { composing = false; });
    document.addEventListener('tovali-native-dialog', (event) => {
      nativeDialogOpen = event.detail === true;
    });
  }

  window.dialogFocus = Object.freeze({
    // `table`: overlay id -> function(overlay) that closes it the way its owner does;
    // an overlay without one is hidden by taking away its shown class.
    setClosers(table) {
      closers = Object.assign({}, table);
    },
    // Whether a dialog of the page is open.
    isOpen() {
      return sync() !== null;
    },
    // The overlay of the topmost open dialog, or null.
    topDialog() {
      const top = sync();
      return top ? top.overlay : null;
    },
  });

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
