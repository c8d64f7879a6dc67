// The page's boot and its shell: the prompt preview, undo and redo, the toolbar, keyboard
// shortcuts, the window's Edit menu, how Escape closes each dialog, the light and dark mode,
// and the warning on leaving with unsaved changes.
//
// Loaded last. Every feature object exists by now but is idle until its step of the boot
// starts it; a feature that is not loaded is skipped.

// The bridge's invoke function (command name, argument object) -> Promise; set at boot
// step 2. Some features call it by this bare name.
var invoke = null;

(function () {
  'use strict';

  const THEME_STORAGE_KEY = 'tovali-theme';
  // The back end refuses a text above this many UTF-8 bytes in the per-edit commands
  // (kMaxEditInputBytes in src/commands/edit_input.h): the preview says so in the user's
  // language instead of asking. The editor's text fields keep any chain far below it, so
  // only a project made elsewhere can reach it.
  const EDIT_INPUT_MAX_BYTES = 512 * 1024;
  const UNSAVED_CHANGES_TEXT = 'You have unsaved changes. Are you sure you want to leave?';

  function feature(name) {
    const object = window[name];
    return object !== null && typeof object === 'object' ? object : null;
  }

  // Calls `name.method(...args)` when the feature and its method exist.
  function callFeature(name, method, ...args) {
    const object = feature(name);
    if (object && typeof object[method] === 'function') {
      return object[method](...args);
    }
    return undefined;
  }

  // Starts a feature at boot; its failure, now or later, is reported and never rejects.
  function startFeature(name, method) {
    const report = (e) => console.error(name + ' failed to start:', e);
    try {
      return Promise.resolve(callFeature(name, method)).catch(report);
    } catch (e) {
      report(e);
      return Promise.resolve();
    }
  }

  const { text, isTextField } = window.pageHelpers;
  const failureText = window.pageHelpers.errorText;

  function currentWorkspace() {
    return window.workspace || null;
  }

  // ---- Boot --------------------------------------------------------------------------

  function findBridgeInvoke() {
    const internals = window.__TOVALI_INTERNALS__;
    if (internals && typeof internals.invoke === 'function') {
      return internals.invoke;
    }
    return null;
  }

  let booted = false;

  async function init() {
    if (booted) {
      return;
    }
    booted = true;

    // 1. The mode and the user's colours are set before anything else is drawn, and the page
    // fits the window before the editor measures its area.
    initTheme();
    callFeature('colorThemeManager', 'init');
    callFeature('pageLayout', 'init');

    // 2. Without the bridge the editor still starts; every command call then fails.
    invoke = findBridgeInvoke();
    if (!invoke) {
      const frameworkProperties = Object.getOwnPropertyNames(window).filter((n) => n.startsWith('__TOVALI'));
      console.error('Command bridge not found; framework properties on window:', frameworkProperties);
    }

    // 3. The editor (in the user's colours); only this page's shortcuts undo and redo.
    if (typeof window.initBlockly === 'function') {
      window.initBlockly();
      disableBlocklyUndoShortcuts();
      initUndoRedoListener();
    } else {
      console.error('initBlockly is not defined: starting without the block editor');
    }

    // 4. The first project exists before any shortcut or button can act.
    await callFeature('projectManager', 'init');

    initKeyboardShortcuts();
    initToolbarButtons();
    initLocaleChangeListener();
    initEscapeKeyHandler();
    initBeforeUnload();

    // 5. The features, in this order, each without waiting for the answers another one waits
    // for: on a fresh window every answer comes only after a frame has been drawn. One that
    // fails is reported and the rest still start.
    const started = [
      startFeature('patternUI', 'loadPatterns'),
      startFeature('apiKeyManager', 'init'),
      startFeature('aiSendManager', 'init'),
      startFeature('aiCompareManager', 'init'),
    ];
    if (!window.floatingPaletteInstance && typeof window.FloatingPalette === 'function') {
      try {
        window.floatingPaletteInstance = new window.FloatingPalette();
      } catch (e) {
        console.error('Floating palette failed to start:', e);
      }
    }
    started.push(startFeature('exportManager', 'init'));
    started.push(startFeature('projectSidebar', 'init'));
    if (typeof window.initColorThemeModal === 'function') {
      window.initColorThemeModal();
    }
    started.push(startFeature('templateEditor', 'init'));
    started.push(startFeature('templateExportManager', 'init'));
    started.push(startFeature('categoryEditor', 'init'));
    started.push(startFeature('qrShareManager', 'init'));
    started.push(startFeature('lanShareManager', 'init'));
    started.push(startFeature('wizardManager', 'init').then(() => startFeature('wizardEditor', 'init')));
    await Promise.all(started);
    // The columns take their stored widths without moving (the style sheet animates them only
    // once booted): the sidebar's toggle must not slide away under the user's first click.
    void document.body.offsetWidth;
    // Tests and the start-up benchmark wait for this.
    document.documentElement.classList.add('booted');
    // Last: the editor's sounds, which the first screen does not need.
    if (typeof window.loadEditorSounds === 'function') {
      window.loadEditorSounds();
    }
  }

  // ---- Prompt preview ----------------------------------------------------------------

  const callBridge = window.pageHelpers.call;

  async function generatePrompt(input) {
    try {
      const prompt = await callBridge('generate_prompt_from_text', { input });
      console.log('Generated prompt:', prompt);
      return prompt;
    } catch (e) {
      console.error('generate_prompt_from_text failed:', e);
      throw e;
    }
  }

  async function validateDsl(input) {
    const locale = typeof window.getLocale === 'function' ? window.getLocale() : 'ja';
    try {
      return await callBridge('validate_dsl_sequence', { input, locale });
    } catch (e) {
      console.error('validate_dsl_sequence failed:', e);
      throw e;
    }
  }

  function refreshAiButtons() {
    callFeature('aiSendManager', 'updateSendButton');
    callFeature('aiCompareManager', 'updateCompareButton');
  }

  // The preview is in one of three states: a `placeholder` paragraph (no prompt), the
  // prompt as text, or an error paragraph (no class; the style sheet colours it).
  //
  // Edits come in bursts (one insertion fires several events at once), so a refresh starts
  // once the burst is over, at most one runs at a time, and only the latest state waits
  // behind it. Refreshes run one after another: an older answer never replaces a newer one.
  // The returned promise settles once the state passed in (or a later one) is shown.
  let refreshRunning = null;
  let refreshWanted = false;
  let refreshCode = '';

  function updatePreview(dslCode) {
    refreshCode = dslCode;
    refreshWanted = true;
    if (!refreshRunning) {
      refreshRunning = drainRefreshes();
    }
    return refreshRunning;
  }

  // Settles once the refresh running now (if any) and the state waiting behind it are shown.
  function previewSettled() {
    return refreshRunning || Promise.resolve();
  }

  async function drainRefreshes() {
    try {
      await null; // the rest of the burst arrives before the first refresh
      while (refreshWanted) {
        refreshWanted = false;
        await refreshOnce(refreshCode);
      }
    } finally {
      refreshRunning = null;
    }
  }

  function showPlaceholder(preview) {
    const placeholder = document.createElement('p');
    placeholder.className = 'placeholder';
    placeholder.setAttribute('data-i18n', 'preview.placeholder');
    placeholder.textContent = text('preview.placeholder', 'Generated prompt will appear here.');
    preview.replaceChildren(placeholder);
  }

  async function analyzePatterns(input) {
    if (!feature('patternUI')) {
      return null;
    }
    const locale = typeof window.getLocale === 'function' ? window.getLocale() : 'ja';
    try {
      return await callBridge('analyze_dsl_patterns', { input, locale });
    } catch (e) {
      console.warn('analyze_dsl_patterns failed:', e);
      return null;
    }
  }

  // The three answers are asked for at once and shown together.
  async function refreshOnce(dslCode) {
    const preview = document.getElementById('promptPreview');
    if (dslCode === undefined || dslCode === null || String(dslCode).trim() === '') {
      if (preview) {
        showPlaceholder(preview);
      }
      // An empty chain matches no pattern: the last chain's suggestions go with it.
      callFeature('validationUI', 'clear');
      callFeature('patternUI', 'clearSuggestions');
      refreshAiButtons();
      return;
    }

    const size = new TextEncoder().encode(String(dslCode)).length;
    if (size > EDIT_INPUT_MAX_BYTES) {
      if (preview) {
        const error = document.createElement('p');
        error.className = 'preview-too-long';
        error.textContent = text('preview.tooLong', 'The text of the blocks is too long to preview.',
          { size: Math.ceil(size / 1024), max: EDIT_INPUT_MAX_BYTES / 1024 });
        preview.replaceChildren(error);
      }
      callFeature('validationUI', 'clear');
      callFeature('patternUI', 'clearSuggestions');
      refreshAiButtons();
      return;
    }

    const patterns = analyzePatterns(dslCode);
    try {
      const [prompt, result] = await Promise.all([generatePrompt(dslCode), validateDsl(dslCode)]);
      if (preview && preview.textContent !== prompt) {
        preview.textContent = prompt;
      }
      if (feature('validationUI')) {
        callFeature('validationUI', 'displayResult', result);
        const positions = callFeature('validationUI', 'buildBlockPositions');
        callFeature('validationUI', 'highlightBlocks', result, positions);
      }
      const matches = await patterns;
      if (matches) {
        callFeature('patternUI', 'displayMatchResults', matches);
      }
      refreshAiButtons();
    } catch (e) {
      await patterns;
      if (preview) {
        const error = document.createElement('p');
        error.textContent = 'Error: ' + failureText(e);
        preview.replaceChildren(error);
      }
    }
  }

  // ---- Undo and redo -----------------------------------------------------------------

  function undoAction() {
    const ws = currentWorkspace();
    if (ws && ws.getUndoStack().length > 0) {
      ws.undo(false);
      updateUndoRedoButtons();
    }
  }

  function redoAction() {
    const ws = currentWorkspace();
    if (ws && ws.getRedoStack().length > 0) {
      ws.undo(true);
      updateUndoRedoButtons();
    }
  }

  function updateUndoRedoButtons() {
    const ws = currentWorkspace();
    if (!ws) {
      return;
    }
    const undoButton = document.getElementById('btnUndo');
    const redoButton = document.getElementById('btnRedo');
    if (undoButton) {
      undoButton.disabled = ws.getUndoStack().length === 0;
    }
    if (redoButton) {
      redoButton.disabled = ws.getRedoStack().length === 0;
    }
  }

  function disableBlocklyUndoShortcuts() {
    if (typeof Blockly === 'undefined' || !Blockly.ShortcutRegistry) {
      return;
    }
    const registry = Blockly.ShortcutRegistry.registry;
    for (const name of ['undo', 'redo']) {
      if (registry.getRegistry()[name]) {
        registry.unregister(name);
      } else {
        console.log('Blockly shortcut not registered: ' + name);
      }
    }
  }

  // Attached to each new workspace: the language change re-creates it.
  function initUndoRedoListener() {
    const ws = currentWorkspace();
    if (!ws) {
      return;
    }
    ws.addChangeListener((event) => {
      if (!event.isUiEvent) {
        updateUndoRedoButtons();
      }
    });
    updateUndoRedoButtons();
  }

  // ---- Keyboard shortcuts ------------------------------------------------------------

  function runLogged(label, action) {
    Promise.resolve()
      .then(action)
      .catch((e) => console.error(label + ' failed:', e));
  }

  // WebKitGTK 2.50 binds no key to a text field's own undo and redo (Ctrl+Z does nothing
  // there, while Edit > Undo works): the keys run the same engine command.
  function textHistory(which) {
    document.execCommand(which);
  }

  // Control combinations only; Command and Alt are not looked at. Inside a text field the
  // editing keys (undo and redo) belong to the field; the project shortcuts still act.
  function shortcutFor(event) {
    if (!event.ctrlKey || typeof event.key !== 'string') {
      return null;
    }
    const key = event.key.toLowerCase();
    const shift = event.shiftKey;
    const inField = isTextField(event.target);
    if (key === 'z' && !shift) return inField ? () => textHistory('undo') : () => undoAction();
    if ((key === 'y' && !shift) || (key === 'z' && shift)) {
      return inField ? () => textHistory('redo') : () => redoAction();
    }
    if (key === 'n' && !shift) return () => callFeature('projectManager', 'newProject');
    if (key === 'o' && !shift) return () => callFeature('projectManager', 'loadProject');
    if (key === 's') return () => callFeature('projectManager', 'saveProject', shift);
    if (key === 'e' && !shift) return () => callFeature('exportManager', 'showModal');
    if (key === 'p' && !shift) return () => callFeature('projectSidebar', 'toggle');
    return null;
  }

  function initKeyboardShortcuts() {
    document.addEventListener('keydown', (event) => {
      const action = shortcutFor(event);
      if (action) {
        event.preventDefault();
        runLogged('Shortcut ' + event.key, action);
      }
    });
    // Before the dialogs stop the keys at their edge: a dialog's text is copied the same way.
    window.addEventListener('keydown', (event) => {
      if (isCopyOrCutKey(event) && nothingToCopy()) {
        event.preventDefault();
      }
    }, true);
  }

  // ---- Copy and Cut with nothing selected ---------------------------------------------

  // Copy and Cut with nothing selected leave the clipboard as it was, by every route: the
  // keys below and the Edit menu ask this one rule; the page's context menu offers Copy
  // only on selected text. Outside a text field WebKitGTK 2.50 copies a caret as an empty
  // text, which empties the clipboard; a text field's own commands do right. The block
  // editor still gets its keys: its Copy and Cut act on the selected block, with no page
  // text selected.
  function nothingToCopy() {
    if (isTextField(document.activeElement)) {
      return false;
    }
    const selection = window.getSelection();
    return !selection || selection.type !== 'Range';
  }

  // The keys that copy or cut in GTK's text bindings, which the web view uses: [key in
  // lower case, with Control, with Shift].
  const COPY_AND_CUT_KEYS = [
    ['c', true, false], ['insert', true, false], // copy
    ['x', true, false], ['delete', false, true], // cut
  ];

  function isCopyOrCutKey(event) {
    if (event.altKey || event.metaKey || typeof event.key !== 'string') {
      return false;
    }
    const key = event.key.toLowerCase();
    return COPY_AND_CUT_KEYS.some(([name, ctrl, shift]) =>
      name === key && event.ctrlKey === ctrl && event.shiftKey === shift);
  }

  // ---- The window's Edit menu ---------------------------------------------------------

  // The block editor's own shortcuts behind the menu's items: [key, key code].
  const EDITOR_KEYS = { cut: ['x', 88], copy: ['c', 67], paste: ['v', 86], selectAll: ['a', 65] };

  // Whether the editor's keys would reach the block editor: the focus is inside it, or a
  // block is selected.
  function blockEditorActive() {
    const ws = currentWorkspace();
    if (!ws || typeof Blockly === 'undefined') {
      return false;
    }
    const div = typeof ws.getInjectionDiv === 'function' ? ws.getInjectionDiv() : null;
    return !!Blockly.getSelected() || (!!div && div.contains(document.activeElement));
  }

  // Runs the block editor's shortcuts for Ctrl+`key` as the key itself would: true when one
  // acted. Blockly 12.5 offers its shortcuts only through a key event, matched by its key
  // code; the workspace is the one that has the focus, as in its own key handler.
  function runEditorShortcut(key, keyCode) {
    if (typeof Blockly === 'undefined' || !Blockly.ShortcutRegistry) {
      return false;
    }
    const focused = Blockly.getFocusManager().getFocusedTree();
    const ws = Blockly.Workspace.getAll().find((w) => w === focused) || Blockly.getMainWorkspace();
    if (!ws) {
      return false;
    }
    const event = new KeyboardEvent('keydown', { key, keyCode, ctrlKey: true, bubbles: true, cancelable: true });
    return Blockly.ShortcutRegistry.registry.onKeyDown(ws, event) === true;
  }

  // An item of the window's Edit menu ('undo', 'redo', 'cut', 'copy', 'paste', 'selectAll'):
  // true when the page acted. Inside a text field every item belongs to the text: the answer
  // false tells the window to use the engine's own command, as the key would. Outside one,
  // Undo and Redo act on the editor as the toolbar buttons do, and the others as their
  // shortcuts do in the block editor when it has the focus or a block is selected; Copy and
  // Cut with nothing selected do nothing, as their keys.
  function editFromMenu(item) {
    if (isTextField(document.activeElement)) {
      return false;
    }
    // While a dialog is open the editor behind it is out of reach: Undo and Redo then do
    // nothing, and the others act on the page's own selection.
    const dialogOpen = !!(window.dialogFocus && window.dialogFocus.isOpen());
    if (item === 'undo' || item === 'redo') {
      if (dialogOpen) {
        return true;
      }
      if (item === 'redo') {
        redoAction();
      } else {
        undoAction();
      }
      return true;
    }
    const key = EDITOR_KEYS[item];
    if (!dialogOpen && !!key && blockEditorActive() && runEditorShortcut(...key)) {
      return true;
    }
    // Nothing to copy: done, and the clipboard keeps what it holds.
    return (item === 'copy' || item === 'cut') && nothingToCopy();
  }

  // ---- Toolbar -----------------------------------------------------------------------

  const TOOLBAR_ACTIONS = {
    btnUndo: () => undoAction(),
    btnRedo: () => redoAction(),
    btnNew: () => callFeature('projectManager', 'newProject'),
    btnOpen: () => callFeature('projectManager', 'loadProject'),
    btnSave: () => callFeature('projectManager', 'saveProject', false),
    btnSaveAs: () => callFeature('projectManager', 'saveProject', true),
    btnExport: () => callFeature('exportManager', 'showModal'),
    btnBlockFavorites: () => callFeature('floatingPaletteInstance', 'toggle'),
    btnWizard: () => callFeature('wizardManager', 'showModal'),
    btnTheme: () => toggleTheme(),
    btnColorTheme: () => callFeature('colorThemeManager', 'showModal'),
    btnSettings: () => callFeature('apiKeyManager', 'showModal'),
    btnLang: () => callFeature('i18n', 'toggleLocale'),
  };

  // The QR and LAN buttons are bound by their own managers.
  function initToolbarButtons() {
    for (const [id, action] of Object.entries(TOOLBAR_ACTIONS)) {
      const button = document.getElementById(id);
      if (button) {
        button.addEventListener('click', () => runLogged(id, action));
      }
    }
  }

  // ---- Language change ---------------------------------------------------------------

  function initLocaleChangeListener() {
    window.addEventListener('localechange', () => {
      if (typeof window.reinitializeBlockly === 'function') {
        window.reinitializeBlockly();
        initUndoRedoListener();
      }
      callFeature('patternUI', 'clearSuggestions');
      runLogged('Loading patterns', () => callFeature('patternUI', 'loadPatterns'));
      updateThemeButton();
      runLogged('Loading wizards', () => callFeature('wizardManager', 'localeChanged'));
    });
  }

  // ---- Escape ------------------------------------------------------------------------

  function cancelTemplateNamePrompt(overlay) {
    // The name prompt's own Cancel path detaches its pending save.
    const cancel = document.getElementById('btnCancelTemplateName');
    if (cancel) {
      cancel.click();
    }
    overlay.classList.remove('modal-visible');
  }

  // How Escape closes each dialog: through its owner, looked up when the key comes (an
  // owner that is not loaded leaves its dialog open). A dialog missing here is hidden.
  const ESCAPE_CLOSERS = {
    wizardEditorModal: () => callFeature('wizardEditor', 'hideEditor'),
    wizardModal: () => callFeature('wizardManager', 'hideModal'),
    colorThemeModal: () => callFeature('colorThemeManager', 'hideModal'),
    colorThemeResetConfirmDialog: () => callFeature('colorThemeManager', 'hideResetConfirmDialog'),
    exportModal: () => callFeature('exportManager', 'hideModal'),
    templateEditorModal: () => callFeature('templateEditor', 'hideModal'),
    categoryEditorModal: () => callFeature('categoryEditor', 'hideModal'),
    qrShareModal: () => callFeature('qrShareManager', 'hideModal'),
    lanShareModal: () => callFeature('lanShareManager', 'hideModal'),
    aiCompareModal: () => callFeature('aiCompareManager', 'hideCompareModal'),
    apiKeyModal: () => callFeature('apiKeyManager', 'hideModal'),
    templateNameModal: (overlay) => cancelTemplateNamePrompt(overlay),
    wizardImportModeModal: () => callFeature('wizardManager', 'answerImportMode', 'cancel'),
  };

  // The dialogs' own helper takes Escape: it knows which dialog is on top.
  function initEscapeKeyHandler() {
    if (window.dialogFocus) {
      window.dialogFocus.setClosers(ESCAPE_CLOSERS);
    } else {
      console.error('The dialog helper is not loaded: Escape closes no dialog');
    }
  }

  // ---- Leaving the page --------------------------------------------------------------

  function initBeforeUnload() {
    window.addEventListener('beforeunload', (event) => {
      if (callFeature('projectManager', 'hasUnsavedChanges')) {
        event.preventDefault();
        event.returnValue = UNSAVED_CHANGES_TEXT;
        return UNSAVED_CHANGES_TEXT;
      }
      return undefined;
    });
  }

  // ---- Light and dark mode -----------------------------------------------------------

  function initTheme() {
    let stored = null;
    try {
      stored = localStorage.getItem(THEME_STORAGE_KEY);
    } catch (e) {
      console.error('Cannot read the stored mode:', e);
    }
    // Without a stored choice the system preference decides, and nothing is stored.
    const prefersDark = typeof window.matchMedia === 'function'
      && window.matchMedia('(prefers-color-scheme: dark)').matches;
    const mode = stored || (prefersDark ? 'dark' : 'light');
    document.documentElement.setAttribute('data-theme', mode);
    updateThemeButton();
  }

  function toggleTheme() {
    const root = document.documentElement;
    const next = root.getAttribute('data-theme') === 'dark' ? 'light' : 'dark';
    root.setAttribute('data-theme', next);
    try {
      localStorage.setItem(THEME_STORAGE_KEY, next);
    } catch (e) {
      console.error('Cannot store the mode:', e);
    }
    updateThemeButton();
    // The user colours first: the editor's dark theme reads them.
    callFeature('colorThemeManager', 'applyTheme');
    if (typeof window.updateBlocklyTheme === 'function') {
      window.updateBlocklyTheme();
    }
  }

  function updateThemeButton() {
    const button = document.getElementById('btnTheme');
    if (!button) {
      return;
    }
    const dark = document.documentElement.getAttribute('data-theme') === 'dark';
    const icon = button.querySelector('.toolbar-icon');
    if (icon) {
      icon.textContent = dark ? '\u{1F319}' : '\u2600\uFE0F';
    }
    if (typeof window.t === 'function') {
      button.title = window.t(dark ? 'toolbar.theme.title.toLight' : 'toolbar.theme.title.toDark');
    }
  }

  Object.assign(window, {
    init,
    updatePreview,
    previewSettled,
    generatePrompt,
    validateDsl,
    undoAction,
    redoAction,
    updateUndoRedoButtons,
    editFromMenu,
    disableBlocklyUndoShortcuts,
    initUndoRedoListener,
    initKeyboardShortcuts,
    initToolbarButtons,
    initLocaleChangeListener,
    initEscapeKeyHandler,
    initBeforeUnload,
    initTheme,
    toggleTheme,
    updateThemeButton,
  });

  function boot() {
    init().catch((e) => console.error('Boot stopped:', e));
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', boot);
  } else {
    boot();
  }
})();
