// The validation panel and the pattern suggestions under the prompt preview.
//
// `validationUI` shows the back end's grammar verdict on the current Zerv text, marks the
// blocks it points at and runs its one-click fixes; `patternUI` lists the sentence
// patterns of the language, suggests the best matches for the current text and builds or
// completes a pattern in the editor. Both read `workspace` at the moment of use, because a
// change of language replaces it.
(function () {
  'use strict';

  const WARNING_DURATION_MS = 5000;
  const BLOCK_MARKS = ['validation-block-error', 'validation-block-warning'];
  // The back end splits the Zerv text into words on Unicode White_Space; positions in its
  // findings count those words, so the panel must split the same way.
  const NOT_WHITE_SPACE = /[^\u0009-\u000D\u0020\u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]+/gu;

  function vt(key, fallback) {
    return typeof window.t === 'function' ? window.t(key) : fallback;
  }

  function currentWorkspace() {
    return window.workspace || null;
  }

  const currentLocale = window.pageHelpers.locale;

  function iconSpan(className, symbol) {
    const icon = document.createElement('span');
    icon.className = className;
    icon.textContent = symbol;
    return icon;
  }

  const element = window.pageHelpers.make;

  // Top blocks in the editor's order, each followed by the blocks chained below it: the
  // order in which the editor writes the Zerv text.
  function chainedBlocks(ws) {
    const blocks = [];
    for (const top of ws.getTopBlocks(true)) {
      for (let block = top; block; block = block.getNextBlock()) {
        blocks.push(block);
      }
    }
    return blocks;
  }

  // What one block writes into the Zerv text, without the blocks below it; null when the
  // editor's generator is not available.
  function ownCode(block) {
    const generator = window.zervGenerator;
    if (!generator || typeof generator.blockToCode !== 'function') {
      return null;
    }
    const code = generator.blockToCode(block, true);
    return typeof code === 'string' ? code : Array.isArray(code) ? String(code[0]) : '';
  }

  // Where a block or chain with nothing to attach to goes: at (50, 50) on an otherwise empty
  // canvas (in view), else after the other chains (null: no point of its own).
  const LONE_BLOCK_SPOT = { x: 50, y: 50 };

  function loneSpot(block) {
    return block.workspace.getTopBlocks(false).some((other) => other !== block) ? null : LONE_BLOCK_SPOT;
  }

  // Runs a change of the blocks as one undo step (see block-edits.js); a failure is logged.
  // A change refused at the block limit has told the user already.
  function edit(label, change) {
    try {
      window.blockEdits.apply(change);
    } catch (e) {
      logFailure(label, e);
    }
  }

  function logFailure(label, e) {
    if (!(e instanceof window.blockEdits.LimitError)) {
      console.error(label + ' failed:', e);
    }
  }

  function newRenderedBlock(ws, type, defaultValue) {
    const block = ws.newBlock(type);
    if (typeof defaultValue === 'string' && defaultValue !== '' && block.getField('TEXT')) {
      block.getField('TEXT').setValue(defaultValue);
    }
    block.initSvg();
    block.render();
    return block;
  }

  function connectBelow(upper, lower) {
    if (upper.nextConnection && lower.previousConnection) {
      upper.nextConnection.connect(lower.previousConnection);
    }
  }

  // What each panel (and each finding's item) shows, by a key of the data it was built
  // from: a refresh after each edit rebuilds only what changed, so an unchanged panel costs
  // no layout or drawing and keeps the focus of its buttons.
  const shownKeys = new WeakMap();

  function showUnlessShown(container, data, build) {
    const key = currentLocale() + '\n' + JSON.stringify(data);
    if (shownKeys.get(container) !== key) {
      shownKeys.set(container, key);
      build();
    }
  }

  function forgetShown(container) {
    shownKeys.delete(container);
  }

  const NO_MARK = { text: null, classes: new Set() };

  // The warning text the block shows, or null.
  function shownWarning(block) {
    const icon = block.getIcon(Blockly.icons.WarningIcon.TYPE);
    return icon ? icon.getText() : null;
  }

  // Blockly draws a block whose icons change, and with it every block above it in its
  // chain (a parent may hold its children inside it). These blocks hold none inside them,
  // and an icon changes only its own block's shape, so a block in a chain is drawn alone:
  // the mark of a block added at the end of a long chain costs one block, not the chain.
  function changeIconsAlone(block, change) {
    if (!block.rendered || !block.getParent() || block.getSurroundParent()) {
      change();
      return;
    }
    block.queueRender = () => Promise.resolve();
    try {
      change();
    } finally {
      delete block.queueRender;
    }
    block.renderEfficiently();
    block.updateComponentLocations(block.getRelativeToSurfaceXY());
    block.workspace.resizeContents();
  }

  function setMark(block, mark) {
    if (shownWarning(block) !== mark.text) {
      const hadIcon = shownWarning(block) !== null;
      if (hadIcon && mark.text !== null) {
        block.setWarningText(mark.text); // the icon stays: no drawing
      } else {
        changeIconsAlone(block, () => block.setWarningText(mark.text));
      }
    }
    const root = block.getSvgRoot();
    if (!root) {
      return;
    }
    for (const name of BLOCK_MARKS) {
      if (root.classList.contains(name) !== mark.classes.has(name)) {
        root.classList.toggle(name, mark.classes.has(name));
      }
    }
  }

  const validationUI = {
    displayResult(result) {
      const container = document.getElementById('validationResult');
      if (!container) {
        console.warn('validationResult element not found');
        return;
      }
      showUnlessShown(container, result, () => {
        if (result.isValid && result.warningCount === 0) {
          container.className = 'validation-result validation-success';
          container.replaceChildren(iconSpan('validation-icon', '\u2713'), ' ',
            vt('validation.passed', 'Grammar check passed'));
        } else if (result.errorCount > 0 || result.warningCount > 0) {
          container.className = 'validation-result '
            + (result.errorCount > 0 ? 'validation-error' : 'validation-warning');
          this.renderErrors(container, result);
        } else {
          container.replaceChildren();
        }
      });
    },

    // The summary and one item per finding. Items already shown for the same finding stay:
    // a finding added to a long list draws one item, not all of them again.
    renderErrors(container, result) {
      let summary = container.querySelector(':scope > .validation-summary');
      let list = container.querySelector(':scope > .validation-error-list');
      if (!summary || !list) {
        summary = element('div', 'validation-summary');
        list = element('ul', 'validation-error-list');
        container.replaceChildren(summary, list);
      }
      const counts = [];
      if (result.errorCount > 0) {
        counts.push(result.errorCount + ' ' + (result.errorCount > 1
          ? vt('validation.errors', 'errors') : vt('validation.error', 'error')));
      }
      if (result.warningCount > 0) {
        counts.push(result.warningCount + ' ' + (result.warningCount > 1
          ? vt('validation.warnings', 'warnings') : vt('validation.warning', 'warning')));
      }
      summary.replaceChildren(iconSpan('validation-icon', result.errorCount > 0 ? '\u2717' : '\u26A0'), ' ',
        counts.join(', '));

      // Items by the finding they show; each is used once, in the new order.
      const shown = new Map();
      for (const item of list.children) {
        const key = shownKeys.get(item);
        shown.set(key, [...(shown.get(key) || []), item]);
      }
      (result.errors || []).forEach((entry, i) => {
        const key = JSON.stringify(entry);
        let item = (shown.get(key) || []).shift();
        if (!item) {
          item = this.findingItem(entry);
          shownKeys.set(item, key);
        }
        if (list.children[i] !== item) {
          list.insertBefore(item, list.children[i] || null);
        }
      });
      for (const items of shown.values()) {
        items.forEach((item) => item.remove());
      }
    },

    findingItem(entry) {
      const item = element('li', 'validation-item validation-' + entry.severity);
      item.appendChild(element('span', 'validation-message', entry.message));
      if (entry.autofix) {
        const button = element('button', 'validation-fix-btn', entry.autofix.label);
        button.addEventListener('click', () => this.applyAutoFix(entry.autofix));
        item.appendChild(button);
      } else if (entry.suggestion) {
        item.appendChild(element('span', 'validation-suggestion', ' \u2192 ' + entry.suggestion));
      }
      return item;
    },

    clear() {
      const container = document.getElementById('validationResult');
      if (!container) {
        return;
      }
      forgetShown(container);
      container.className = 'validation-result';
      container.replaceChildren();
      this.clearBlockHighlights();
    },

    showWarning(message) {
      const container = document.getElementById('validationResult');
      if (!container) {
        return;
      }
      forgetShown(container);
      container.className = 'validation-result validation-warning';
      container.replaceChildren(iconSpan('validation-icon', '\u26A0'), ' ', message);
      setTimeout(() => {
        // Another display may have replaced the warning meanwhile.
        if (container.classList.contains('validation-warning')) {
          forgetShown(container);
          container.replaceChildren();
          container.className = 'validation-result';
        }
      }, WARNING_DURATION_MS);
    },

    // Marks the blocks the findings point at: the warning text (the last finding's, when
    // several point at one block) and a class per severity. Only marks that differ from
    // what a block shows are changed: an icon added or removed makes Blockly draw the block
    // again, and a refresh after each edit must not redraw the whole chain.
    highlightBlocks(result, positions) {
      const ws = currentWorkspace();
      if (!ws) {
        return;
      }
      const wanted = new Map();
      for (const entry of (result && Array.isArray(result.errors) ? result.errors : [])) {
        const id = positions && positions[entry.position];
        const block = id ? ws.getBlockById(id) : null;
        if (!block) {
          continue;
        }
        const mark = wanted.get(block) || { text: null, classes: new Set() };
        mark.text = entry.message;
        mark.classes.add(entry.severity === 'error' ? BLOCK_MARKS[0] : BLOCK_MARKS[1]);
        wanted.set(block, mark);
      }
      for (const block of ws.getAllBlocks(false)) {
        setMark(block, wanted.get(block) || NO_MARK);
      }
    },

    clearBlockHighlights() {
      const ws = currentWorkspace();
      if (!ws) {
        return;
      }
      for (const block of ws.getAllBlocks(false)) {
        setMark(block, NO_MARK);
      }
    },

    // Word position -> id of the block that wrote that word. A block may write no word
    // (English and French subject and object particles), or several (texts with spaces,
    // "mettre à jour"), so each block's own words are counted; a word that runs across a
    // block boundary belongs to the block where it starts.
    buildBlockPositions() {
      const positions = {};
      const ws = currentWorkspace();
      if (!ws) {
        return positions;
      }
      const blocks = chainedBlocks(ws);
      let text = '';
      const starts = [];
      for (const block of blocks) {
        const code = ownCode(block);
        if (code === null) {
          // Without the generator, assume one word per block.
          blocks.forEach((b, index) => { positions[index] = b.id; });
          return positions;
        }
        starts.push(text.length);
        text += code;
      }
      let position = 0;
      let owner = 0;
      for (const word of text.matchAll(NOT_WHITE_SPACE)) {
        while (owner + 1 < starts.length && starts[owner + 1] <= word.index) {
          owner += 1;
        }
        positions[position] = blocks[owner].id;
        position += 1;
      }
      return positions;
    },

    applyAutoFix(autofix) {
      const ws = currentWorkspace();
      if (!ws) {
        console.warn('No workspace for the autofix');
        return;
      }
      // The map is taken before the new block exists, so it still matches the text that
      // the finding was made on.
      const positions = this.buildBlockPositions();
      edit('Autofix', () => {
        const targetId = positions[autofix.targetPosition];
        const newBlock = newRenderedBlock(ws, autofix.blockType);
        const target = targetId ? ws.getBlockById(targetId) : null;
        if (target && autofix.actionType === 'insert_before') {
          this.insertBlockBefore(newBlock, target);
        } else if (target && autofix.actionType === 'insert_after') {
          this.insertBlockAfter(newBlock, target);
        } else {
          this.placeBlockAtOrigin(newBlock);
        }
      });
    },

    insertBlockBefore(newBlock, target) {
      const before = target.getPreviousBlock();
      if (target.previousConnection && target.previousConnection.isConnected()) {
        target.previousConnection.disconnect();
      }
      const at = target.getRelativeToSurfaceXY();
      newBlock.moveBy(at.x, at.y);
      if (newBlock.nextConnection && target.previousConnection) {
        newBlock.nextConnection.connect(target.previousConnection);
      }
      if (before && before.nextConnection && newBlock.previousConnection) {
        before.nextConnection.connect(newBlock.previousConnection);
      }
    },

    insertBlockAfter(newBlock, target) {
      const after = target.getNextBlock();
      if (target.nextConnection && target.nextConnection.isConnected()) {
        target.nextConnection.disconnect();
      }
      const at = target.getRelativeToSurfaceXY();
      newBlock.moveBy(at.x, at.y + 40);
      connectBelow(target, newBlock);
      if (after && newBlock.nextConnection && after.previousConnection) {
        newBlock.nextConnection.connect(after.previousConnection);
      }
    },

    placeBlockAtOrigin(block) {
      window.blockEdits.place(block.workspace, block, loneSpot(block));
    },
  };

  // Signatures by the first contained text that matches; "particle" must come after the
  // named particles.
  const SIGNATURES = ['noun', 'particle_ga', 'particle_wo', 'particle_ni', 'particle_de',
    'particle_to', 'particle_he', 'particle_kara', 'particle_made'];

  const patternUI = {
    async loadPatterns() {
      try {
        const patterns = await window.pageHelpers.call('get_patterns', { locale: currentLocale() });
        this.displayPatterns(patterns);
      } catch (e) {
        console.warn('get_patterns failed:', e);
      }
    },

    displayPatterns(patterns) {
      const container = document.getElementById('patternTemplates');
      if (!container) {
        console.warn('patternTemplates element not found');
        return;
      }
      container.replaceChildren();
      const header = element('div', 'pattern-header');
      header.append(iconSpan('pattern-icon', '\u{1F4CB}'), ' ', vt('pattern.header', 'Pattern Templates'));
      const list = element('div', 'pattern-list');
      for (const pattern of patterns || []) {
        const item = element('div', 'pattern-item');
        item.appendChild(element('div', 'pattern-name', pattern.name));
        item.appendChild(element('div', 'pattern-structure', pattern.structure));
        item.appendChild(element('div', 'pattern-example',
          vt('pattern.example', 'Example') + ': ' + pattern.example));
        const button = element('button', 'pattern-apply-btn', vt('pattern.apply', 'Apply'));
        button.addEventListener('click', () => this.applyPattern(pattern));
        item.appendChild(button);
        list.appendChild(item);
      }
      container.append(header, list);
    },

    async analyzeCurrent(dslCode) {
      try {
        const results = await window.pageHelpers.call('analyze_dsl_patterns', { input: dslCode, locale: currentLocale() });
        this.displayMatchResults(results);
      } catch (e) {
        console.warn('analyze_dsl_patterns failed:', e);
      }
    },

    displayMatchResults(results) {
      const container = document.getElementById('patternSuggestions');
      if (!container) {
        return;
      }
      const shown = (results || []).filter((r) => r.matchScore > 0).slice(0, 3);
      showUnlessShown(container, shown, () => {
        container.replaceChildren();
        if (shown.length === 0) {
          return; // the style sheet hides the empty area
        }
        const header = element('div', 'suggestion-header');
        header.append(iconSpan('suggestion-icon', '\u{1F4A1}'), ' ', vt('suggestion.header', 'Recommended Patterns'));
        const list = element('div', 'suggestion-list');
        for (const result of shown) {
          const item = element('div', result.isComplete ? 'suggestion-item suggestion-complete' : 'suggestion-item');
          item.appendChild(element('span', 'suggestion-name', result.patternName));
          item.appendChild(element('span', 'suggestion-score', Math.round(result.matchScore * 100) + '%'));
          if (result.isComplete) {
            item.appendChild(element('span', 'suggestion-badge', vt('suggestion.complete', 'Complete')));
          } else {
            const button = element('button', 'suggestion-apply-btn', vt('suggestion.apply', 'Apply'));
            button.addEventListener('click', () => this.applyPatternById(result.patternId));
            item.appendChild(button);
          }
          list.appendChild(item);
        }
        container.append(header, list);
      });
    },

    clearSuggestions() {
      const container = document.getElementById('patternSuggestions');
      if (container) {
        forgetShown(container);
        container.replaceChildren();
      }
    },

    // Replaces the blocks by the pattern's chain, like Open: unsaved work is not replaced
    // unasked. A build that fails reaches the door, so that nothing counts as landed; the
    // blocks are left as they were.
    async applyPattern(pattern) {
      if (!currentWorkspace()) {
        console.warn('No workspace to build the pattern in');
        return;
      }
      const manager = window.projectManager;
      const request = await manager.requestReplace();
      if (!request) {
        return;
      }
      await manager.land(request, () => window.blockEdits.apply((ws) => {
        ws.clear();
        // The pattern's chain comes at the user's own scale, not a zoom-out made for the
        // work it replaces.
        window.blockEdits.endProgramZoomIfEmpty(ws);
        let first = null;
        let previous = null;
        for (const spec of pattern.blocks || []) {
          const block = newRenderedBlock(ws, spec.blockType, spec.defaultValue);
          if (previous) {
            connectBelow(previous, block);
          } else {
            first = block;
          }
          previous = block;
        }
        if (first) {
          this.placeNewChain(first);
        }
      })).catch((e) => logFailure('Building the pattern', e));
    },

    placeNewChain(first) {
      window.blockEdits.place(first.workspace, first, loneSpot(first));
    },

    async applyPatternById(patternId) {
      try {
        const patterns = await window.pageHelpers.call('get_patterns', { locale: currentLocale() });
        const pattern = (patterns || []).find((p) => p.id === patternId);
        if (pattern) {
          this.completePattern(pattern);
        }
      } catch (e) {
        console.warn('get_patterns failed:', e);
      }
    },

    completePattern(pattern) {
      const ws = currentWorkspace();
      if (!ws) {
        console.warn('No workspace to complete the pattern in');
        return;
      }
      edit('Completing the pattern', () => {
        const current = chainedBlocks(ws);
        let first = current[0] || null;
        let last = current[current.length - 1] || null;
        const specs = pattern.blocks || [];
        const found = this.findPatternMatch(
          current.map((b) => this.getBlockSignature(b.type)),
          specs.map((s) => this.getBlockSignature(s.blockType)));
        const start = found === -1 ? 0 : found;
        const before = specs.slice(0, start);
        const after = specs.slice(start + current.length);

        for (let i = before.length - 1; i >= 0; i -= 1) {
          const block = newRenderedBlock(ws, before[i].blockType, before[i].defaultValue);
          validationUI.insertBlockBefore(block, first);
          first = block;
        }
        let lone = null;
        for (const spec of after) {
          const block = newRenderedBlock(ws, spec.blockType, spec.defaultValue);
          if (last) {
            connectBelow(last, block);
          } else {
            lone = block;
          }
          last = block;
        }
        if (lone) {
          patternUI.placeNewChain(lone);
        }
      });
    },

    getBlockSignature(blockType) {
      const type = String(blockType);
      const named = SIGNATURES.find((s) => type.includes(s));
      if (named) return named;
      if (type.includes('particle')) return 'particle_other';
      if (type.includes('verb')) return 'verb';
      return 'other';
    },

    findPatternMatch(current, pattern) {
      if (current.length === 0) {
        return 0;
      }
      for (let start = 0; start <= pattern.length - current.length; start += 1) {
        if (current.every((signature, i) => pattern[start + i] === signature)) {
          return start;
        }
      }
      return -1;
    },
  };

  window.validationUI = validationUI;
  window.patternUI = patternUI;
})();
