// The block editor: the block types and their Zerv outputs, the toolbox, the workspace, its
// change listener, the block limit and the rebuild on a change of interface language.
//
// The functions named below are page globals that other features call; `workspace` is read
// by every feature at the moment of use, since a language change replaces it.
(function () {
  'use strict';

  if (typeof Blockly === 'undefined') {
    console.error('Blockly is not loaded: the block editor cannot start');
    return;
  }

  const BLOCK_WARNING_THRESHOLD = 50;
  const BLOCK_LIMIT = 100;
  const TEMPLATE_BLOCK_PREFIX = 'tovali_template_';
  const BLOCKLY_MEDIA = '/vendor/blockly/media/';
  // A block dragged out of the toolbox counts as a change once it has rested this long.
  const SETTLE_DELAY_MS = 150;
  const TEMPLATE_EXPANSION_DELAY_MS = 50;

  // Change tracking, kept across rebuilds.
  const _newlyCreatedBlocks = new Map(); // block id -> settle timer, or null
  let _pendingTemplateExpansion = null;
  let _blockToRemoveAfterDrag = null;

  function tt(key, fallback) {
    return typeof window.t === 'function' ? window.t(key) : fallback;
  }

  const currentLocale = window.pageHelpers.locale;

  // ---- Block types -------------------------------------------------------------------

  // What a text field takes when the user types or pastes: far more than a block needs,
  // and it keeps any chain far below the back end's bound on the text of the per-edit
  // commands (EDIT_INPUT_MAX_BYTES in main.js). Texts that come from a file are kept whole.
  const TEXT_FIELD_MAX_LENGTH = 500;

  // Tells the user, under the field being edited, that the field is full. The notice
  // lives in Blockly's widget layer, which is emptied when the editor closes.
  function showTextLimitNotice(input) {
    const layer = input.parentElement;
    if (!layer || layer.querySelector('.text-limit-notice')) {
      return;
    }
    const notice = document.createElement('div');
    notice.className = 'text-limit-notice';
    notice.setAttribute('role', 'status');
    notice.textContent = window.pageHelpers.text('blocks.textLimit',
      'A text block holds at most ' + TEXT_FIELD_MAX_LENGTH + ' characters.',
      { max: TEXT_FIELD_MAX_LENGTH });
    layer.appendChild(notice);
  }

  // The free-text blocks' field: Blockly's text field whose editor refuses input beyond
  // TEXT_FIELD_MAX_LENGTH (the browser cuts a paste to fit) and says so.
  class CappedTextInput extends Blockly.FieldTextInput {
    widgetCreate_() {
      const input = super.widgetCreate_();
      input.maxLength = TEXT_FIELD_MAX_LENGTH;
      const overflows = (incoming) => {
        const selected = Math.abs((input.selectionEnd || 0) - (input.selectionStart || 0));
        return input.value.length - selected + incoming > TEXT_FIELD_MAX_LENGTH;
      };
      // A key that types a character into a full field (the browser then inserts nothing
      // and reports no input at all).
      input.addEventListener('keydown', (event) => {
        const types = event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
        if (types && !event.isComposing && overflows(1)) {
          showTextLimitNotice(input);
        }
      });
      // A text dropped into the field.
      input.addEventListener('beforeinput', (event) => {
        if (event.inputType === 'insertFromDrop' && event.dataTransfer
            && overflows(event.dataTransfer.getData('text/plain').length)) {
          showTextLimitNotice(input);
        }
      });
      input.addEventListener('paste', (event) => {
        const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
        if (overflows(text.length)) {
          showTextLimitNotice(input);
        }
      });
      return input;
    }
  }

  // Free-text blocks: a label and the editable field TEXT.
  const FREE_TEXT_BLOCKS = [
    {
      type: 'tovali_noun', hue: 120, prefix: '_N:',
      label: ['blockly.noun.label', 'Noun:'],
      tooltip: ['blockly.noun.tooltip', 'Noun block - marks important terms (_N: prefix)'],
      initialText: () => 'User',
    },
    {
      type: 'tovali_other', hue: 230, prefix: '',
      label: ['blockly.other.label', 'Other:'],
      tooltip: ['blockly.other.tooltip', 'Other block - for custom text'],
      initialText: () => 'text',
    },
    {
      type: 'tovali_verb_custom', hue: 290, prefix: '_V:',
      label: ['blockly.verb.label', 'Action:'],
      tooltip: ['blockly.verb.custom.tooltip', 'Custom action block'],
      initialText: () => tt('blockly.verb.custom.default', 'process'),
    },
  ];

  // Fixed-word blocks by family: [word, English label] in toolbox order. The English labels
  // serve only when no text module is loaded.
  const FIXED_WORD_FAMILIES = [
    {
      family: 'particle', hue: 230, prefix: '',
      words: [['ga', '(subject)'], ['wo', '(object)'], ['ni', 'to'], ['de', 'with'], ['to', 'and'],
        ['he', 'toward'], ['kara', 'from'], ['made', 'until'], ['yori', 'than']],
    },
    {
      family: 'article', hue: 180, prefix: '',
      words: [['a', 'a'], ['an', 'an'], ['the', 'the'], ['this', 'this'], ['that', 'that'],
        ['please', 'please']],
    },
    {
      family: 'verb', hue: 290, prefix: '_V:',
      words: [['analyze', 'analyze'], ['summarize', 'summarize'], ['translate', 'translate'],
        ['create', 'create'], ['generate', 'generate'], ['convert', 'convert'], ['delete', 'delete'],
        ['update', 'update'], ['extract', 'extract'], ['explain', 'explain'],
        ['describe', 'describe'], ['teach', 'teach']],
    },
    {
      family: 'punct', hue: 60, prefix: '',
      words: [['touten', ','], ['kuten', '.'], ['exclaim', '!'], ['question', '?'], ['dquote', '"'],
        ['squote', "'"], ['comma', ','], ['slash', '/'], ['amp', '&'], ['period', '.']],
    },
  ];

  // The English subject and object markers write nothing.
  const SILENT_IN_ENGLISH = new Set(['tovali_particle_ga', 'tovali_particle_wo']);

  // Blockly's own generators are for programming languages; this one joins block outputs.
  // A statement block's code is its own output followed by the code of the block below it.
  const zervGenerator = new Blockly.CodeGenerator('Zerv');
  zervGenerator.scrub_ = function (block, code, thisOnly) {
    const next = block.nextConnection && block.nextConnection.targetBlock();
    return thisOnly ? code : code + this.blockToCode(next);
  };
  // Template blocks write nothing, also before their feature has registered them here.
  zervGenerator.blockToCode = function (block, thisOnly) {
    if (block && !this.forBlock[block.type] && block.type.startsWith(TEMPLATE_BLOCK_PREFIX)) {
      return this.scrub_(block, '', thisOnly);
    }
    return Blockly.CodeGenerator.prototype.blockToCode.call(this, block, thisOnly);
  };

  function defineBlock(type, hue, build, tooltip) {
    Blockly.Blocks[type] = {
      init() {
        build(this.appendDummyInput());
        this.setPreviousStatement(true, null);
        this.setNextStatement(true, null);
        this.setColour(hue);
        // Read each time the tooltip shows, so it follows the language.
        this.setTooltip(() => tt(tooltip[0], tooltip[1]));
        this.setHelpUrl('');
      },
    };
  }

  function registerBlockDefinitions() {
    for (const spec of FREE_TEXT_BLOCKS) {
      defineBlock(spec.type, spec.hue, (input) => {
        input.appendField(tt(spec.label[0], spec.label[1]))
          .appendField(new CappedTextInput(spec.initialText()), 'TEXT');
      }, spec.tooltip);
      zervGenerator.forBlock[spec.type] = (block) => spec.prefix + block.getFieldValue('TEXT') + ' ';
    }
    for (const family of FIXED_WORD_FAMILIES) {
      for (const [word, english] of family.words) {
        const type = 'tovali_' + family.family + '_' + word;
        const base = 'blockly.' + family.family + '.' + word;
        const fallbackOutput = SILENT_IN_ENGLISH.has(type) ? '' : english + ' ';
        const fallbackTooltip = family.family === 'verb' ? 'Action: ' + english : english;
        defineBlock(type, family.hue, (input) => {
          input.appendField(tt(base + '.label', english));
        }, [base + '.tooltip', fallbackTooltip]);
        // Read at every generation: the same block writes the words of the current language.
        zervGenerator.forBlock[type] = () => {
          const output = tt(base + '.output', fallbackOutput);
          return output === '' ? '' : family.prefix + output;
        };
      }
    }
    console.log('Block definitions registered');
  }

  // ---- Toolbox -----------------------------------------------------------------------

  function blocksOf(family, words) {
    return words.map((word) => ({ kind: 'block', type: 'tovali_' + family + '_' + word }));
  }

  function buildToolbox() {
    const locale = currentLocale();
    const japanese = locale === 'ja';
    const particles = japanese
      ? ['ga', 'wo', 'ni', 'de', 'to', 'he', 'kara', 'made', 'yori']
      : ['ni', 'de', 'to', 'he', 'kara', 'made', 'yori'];
    const punctuation = japanese
      ? ['touten', 'kuten', 'exclaim', 'question', 'dquote', 'squote', 'slash', 'amp', 'comma',
        'period']
      : ['comma', 'period', 'exclaim', 'question', 'dquote', 'squote', 'slash', 'amp'];
    const verbs = ['analyze', 'summarize', 'translate', 'create', 'generate', 'convert', 'delete',
      'update', 'extract', 'explain', 'describe', 'teach'];

    const contents = [
      {
        kind: 'category', name: tt('blockly.category.noun', 'Noun'), colour: '120',
        contents: [{ kind: 'block', type: 'tovali_noun' }],
      },
      {
        kind: 'category', name: tt('blockly.category.particle', 'Connector'), colour: '230',
        contents: blocksOf('particle', particles),
      },
    ];
    if (locale === 'en' || locale === 'fr') {
      contents.push({
        kind: 'category', name: tt('blockly.category.article', 'Article'), colour: '180',
        contents: blocksOf('article', ['a', 'an', 'the', 'this', 'that', 'please']),
      });
    }
    contents.push(
      {
        kind: 'category', name: tt('blockly.category.verb', 'Action'), colour: '290',
        contents: blocksOf('verb', verbs).concat([{ kind: 'block', type: 'tovali_verb_custom' }]),
      },
      {
        kind: 'category', name: tt('blockly.category.punctuation', 'Punctuation'), colour: '60',
        contents: blocksOf('punct', punctuation),
      },
      {
        kind: 'category', name: tt('blockly.category.other', 'Other'), colour: '20',
        contents: [{ kind: 'block', type: 'tovali_other' }],
      },
      {
        kind: 'category', name: tt('toolbox.myTemplates', 'My Templates'), colour: '330',
        custom: 'MY_TEMPLATES', toolboxitemid: 'catMyTemplates',
      },
    );
    return { kind: 'categoryToolbox', contents };
  }

  // ---- Themes ------------------------------------------------------------------------

  function getCSSVar(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  function createDarkTheme() {
    return Blockly.Theme.defineTheme('dark', {
      base: Blockly.Themes.Classic,
      componentStyles: {
        workspaceBackgroundColour: getCSSVar('--bg-primary'),
        toolboxBackgroundColour: getCSSVar('--blockly-toolbox-bg'),
        toolboxForegroundColour: getCSSVar('--text-primary'),
        flyoutBackgroundColour: getCSSVar('--blockly-flyout-bg'),
        flyoutForegroundColour: getCSSVar('--text-primary'),
        flyoutOpacity: 1,
        scrollbarColour: getCSSVar('--scrollbar-thumb'),
        scrollbarOpacity: 0.8,
        insertionMarkerColour: getCSSVar('--blockly-insertion-marker-color'),
        insertionMarkerOpacity: 0.3,
        cursorColour: getCSSVar('--blockly-cursor-color'),
      },
      fontStyle: {
        family: 'sans-serif',
        weight: 'normal',
        size: 12,
      },
    });
  }

  // The user's colours when the colour feature is there; else the built-in themes.
  function getCurrentBlocklyTheme() {
    const colors = window.colorThemeManager;
    if (colors && typeof colors.blocklyTheme === 'function') {
      return colors.blocklyTheme();
    }
    return document.documentElement.getAttribute('data-theme') === 'dark'
      ? createDarkTheme()
      : Blockly.Themes.Classic;
  }

  function updateBlocklyTheme() {
    if (window.workspace) {
      window.workspace.setTheme(getCurrentBlocklyTheme());
    }
  }

  // ---- Workspace ---------------------------------------------------------------------

  function workspaceOptions() {
    return {
      toolbox: buildToolbox(),
      theme: getCurrentBlocklyTheme(),
      collapse: false,
      comments: false,
      disable: false,
      maxBlocks: Infinity, // the limit is the change listener's
      trashcan: true,
      horizontalLayout: false,
      toolboxPosition: 'start',
      css: true,
      media: BLOCKLY_MEDIA,
      rtl: false,
      scrollbars: true,
      sounds: false, // the editor's sounds come with its audio context: see startSounds
      oneBasedIndex: true,
      grid: { spacing: 20, length: 3, colour: getCSSVar('--blockly-grid-color') || '#ccc', snap: true },
      zoom: { controls: true, wheel: true, startScale: 1.0, maxScale: 3, minScale: 0.3, scaleSpeed: 1.2 },
    };
  }

  // Each workspace gets its own host inside `blocklyDiv`, so that a new editor can be built
  // beside the old one and the old one dropped only once the new one holds the blocks.
  function createWorkspace(container) {
    const host = document.createElement('div');
    host.className = 'blockly-host';
    container.appendChild(host);
    try {
      const ws = withoutAudio(() => Blockly.inject(host, workspaceOptions()));
      if (soundsWanted) {
        startSounds(ws);
      }
      return ws;
    } catch (e) {
      host.remove();
      throw e;
    }
  }

  // Blockly's sounds. Every editor Blockly builds (the workspace, its toolbox's flyout, the
  // trash can's) opens an audio context at once, and the first one starts the web process's
  // media framework: about 100 ms and 14 MiB at start. The flyouts never play a sound, so
  // they are built without one; the workspace gets its context and its sounds once the page
  // has booted (the boot calls loadEditorSounds), or at once when it is built later.
  const EDITOR_SOUNDS = ['click', 'disconnect', 'delete'];
  let soundsWanted = false;

  function withoutAudio(build) {
    const AudioContextClass = window.AudioContext;
    window.AudioContext = undefined;
    try {
      return build();
    } finally {
      window.AudioContext = AudioContextClass;
    }
  }

  // Blockly's audio manager plays only once it has a context (its `context`).
  function startSounds(ws) {
    const audio = ws.getAudioManager();
    if (typeof window.AudioContext !== 'function' || audio.context) {
      return;
    }
    audio.context = new window.AudioContext();
    for (const name of EDITOR_SOUNDS) {
      audio.load([BLOCKLY_MEDIA + name + '.mp3'], name).catch((e) => console.warn('Sound ' + name + ' not loaded:', e));
    }
  }

  function loadEditorSounds() {
    soundsWanted = true;
    if (window.workspace) {
      startSounds(window.workspace);
    }
  }

  // Blockly 12.5's trash can leaves its flyout when it is disposed: the flyout's workspace
  // stays in Blockly's list of workspaces and in the focus manager, and through its target
  // it holds the whole old editor, its blocks and its undo list. Disposed here first.
  function disposeTrashcanFlyout(ws) {
    const trashcan = ws.trashcan;
    if (trashcan && trashcan.flyout) {
      trashcan.flyout.dispose();
      trashcan.flyout = null;
    }
  }

  function disposeWorkspace(ws) {
    const host = ws.getInjectionDiv() && ws.getInjectionDiv().parentElement;
    disposeTrashcanFlyout(ws);
    ws.dispose();
    if (host && host.classList.contains('blockly-host')) {
      host.remove();
    }
  }

  function applyBlocklyMessages() {
    if (window.blocklyMessages && typeof window.blocklyMessages.apply === 'function') {
      window.blocklyMessages.apply(currentLocale());
    }
  }

  function registerTemplateCategoryFor(ws) {
    // Until the template feature registers its own list, the category says there is none.
    ws.registerToolboxCategoryCallback('MY_TEMPLATES', () => [
      { kind: 'label', text: tt('template.empty', 'No templates saved') },
    ]);
    if (typeof window.registerTemplateCategory === 'function') {
      window.registerTemplateCategory();
    }
  }

  // Puts the workspace origin at the centre of the visible area.
  function centreOriginNextFrame(ws) {
    requestAnimationFrame(() => {
      if (ws !== window.workspace) {
        return;
      }
      const metrics = ws.getMetrics();
      ws.scroll(metrics.viewWidth / 2, metrics.viewHeight / 2);
    });
  }

  function initBlockly() {
    const container = document.getElementById('blocklyDiv');
    if (!container) {
      console.error('Block editor element blocklyDiv not found');
      return;
    }
    container.replaceChildren();
    applyBlocklyMessages();
    const ws = createWorkspace(container);
    window.workspace = ws;
    if (typeof window.registerTemplateContextMenu === 'function') {
      window.registerTemplateContextMenu();
    }
    if (typeof window.registerBlockFavoritesContextMenu === 'function') {
      window.registerBlockFavoritesContextMenu();
    }
    overrideDeleteBlockContextMenu();
    registerTemplateCategoryFor(ws);
    ws.addChangeListener(onBlocklyChange);
    updateBlockCounter();
    centreOriginNextFrame(ws);
    console.log('Blockly workspace initialized');
  }

  // Builds the editor again in the current language with the same blocks. The new editor is
  // built and loaded before the old one goes: if either step fails, the old editor stays
  // with all its blocks.
  function reinitializeBlockly() {
    const oldWorkspace = window.workspace;
    if (!oldWorkspace) {
      console.warn('Workspace not initialized, cannot reinitialize');
      return;
    }
    let newWorkspace = null;
    const view = window.blockEdits.viewOf(oldWorkspace);
    try {
      const state = Blockly.serialization.workspaces.save(oldWorkspace);
      const container = document.getElementById('blocklyDiv');
      applyBlocklyMessages();
      registerBlockDefinitions();
      newWorkspace = createWorkspace(container);
      // Without events: the same blocks in another language are no change of the work.
      if (state && Object.keys(state).length > 0) {
        window.blockEdits.loadQuietly(newWorkspace, state);
      }
    } catch (e) {
      console.error('Failed to reinitialize Blockly:', e);
      if (newWorkspace) {
        try {
          disposeWorkspace(newWorkspace);
        } catch (disposeError) {
          console.error('Failed to discard the new workspace:', disposeError);
        }
      }
      // The old editor was never touched; only the loaded language may have changed.
      Blockly.common.setMainWorkspace(oldWorkspace);
      return;
    }

    disposeWorkspace(oldWorkspace);
    window.workspace = newWorkspace;
    Blockly.common.setMainWorkspace(newWorkspace);
    Blockly.svgResize(newWorkspace);
    registerTemplateCategoryFor(newWorkspace);
    newWorkspace.addChangeListener(onBlocklyChange);
    newWorkspace.clearUndo(); // a language change cannot be undone
    if (typeof window.updateUndoRedoButtons === 'function') {
      window.updateUndoRedoButtons();
    }
    updateBlockCounter();
    // The user keeps looking at the same blocks at the same zoom.
    window.blockEdits.restoreView(newWorkspace, view);
    console.log('Blockly workspace reinitialized with new language (blocks preserved)');
    if (typeof window.updatePreview === 'function') {
      window.updatePreview(getWorkspaceCode());
    }
    updateBlockCounter();
  }

  // Blockly asks before deleting several blocks from its canvas menu and wants the answer
  // at once, while the page's confirmation answers later: that question is answered yes
  // (the deletion can be undone). Any other question of Blockly's waits for the user.
  function overrideDeleteBlockContextMenu() {
    Blockly.dialog.setConfirm((message, callback) => {
      const question = Blockly.Msg.DELETE_ALL_BLOCKS || '';
      const [before, after] = question.split('%1');
      const deleteAll = after !== undefined && message.startsWith(before) && message.endsWith(after)
        && /^\d+$/.test(message.slice(before.length, message.length - after.length));
      if (deleteAll) {
        callback(true);
        return;
      }
      Promise.resolve(window.confirm(message)).then(
        (answer) => callback(answer === true),
        (error) => {
          console.error('Confirmation failed:', error);
          callback(false);
        });
    });
  }

  // ---- Zerv text ---------------------------------------------------------------------

  function getWorkspaceCode() {
    const ws = window.workspace;
    if (!ws) {
      return '';
    }
    let code = '';
    for (const block of ws.getTopBlocks(true)) {
      code += zervGenerator.blockToCode(block);
    }
    return code.trim();
  }

  // ---- Change listener ---------------------------------------------------------------

  function markDirty() {
    if (window.projectManager && typeof window.projectManager.markDirty === 'function') {
      window.projectManager.markDirty();
    }
  }

  function isTemplateBlock(block) {
    return !!block && block.type.startsWith(TEMPLATE_BLOCK_PREFIX) && !!block._templateId;
  }

  function onBlocklyChange(event) {
    const ws = window.workspace;
    // A change made for the user (block-edits.js) refreshes the views itself.
    if (event.isUiEvent || !ws || event.workspaceId !== ws.id || window.blockEdits.isStep(event)) {
      return;
    }
    const E = Blockly.Events;
    // A move reported after its block has gone (the editor reports on a timer; a dropped
    // template block may already have been replaced by its chain) changes nothing on view,
    // and must not take away a notice the replacement showed.
    if (event.type === E.BLOCK_MOVE && !ws.getBlockById(event.blockId)) {
      return;
    }

    if (event.type === E.BLOCK_CREATE && !event.recordUndo) {
      // Blocks an undo or redo brings back are a change at once; only a block the user
      // brings in waits to be dropped.
      markDirty();
    } else if (event.type === E.BLOCK_CREATE) {
      _newlyCreatedBlocks.set(event.blockId, null);
      if (isTemplateBlock(ws.getBlockById(event.blockId))) {
        _pendingTemplateExpansion = event.blockId;
        return;
      }
      const count = ws.getAllBlocks(false).length;
      if (count > BLOCK_LIMIT) {
        _blockToRemoveAfterDrag = event.blockId;
      } else if (count === BLOCK_WARNING_THRESHOLD) {
        showBlockWarning();
      }
    } else if (event.type === E.BLOCK_MOVE && event.blockId === _blockToRemoveAfterDrag
        && !ws.isDragging()) {
      // Moves reported while the drag goes on (the snap to the grid as it leaves the
      // toolbox) are not its end: the block stays visible until it is dropped.
      _blockToRemoveAfterDrag = null;
      const block = ws.getBlockById(event.blockId);
      if (block) {
        // Only the block over the limit goes: blocks attached below it close up into the
        // chain instead of being deleted with it. Nothing is left to undo.
        window.blockEdits.takeBackDrop(ws, block);
        showBlockLimitWarning();
        updateBlockCounter();
      }
      return;
    } else if (event.type === E.BLOCK_MOVE && event.blockId === _pendingTemplateExpansion) {
      _pendingTemplateExpansion = null;
      const block = ws.getBlockById(event.blockId);
      if (block && !block.isInFlyout) {
        const id = event.blockId;
        setTimeout(() => {
          const current = window.workspace && window.workspace.getBlockById(id);
          if (current && typeof window.expandTemplateBlock === 'function') {
            window.expandTemplateBlock(current);
          }
        }, TEMPLATE_EXPANSION_DELAY_MS);
      }
      return;
    } else if (event.type === E.BLOCK_MOVE) {
      const id = event.blockId;
      if (_newlyCreatedBlocks.has(id)) {
        clearTimeout(_newlyCreatedBlocks.get(id));
        _newlyCreatedBlocks.set(id, setTimeout(() => {
          if (!_newlyCreatedBlocks.has(id)) {
            return;
          }
          _newlyCreatedBlocks.delete(id);
          if (window.workspace && window.workspace.getBlockById(id)) {
            markDirty();
          }
        }, SETTLE_DELAY_MS));
      } else {
        markDirty();
      }
    } else if (event.type === E.BLOCK_DELETE) {
      window.blockEdits.endProgramZoomIfEmpty(ws);
      if (_newlyCreatedBlocks.has(event.blockId)) {
        clearTimeout(_newlyCreatedBlocks.get(event.blockId));
        _newlyCreatedBlocks.delete(event.blockId);
      } else {
        markDirty();
      }
    } else if (event.type === E.BLOCK_CHANGE) {
      markDirty();
    }

    if (typeof window.updatePreview === 'function') {
      window.updatePreview(getWorkspaceCode());
    }
    updateBlockCounter();
  }

  // ---- Block counter -----------------------------------------------------------------

  function limitText() {
    return tt('blocks.warning.limit', 'Block limit (100) reached. Remove existing blocks to add more.');
  }

  function limitTooltip() {
    const tip = document.createElement('span');
    tip.className = 'block-limit-tooltip';
    tip.textContent = limitText();
    return tip;
  }

  function updateBlockCounter() {
    const ws = window.workspace;
    if (!ws) {
      return 0;
    }
    const count = ws.getAllBlocks(false).length;
    const counter = document.getElementById('blockCounter');
    const countText = document.getElementById('blockCount');
    if (!counter || !countText) {
      return count;
    }
    // Called on every edit: only what differs changes, so the notice at the limit stays put
    // instead of fading in again (and making the page draw frames) after each edit.
    if (countText.textContent !== String(count)) {
      countText.textContent = String(count);
    }
    const atLimit = count >= BLOCK_LIMIT;
    counter.classList.toggle('danger', atLimit);
    counter.classList.toggle('warning', !atLimit && count >= BLOCK_WARNING_THRESHOLD);
    const tip = counter.querySelector('.block-limit-tooltip');
    if (!atLimit) {
      counter.querySelectorAll('.block-limit-tooltip').forEach((old) => old.remove());
    } else if (!tip) {
      counter.appendChild(limitTooltip());
    } else if (tip.textContent !== limitText()) {
      tip.textContent = limitText(); // the language changed
    }
    return count;
  }

  function showBlockWarning() {
    if (window.validationUI && typeof window.validationUI.showWarning === 'function') {
      window.validationUI.showWarning(tt('blocks.warning.threshold',
        'Block count is getting high. Consider simplifying your prompt.'));
    }
  }

  function showBlockLimitWarning() {
    const counter = document.getElementById('blockCounter');
    if (counter && !counter.querySelector('.block-limit-tooltip')) {
      counter.appendChild(limitTooltip());
    }
  }

  // ---- Page globals ------------------------------------------------------------------

  Object.assign(window, {
    workspace: null,
    BLOCK_WARNING_THRESHOLD,
    BLOCK_LIMIT,
    TEXT_FIELD_MAX_LENGTH,
    zervGenerator,
    tt,
    registerBlockDefinitions,
    buildToolbox,
    initBlockly,
    onBlocklyChange,
    getWorkspaceCode,
    reinitializeBlockly,
    loadEditorSounds,
    updateBlockCounter,
    showBlockWarning,
    showBlockLimitWarning,
    updateBlocklyTheme,
    getCurrentBlocklyTheme,
    createDarkTheme,
    getCSSVar,
    overrideDeleteBlockContextMenu,
  });

  // Blockly's message files have all run by now: later scripts must not meet their `define`.
  if (window.blocklyMessages && typeof window.blocklyMessages.endCapture === 'function') {
    window.blocklyMessages.endCapture();
  }
  // Block types register as the script loads, before any workspace exists.
  registerBlockDefinitions();
})();

// ---- Block templates -----------------------------------------------------------------
// Chains saved under a name: the store (`templateManager`, `categoryManager`), one block type
// per template in the "My Templates" category, the expansion of a dropped template block
// into its chain, and the block menu's "Save as Template" with its name dialog.
//
// The store keeps nothing in memory: every operation reads the stored list and every change
// writes the whole list back, so a refused write (full storage) leaves the stored list as
// it was. Such a refusal is thrown to the caller, which reports it.
(function () {
  'use strict';

  if (typeof Blockly === 'undefined') {
    return;
  }

  const STORAGE_KEY = 'tovali-xel-templates';
  const CATEGORY_STORAGE_KEY = 'tovali-xel-template-categories';
  const TEMPLATE_BLOCK_PREFIX = 'tovali_template_';
  const TEMPLATE_VERSION = '2';
  const FILE_TYPE = 'tovali-template';
  const FILE_VERSION = '1.0.0';
  const EXPORTED_FROM = 'Tovali Xel v1.2.0';
  const PREVIEW_LENGTH = 50;
  const RULE = '\u2500'.repeat(10);
  const WHILE_DRAGGING_MS = 50;

  // In the order the template editor offers them.
  const TEMPLATE_ICONS = Object.freeze({
    star: '\u2B50',
    heart: '\u2764\uFE0F',
    lightning: '\u26A1',
    fire: '\u{1F525}',
    leaf: '\u{1F33F}',
    gem: '\u{1F48E}',
    rocket: '\u{1F680}',
    flag: '\u{1F6A9}',
    bookmark: '\u{1F516}',
    folder: '\u{1F4C1}',
    document: '\u{1F4C4}',
    code: '\u{1F4BB}',
    chat: '\u{1F4AC}',
    search: '\u{1F50D}',
    tool: '\u{1F527}',
    custom: '\u{1F4E6}',
  });

  // Hues as the block editor takes them; 0 is red, a real colour.
  const TEMPLATE_COLORS = Object.freeze({
    green: 120, cyan: 180, blue: 230, purple: 290, pink: 330, red: 0, orange: 30, yellow: 60,
  });

  const TEMPLATE_DEFAULTS = Object.freeze({
    color: 330, icon: 'custom', category: 'default', description: '', version: TEMPLATE_VERSION,
  });

  const OPTIONAL_FIELDS = ['color', 'icon', 'category', 'description'];
  const EDITABLE_FIELDS = ['name', 'color', 'icon', 'category', 'description'];

  const text = (key, fallback, params) => window.pageHelpers.text(key, fallback, params);
  const errorText = (error) => window.pageHelpers.errorText(error);

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // The first `length` UTF-16 code units of `value`, one fewer when the cut would split a
  // surrogate pair: a lone surrogate cannot be exported (the back end refuses it).
  function cutToCodeUnits(value, length) {
    if (value.length <= length) {
      return value;
    }
    const code = value.charCodeAt(length - 1);
    const end = code >= 0xd800 && code <= 0xdbff ? length - 1 : length;
    return value.slice(0, end);
  }

  function newId() {
    return Date.now() + '_' + Math.random().toString(36).substr(2, 9);
  }

  function nowText() {
    return new Date().toISOString();
  }

  function deepCopy(value) {
    return JSON.parse(JSON.stringify(value));
  }

  // The stored list under `key`: empty when nothing is stored. A stored value that is not a
  // list is reported, never repaired, so nothing the user had is overwritten unseen.
  function readList(key) {
    const stored = localStorage.getItem(key);
    if (!stored) {
      return [];
    }
    const list = JSON.parse(stored);
    if (!Array.isArray(list)) {
      throw new Error('The stored value of ' + key + ' is not a list');
    }
    return list.filter(isObject);
  }

  // Throws when the storage refuses the write (full); the stored value then stays as it was.
  function writeList(key, list) {
    localStorage.setItem(key, JSON.stringify(list));
  }

  function valueOr(value, fallback) {
    return value === undefined || value === null ? fallback : value;
  }

  function iconFor(key) {
    return Object.prototype.hasOwnProperty.call(TEMPLATE_ICONS, key)
      ? TEMPLATE_ICONS[key] : TEMPLATE_ICONS.custom;
  }

  // A record's hue as a number the editor accepts; a missing or broken one is the default.
  function hueOf(record) {
    const hue = record ? record.color : undefined;
    return typeof hue === 'number' && Number.isFinite(hue) ? hue : TEMPLATE_DEFAULTS.color;
  }

  function currentWorkspace() {
    return window.workspace || null;
  }

  function callGlobal(name, ...args) {
    return typeof window[name] === 'function' ? window[name](...args) : undefined;
  }

  // The user sees why a change was not stored; nothing else has changed.
  function reportStorageFailure(error) {
    console.error('Template storage refused the change:', error);
    window.alert(text('template.storageFailed', 'The templates could not be stored') + ': '
      + errorText(error));
  }

  // ---- Block data ------------------------------------------------------------------

  // Every block of a serialized chain: the block, the chain under `next`, and the blocks in
  // its inputs, with their shadows unless `shadows` is false.
  function forEachBlock(data, visit, shadows = true) {
    if (!isObject(data)) {
      return;
    }
    visit(data);
    if (isObject(data.next)) {
      forEachBlock(data.next.block, visit, shadows);
    }
    if (isObject(data.inputs)) {
      for (const input of Object.values(data.inputs)) {
        if (isObject(input)) {
          forEachBlock(input.block, visit, shadows);
          if (shadows) {
            forEachBlock(input.shadow, visit, shadows);
          }
        }
      }
    }
  }

  // Block types in `data` that the editor does not define: such a chain cannot be placed.
  function unknownBlockTypes(data) {
    const unknown = new Set();
    forEachBlock(data, (block) => {
      if (typeof block.type !== 'string' || !Blockly.Blocks[block.type]) {
        unknown.add(String(block.type));
      }
    });
    return [...unknown];
  }

  // Refuses a chain the editor cannot place, before anything in the workspace changes.
  function placeableCopy(record) {
    if (!isObject(record.blocks)) {
      throw new Error('The template holds no blocks');
    }
    const unknown = unknownBlockTypes(record.blocks);
    if (unknown.length > 0) {
      const error = new Error(text('template.unknownBlocks',
        'This template holds blocks this editor does not know: {types}', { types: unknown.join(', ') }));
      error.unknownBlocks = unknown;
      throw error;
    }
    return deepCopy(record.blocks);
  }

  // Blockly 12.5 moves the canvas by the open flyout's width when the toolbox is updated
  // while a flyout is open (the toolbox counts the flyout into the canvas's origin, the
  // editor's metrics do not), and it stays moved after the flyout closes: the view is put
  // back.
  function updateToolboxKeepingView(ws, toolbox) {
    const view = window.blockEdits.viewOf(ws);
    ws.updateToolbox(toolbox);
    window.blockEdits.restoreView(ws, view);
  }

  function reportPlacementFailure(error) {
    console.error('Template not placed:', error);
    window.alert(error.unknownBlocks ? error.message
      : text('template.placeFailed', 'The template could not be placed') + ': ' + errorText(error));
  }

  // Places the chain `data` as one undo step where the user sees it (see block-edits.js);
  // `preferred(top)` may name a workspace point for its top left. A chain that takes the
  // workspace over the block limit is refused (block-edits.js tells the user). When the
  // editor refuses the placed chain, a plain append is tried once more. A refused chain
  // leaves the workspace as it was, and the user is told.
  function placeChain(data, preferred) {
    const attempt = (place) => window.blockEdits.apply((ws) => {
      const top = Blockly.serialization.blocks.append(deepCopy(data), ws);
      if (place) {
        window.blockEdits.place(ws, top, preferred ? preferred(top) : null);
      }
    });
    try {
      try {
        attempt(true);
      } catch (e) {
        if (e instanceof window.blockEdits.LimitError) {
          throw e;
        }
        console.error('Error inserting template:', e);
        attempt(false);
      }
    } catch (e) {
      if (!(e instanceof window.blockEdits.LimitError)) {
        reportPlacementFailure(e);
      }
    }
  }

  // ---- Categories ------------------------------------------------------------------

  const DEFAULT_CATEGORY = Object.freeze({ id: 'default', name: 'category.default', color: 330, order: 0 });

  function orderOf(category) {
    return typeof category.order === 'number' && Number.isFinite(category.order) ? category.order : 0;
  }

  const categoryManager = {
    STORAGE_KEY: CATEGORY_STORAGE_KEY,
    DEFAULT_CATEGORY,

    getCategories() {
      return [DEFAULT_CATEGORY, ...this.getUserCategories()];
    },

    getUserCategories() {
      return readList(CATEGORY_STORAGE_KEY);
    },

    createCategory(name, color) {
      const categories = this.getUserCategories();
      const largest = categories.reduce((max, c) => Math.max(max, orderOf(c)), 0);
      const category = {
        id: newId(),
        name,
        color: valueOr(color, TEMPLATE_DEFAULTS.color),
        order: largest + 1,
        createdAt: nowText(),
      };
      categories.push(category);
      writeList(CATEGORY_STORAGE_KEY, categories);
      return category;
    },

    updateCategory(id, updates) {
      if (id === DEFAULT_CATEGORY.id) {
        return null;
      }
      const categories = this.getUserCategories();
      const category = categories.find((c) => c.id === id);
      if (!category) {
        return null;
      }
      for (const field of ['name', 'color', 'order']) {
        if (updates && updates[field] !== undefined) {
          category[field] = updates[field];
        }
      }
      writeList(CATEGORY_STORAGE_KEY, categories);
      return category;
    },

    // The category goes and its templates move to the default category. Both lists change
    // or neither: when the templates cannot be written, the category is put back.
    deleteCategory(id) {
      if (id === DEFAULT_CATEGORY.id) {
        return false;
      }
      const categories = this.getUserCategories();
      if (!categories.some((c) => c.id === id)) {
        return false;
      }
      const storedCategories = localStorage.getItem(CATEGORY_STORAGE_KEY);
      writeList(CATEGORY_STORAGE_KEY, categories.filter((c) => c.id !== id));
      try {
        const templates = templateManager.getTemplates();
        for (const template of templates) {
          if (template.category === id) {
            template.category = DEFAULT_CATEGORY.id;
          }
        }
        writeList(STORAGE_KEY, templates);
      } catch (e) {
        localStorage.setItem(CATEGORY_STORAGE_KEY, storedCategories);
        throw e;
      }
      return true;
    },

    getCategoryById(id) {
      if (id === DEFAULT_CATEGORY.id) {
        return DEFAULT_CATEGORY;
      }
      return this.getUserCategories().find((c) => c.id === id) || null;
    },

    getCategoryDisplayName(category) {
      if (!category) {
        return '';
      }
      const name = category.name;
      if (typeof name === 'string' && name.startsWith('category.')) {
        return text(name, name);
      }
      return name ? String(name) : '';
    },

    // Array sort is stable: equal orders keep the default first and the stored sequence.
    getSortedCategories() {
      return this.getCategories().sort((a, b) => orderOf(a) - orderOf(b));
    },
  };

  // ---- Templates -------------------------------------------------------------------

  const templateManager = {
    STORAGE_KEY,
    CATEGORY_STORAGE_KEY,

    // Records of older versions come back migrated, and the migrated list is stored. When
    // that write is refused the list is still answered (and migrated again next time).
    getTemplates() {
      let migrated = false;
      const templates = readList(STORAGE_KEY).map((record) => {
        if (record.version === TEMPLATE_VERSION) {
          return record;
        }
        migrated = true;
        return this.migrateToV2(record);
      });
      if (migrated) {
        try {
          writeList(STORAGE_KEY, templates);
        } catch (e) {
          console.error('Could not store the migrated templates:', e);
        }
      }
      return templates;
    },

    migrateToV2(record) {
      const upgraded = { ...record, version: TEMPLATE_VERSION };
      for (const field of OPTIONAL_FIELDS) {
        upgraded[field] = valueOr(upgraded[field], TEMPLATE_DEFAULTS[field]);
      }
      upgraded.blockCount = this._countBlocks(upgraded.blocks);
      upgraded.previewText = this._generatePreviewText(upgraded.blocks);
      return upgraded;
    },

    saveTemplate(name, block, options) {
      const choices = options || {};
      const templates = this.getTemplates();
      const blocks = Blockly.serialization.blocks.save(block, {
        addCoordinates: false, addInputBlocks: true, addNextBlocks: true,
      });
      const record = {
        id: newId(),
        name,
        blocks,
        createdAt: nowText(),
        version: TEMPLATE_VERSION,
        color: valueOr(choices.color, TEMPLATE_DEFAULTS.color),
        icon: valueOr(choices.icon, TEMPLATE_DEFAULTS.icon),
        category: valueOr(choices.category, TEMPLATE_DEFAULTS.category),
        description: valueOr(choices.description, TEMPLATE_DEFAULTS.description),
        blockCount: this._countBlocks(blocks),
        previewText: this._generatePreviewText(blocks),
      };
      templates.push(record);
      writeList(STORAGE_KEY, templates);
      this.refreshToolbox();
      return record;
    },

    updateTemplate(id, updates) {
      const templates = this.getTemplates();
      const record = templates.find((t) => t.id === id);
      if (!record) {
        return null;
      }
      for (const field of EDITABLE_FIELDS) {
        if (updates && updates[field] !== undefined) {
          record[field] = updates[field];
        }
      }
      writeList(STORAGE_KEY, templates);
      this.refreshToolbox();
      return record;
    },

    getTemplateById(id) {
      return this.getTemplates().find((t) => t.id === id) || null;
    },

    getTemplatesByCategory(categoryId) {
      return this.getTemplates().filter((t) => t.category === categoryId);
    },

    deleteTemplate(id) {
      const templates = this.getTemplates();
      const remaining = templates.filter((t) => t.id !== id);
      if (remaining.length === templates.length) {
        return;
      }
      writeList(STORAGE_KEY, remaining);
      // An open "My Templates" flyout closes before the toolbox is rebuilt.
      const ws = currentWorkspace();
      const toolbox = ws && ws.getToolbox();
      if (toolbox) {
        toolbox.clearSelection();
      }
      this.refreshToolbox();
    },

    // Puts a copy of the chain in view, clear of the other chains, as one undo step.
    insertTemplate(id) {
      const ws = currentWorkspace();
      const template = this.getTemplateById(id);
      if (!template || !ws) {
        return;
      }
      if (ws.getAllBlocks(false).length >= window.BLOCK_LIMIT) {
        window.blockEdits.refusedAtLimit();
        return;
      }
      let copy;
      try {
        copy = placeableCopy(template);
      } catch (e) {
        reportPlacementFailure(e);
        return;
      }
      delete copy.x;
      delete copy.y;
      this._removeBlockIds(copy);
      placeChain(copy, null);
    },

    refreshToolbox() {
      const ws = currentWorkspace();
      if (!ws) {
        return;
      }
      this.registerButtonCallbacks();
      updateToolboxKeepingView(ws, window.buildToolbox());
      // The library keeps an open flyout with what it listed before: list it anew.
      const toolbox = ws.getToolbox();
      if (toolbox) {
        toolbox.refreshSelection();
      }
    },

    // Four buttons per template and the two management buttons of "My Templates".
    registerButtonCallbacks(list) {
      const ws = currentWorkspace();
      if (!ws) {
        return;
      }
      let templates = list;
      if (!templates) {
        try {
          templates = this.getTemplates();
        } catch (e) {
          console.error('Cannot read the templates:', e);
          templates = [];
        }
      }
      for (const template of templates) {
        const id = template.id;
        ws.registerButtonCallback('insert_template_' + id, () => this.insertTemplate(id));
        ws.registerButtonCallback('edit_template_' + id, () => this.showTemplateEditor(id));
        ws.registerButtonCallback('export_template_' + id, () => {
          if (window.templateExportManager) {
            window.templateExportManager.exportTemplate(id);
          }
        });
        ws.registerButtonCallback('delete_template_' + id, () => {
          confirmAndDelete(id).catch((e) => console.error('Deleting the template failed:', e));
        });
      }
      ws.registerButtonCallback('import_template', () => {
        if (window.templateExportManager) {
          window.templateExportManager.importTemplate();
        }
      });
      ws.registerButtonCallback('manage_categories', () => {
        if (window.categoryEditor) {
          window.categoryEditor.showModal();
        }
      });
    },

    showTemplateEditor(id) {
      const template = this.getTemplateById(id);
      if (template) {
        window.dispatchEvent(new CustomEvent('showTemplateEditor', { detail: { template } }));
      }
    },

    // The content of a template file: the members in the order the file lists them is the
    // back end's business; it sorts them.
    exportTemplate(id) {
      const template = this.getTemplateById(id);
      if (!template) {
        return null;
      }
      return {
        type: FILE_TYPE,
        version: FILE_VERSION,
        exportedAt: nowText(),
        exportedFrom: EXPORTED_FROM,
        template: {
          name: template.name,
          description: template.description,
          color: template.color,
          icon: template.icon,
          category: template.category,
          blocks: template.blocks,
          blockCount: template.blockCount,
          previewText: template.previewText,
        },
      };
    },

    // A new record from a read template file; null when the content is refused.
    importTemplate(data) {
      if (!data || data.type !== FILE_TYPE || !data.template) {
        console.error('Invalid template file format');
        return null;
      }
      const source = data.template;
      // A name to show and a chain to place: anything else cannot become a template.
      if (!source.name || !source.blocks || typeof source.name !== 'string' || !isObject(source.blocks)) {
        console.error('Template missing required fields');
        return null;
      }
      const now = nowText();
      const record = {
        id: newId(),
        name: source.name,
        blocks: source.blocks,
        createdAt: now,
        version: TEMPLATE_VERSION,
        color: valueOr(source.color, TEMPLATE_DEFAULTS.color),
        icon: valueOr(source.icon, TEMPLATE_DEFAULTS.icon),
        category: valueOr(source.category, TEMPLATE_DEFAULTS.category),
        description: valueOr(source.description, TEMPLATE_DEFAULTS.description),
        blockCount: source.blockCount ? source.blockCount : this._countBlocks(source.blocks),
        previewText: source.previewText ? source.previewText : this._generatePreviewText(source.blocks),
      };
      if (data.exportedFrom !== undefined) {
        record.importedFrom = data.exportedFrom;
      }
      record.importedAt = now;
      const templates = this.getTemplates();
      templates.push(record);
      writeList(STORAGE_KEY, templates);
      this.refreshToolbox();
      return record;
    },

    _countBlocks(data) {
      let count = 0;
      // Shadows are part of their parent block, not blocks of their own.
      forEachBlock(data, () => { count += 1; }, false);
      return count;
    },

    _generatePreviewText(data) {
      if (!isObject(data)) {
        return '';
      }
      const texts = [];
      this._extractTextFromBlocks(data, texts);
      const joined = texts.join(' ').trim();
      if (joined.length <= PREVIEW_LENGTH) {
        return joined;
      }
      return cutToCodeUnits(joined, PREVIEW_LENGTH - 3) + '...';
    },

    // The block's own field texts, then the chain below it, then the blocks in its inputs.
    _extractTextFromBlocks(data, texts) {
      if (!isObject(data)) {
        return;
      }
      if (isObject(data.fields)) {
        for (const value of Object.values(data.fields)) {
          if (typeof value === 'string' && value.trim() !== '') {
            texts.push(value.trim());
          }
        }
      }
      if (isObject(data.next)) {
        this._extractTextFromBlocks(data.next.block, texts);
      }
      if (isObject(data.inputs)) {
        for (const input of Object.values(data.inputs)) {
          if (isObject(input)) {
            this._extractTextFromBlocks(input.block, texts);
          }
        }
      }
    },

    // So that the editor gives the copies fresh identifiers.
    _removeBlockIds(data) {
      forEachBlock(data, (block) => { delete block.id; });
    },

    // Shared with the template dialogs.
    getIcon: iconFor,
    _cutToCodeUnits: cutToCodeUnits,
    reportStorageFailure,
  };

  async function confirmAndDelete(id) {
    const template = templateManager.getTemplateById(id);
    if (!template) {
      return;
    }
    const agreed = await window.confirm(text('template.deleteConfirm', 'Delete this template?') + '\n' + template.name);
    if (agreed !== true) {
      return;
    }
    try {
      templateManager.deleteTemplate(id);
    } catch (e) {
      reportStorageFailure(e);
    }
  }

  // ---- Template blocks and "My Templates" ------------------------------------------

  function registerTemplateBlock(template) {
    const type = TEMPLATE_BLOCK_PREFIX + template.id;
    delete Blockly.Blocks[type];
    const icon = iconFor(template.icon);
    const name = String(template.name);
    const hue = hueOf(template);
    const tooltip = icon + ' ' + name + ' (' + valueOr(template.blockCount, 0) + ' '
      + text('blocks.counter.label', 'blocks') + ')';
    Blockly.Blocks[type] = {
      init() {
        this.appendDummyInput().appendField(icon + ' ' + name);
        this.setPreviousStatement(true, null);
        this.setNextStatement(true, null);
        this.setColour(hue);
        this.setTooltip(tooltip);
        this.setHelpUrl('');
        this._templateId = template.id;
      },
    };
    // A template block still in the workspace writes nothing.
    window.zervGenerator.forBlock[type] = () => '';
    return type;
  }

  function managementItems() {
    return [
      { kind: 'label', text: RULE },
      { kind: 'button', text: text('category.manage', 'Manage Categories'), callbackkey: 'manage_categories' },
      { kind: 'button', text: text('template.import', 'Import Template'), callbackkey: 'import_template' },
    ];
  }

  function generateTemplateCategory() {
    let templates;
    let categories;
    try {
      templates = templateManager.getTemplates();
      categories = categoryManager.getSortedCategories();
    } catch (e) {
      console.error('Cannot read the templates:', e);
      return [{ kind: 'label', text: text('template.readFailed', 'The saved templates cannot be read') }]
        .concat(managementItems());
    }
    templateManager.registerButtonCallbacks(templates);
    if (templates.length === 0) {
      return [{ kind: 'label', text: text('template.empty', 'No templates saved') }].concat(managementItems());
    }

    const groups = new Map();
    for (const template of templates) {
      const key = template.category ? template.category : DEFAULT_CATEGORY.id;
      if (!groups.has(key)) {
        groups.set(key, []);
      }
      groups.get(key).push(template);
    }
    const items = [];
    for (const category of categories) {
      const members = groups.get(category.id);
      if (!members) {
        continue;
      }
      if (groups.size > 1) {
        items.push({ kind: 'label', text: '\u2500\u2500 ' + categoryManager.getCategoryDisplayName(category) + ' \u2500\u2500' });
      }
      for (const template of members) {
        items.push({ kind: 'block', type: registerTemplateBlock(template) });
      }
    }
    items.push({ kind: 'label', text: RULE });
    for (const template of templates) {
      const label = ': ' + iconFor(template.icon) + ' ' + template.name;
      const id = template.id;
      items.push(
        { kind: 'button', text: text('template.edit', 'Edit') + label, callbackkey: 'edit_template_' + id },
        { kind: 'button', text: text('template.export', 'Export') + label, callbackkey: 'export_template_' + id },
        { kind: 'button', text: text('template.delete', 'Delete') + label, callbackkey: 'delete_template_' + id },
      );
    }
    return items.concat(managementItems());
  }

  function registerTemplateCategory() {
    const ws = currentWorkspace();
    if (!ws) {
      return;
    }
    ws.registerToolboxCategoryCallback('MY_TEMPLATES', generateTemplateCategory);
    templateManager.registerButtonCallbacks();
    console.log('Template category registered');
  }

  // A dropped template block becomes the template's chain, centred on the workspace origin;
  // one undo removes the chain. A chain the editor cannot place is refused before anything
  // in the workspace changes; the refused template block goes again.
  function expandTemplateBlock(templateBlock) {
    const ws = currentWorkspace();
    if (!ws || !templateBlock || templateBlock.isDeadOrDying() || templateBlock.workspace !== ws) {
      return;
    }
    // Removing a block while the user still drags it would leave the editor stuck.
    if (ws.isDragging()) {
      setTimeout(() => expandTemplateBlock(templateBlock), WHILE_DRAGGING_MS);
      return;
    }
    const id = templateBlock._templateId;
    let template = null;
    try {
      template = id ? templateManager.getTemplateById(id) : null;
    } catch (e) {
      console.error('Cannot read the templates:', e);
    }
    if (!template) {
      return;
    }

    if (ws.getAllBlocks(false).length >= window.BLOCK_LIMIT) {
      refuseDrop(ws, templateBlock);
      window.blockEdits.refusedAtLimit();
      return;
    }

    let copy;
    try {
      copy = placeableCopy(template);
    } catch (e) {
      refuseDrop(ws, templateBlock);
      reportPlacementFailure(e);
      return;
    }
    delete copy.x;
    delete copy.y;
    templateManager._removeBlockIds(copy);

    // The template block goes first, as if it had never been dropped (blocks the drop
    // attached below it close up to the block above): the chain's undo step then takes the
    // workspace back to what it was before the drag.
    window.blockEdits.takeBackDrop(ws, templateBlock);
    // The chain is centred on the workspace origin when that covers no other chain.
    placeChain(copy, (top) => {
      const size = top.getHeightWidth();
      return { x: -size.width / 2, y: -size.height / 2 };
    });
  }

  // A refused drop takes the template block away again, as if it had not been dropped: a
  // template block left in the workspace would be saved into the project, which could then
  // not be opened where that template is not defined. Nothing else changes.
  function refuseDrop(ws, templateBlock) {
    window.blockEdits.takeBackDrop(ws, templateBlock);
  }

  // ---- "Save as Template" and its name dialog ----------------------------------------

  // Adds an item to the menu of every block in the editor (not in the flyout), once however
  // often the editor is built.
  function registerBlockMenuItem(id, weight, displayText, callback) {
    if (typeof Blockly === 'undefined' || !Blockly.ContextMenuRegistry) {
      console.error('Blockly not loaded, cannot register the block menu item ' + id);
      return;
    }
    const registry = Blockly.ContextMenuRegistry.registry;
    if (registry.getItem(id)) {
      return;
    }
    try {
      registry.register({
        id,
        weight,
        scopeType: Blockly.ContextMenuRegistry.ScopeType.BLOCK,
        displayText,
        preconditionFn: (scope) => (scope.block && !scope.block.isInFlyout ? 'enabled' : 'hidden'),
        callback,
      });
    } catch (e) {
      console.error('Failed to register the block menu item ' + id + ':', e);
    }
  }

  function registerTemplateContextMenu() {
    registerBlockMenuItem('save_as_template', 10, () => text('template.saveAs', 'Save as Template'), (scope) => {
      const block = scope.block;
      // After the menu has gone.
      setTimeout(() => showTemplateNameModal((name) => saveFromBlock(block, name)), 0);
    });
  }

  function saveFromBlock(block, name) {
    const trimmed = String(name).trim();
    if (trimmed === '') {
      return;
    }
    if (!block || block.isDeadOrDying()) {
      console.warn('The block to save as a template is gone');
      return;
    }
    try {
      templateManager.saveTemplate(trimmed, block);
    } catch (e) {
      reportStorageFailure(e);
    }
  }

  const NAME_DIALOG_MARKUP = `
    <div class="modal-content modal-small template-name-modal" role="dialog" aria-labelledby="templateNameTitle">
      <div class="modal-header">
        <h3 id="templateNameTitle" data-i18n="template.saveAs"></h3>
        <button id="btnCloseTemplateNameModal" class="modal-close" type="button">&times;</button>
      </div>
      <div class="modal-body">
        <label class="template-name-label" for="templateNameInput" data-i18n="template.enterName"></label>
        <input type="text" id="templateNameInput" class="template-name-input" autocomplete="off"
          data-i18n-placeholder="template.namePlaceholder">
      </div>
      <div class="modal-footer">
        <button id="btnCancelTemplateName" class="btn-secondary" type="button" data-i18n="template.cancel"></button>
        <button id="btnSaveTemplateName" class="btn-primary" type="button" data-i18n="template.save"></button>
      </div>
    </div>`;

  // The dialog's markup is made the first time it opens; its texts follow the language
  // like every other static text of the page.
  function nameDialogElements() {
    const overlay = document.getElementById('templateNameModal');
    if (!overlay) {
      return null;
    }
    if (!document.getElementById('templateNameInput')) {
      overlay.innerHTML = NAME_DIALOG_MARKUP;
      callGlobal('updateUIText');
    }
    const input = document.getElementById('templateNameInput');
    return input ? { overlay, input } : null;
  }

  let detachNameDialog = null;

  function showTemplateNameModal(onConfirm) {
    const elements = nameDialogElements();
    if (!elements) {
      return;
    }
    const { overlay, input } = elements;
    // An opening closed from outside may have left its handlers: one pending save only.
    if (detachNameDialog) {
      detachNameDialog();
    }
    const buttons = {
      save: document.getElementById('btnSaveTemplateName'),
      cancel: document.getElementById('btnCancelTemplateName'),
      close: document.getElementById('btnCloseTemplateNameModal'),
    };
    const close = () => {
      overlay.classList.remove('modal-visible');
      detach();
    };
    const save = () => {
      const name = input.value;
      close();
      onConfirm(name);
    };
    const onKey = (event) => {
      // Enter that ends an input method's composition is not the user's Save.
      if (event.isComposing || event.keyCode === 229) {
        return;
      }
      if (event.key === 'Enter') {
        event.preventDefault();
        save();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        close();
      }
    };
    const onOverlay = (event) => {
      if (event.target === overlay) {
        close();
      }
    };
    const listeners = [
      [buttons.save, 'click', save],
      [buttons.cancel, 'click', close],
      [buttons.close, 'click', close],
      [input, 'keydown', onKey],
      [overlay, 'click', onOverlay],
    ].filter(([element]) => element);
    function detach() {
      for (const [element, type, handler] of listeners) {
        element.removeEventListener(type, handler);
      }
      if (detachNameDialog === detach) {
        detachNameDialog = null;
      }
    }
    for (const [element, type, handler] of listeners) {
      element.addEventListener(type, handler);
    }
    detachNameDialog = detach;

    input.value = '';
    overlay.classList.add('modal-visible');
    input.focus();
  }

  Object.assign(window, {
    TEMPLATE_ICONS,
    TEMPLATE_COLORS,
    TEMPLATE_DEFAULTS,
    templateManager,
    categoryManager,
    registerTemplateBlock,
    generateTemplateCategory,
    registerTemplateCategory,
    expandTemplateBlock,
    registerTemplateContextMenu,
    registerBlockMenuItem,
    showTemplateNameModal,
  });
})();
