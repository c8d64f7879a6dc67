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

  function currentLocale() {
    return typeof window.getLocale === 'function' ? window.getLocale() : 'ja';
  }

  // ---- Block types -------------------------------------------------------------------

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
          .appendField(new Blockly.FieldTextInput(spec.initialText()), 'TEXT');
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
        family: '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif',
        weight: 'normal',
        size: 12,
      },
    });
  }

  function getCurrentBlocklyTheme() {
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
      sounds: true,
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
      return Blockly.inject(host, workspaceOptions());
    } catch (e) {
      host.remove();
      throw e;
    }
  }

  function disposeWorkspace(ws) {
    const host = ws.getInjectionDiv() && ws.getInjectionDiv().parentElement;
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
    try {
      const state = Blockly.serialization.workspaces.save(oldWorkspace);
      const container = document.getElementById('blocklyDiv');
      applyBlocklyMessages();
      registerBlockDefinitions();
      newWorkspace = createWorkspace(container);
      if (state && Object.keys(state).length > 0) {
        Blockly.serialization.workspaces.load(state, newWorkspace);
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
    centreOriginNextFrame(newWorkspace);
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
    if (event.isUiEvent || !ws || event.workspaceId !== ws.id) {
      return;
    }
    const E = Blockly.Events;

    if (event.type === E.BLOCK_CREATE) {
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
        // chain instead of being deleted with it.
        block.dispose(true);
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

  function limitTooltip() {
    const tip = document.createElement('span');
    tip.className = 'block-limit-tooltip';
    tip.textContent = tt('blocks.warning.limit', 'Block limit (100) reached. Remove existing blocks to add more.');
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
    countText.textContent = String(count);
    counter.classList.remove('warning', 'danger');
    counter.querySelectorAll('.block-limit-tooltip').forEach((tip) => tip.remove());
    if (count >= BLOCK_LIMIT) {
      counter.classList.add('danger');
      counter.appendChild(limitTooltip());
    } else if (count >= BLOCK_WARNING_THRESHOLD) {
      counter.classList.add('warning');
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
    zervGenerator,
    tt,
    registerBlockDefinitions,
    buildToolbox,
    initBlockly,
    onBlocklyChange,
    getWorkspaceCode,
    reinitializeBlockly,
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
