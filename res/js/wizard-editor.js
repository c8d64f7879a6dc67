// The wizard editor: makes a new custom wizard or changes one (name, description, icon,
// steps with their options, block rules with conditions and blocks, and the default blocks
// used when no rule matches). It works on copies; only Save hands a record to the wizard
// manager, which stores it. Every way of closing leads back to the wizard list.
(function () {
  'use strict';

  if (window.wizardEditor) {
    return;
  }

  const DEFAULT_ICON = '\u{1F9D9}';
  const ICONS = ['\u{1F9D9}', '\u{1F50E}', '\u{1F310}', '\u{1F4CB}', '\u26A1', '\u{1F6E0}', '\u{1F680}', '\u2B50'];

  // The blocks a wizard can make: a category, then an item in it. `jaOnly` categories are
  // offered only in Japanese, `articleOnly` ones in every other language.
  const BLOCK_CATEGORIES = [
    {
      id: 'noun', labels: { ja: '名詞', en: 'Noun', fr: 'Nom' },
      items: [{ value: 'tovali_noun', labels: { ja: '名詞', en: 'Noun', fr: 'Nom' }, hasDefault: true }],
    },
    {
      id: 'particle', jaOnly: true, labels: { ja: '助詞', en: 'Particle', fr: 'Particule' },
      items: [['ga', 'が'], ['wo', 'を'], ['ni', 'に'], ['de', 'で'], ['to', 'と'], ['he', 'へ'],
        ['kara', 'から'], ['made', 'まで'], ['yori', 'より']].map(([word, kana]) => {
        const label = kana + ' (' + word + ')';
        return { value: 'tovali_particle_' + word, labels: { ja: label, en: label, fr: label } };
      }),
    },
    {
      id: 'verb', labels: { ja: '動詞', en: 'Verb', fr: 'Verbe' },
      items: [
        { value: 'tovali_verb_analyze', labels: { ja: '分析して', en: 'analyze', fr: 'analyser' } },
        { value: 'tovali_verb_summarize', labels: { ja: '要約して', en: 'summarize', fr: 'résumer' } },
        { value: 'tovali_verb_translate', labels: { ja: '翻訳して', en: 'translate', fr: 'traduire' } },
        { value: 'tovali_verb_create', labels: { ja: '作成して', en: 'create', fr: 'créer' } },
        {
          value: 'tovali_verb_custom', labels: { ja: 'カスタム動詞', en: 'Custom Verb', fr: 'Verbe perso.' },
          hasDefault: true,
        },
      ],
    },
    {
      id: 'other', labels: { ja: 'その他', en: 'Other', fr: 'Autre' },
      items: [{ value: 'tovali_other', labels: { ja: 'その他', en: 'Other', fr: 'Autre' }, hasDefault: true }],
    },
    {
      id: 'article', articleOnly: true, labels: { ja: 'Articles', en: 'Articles', fr: 'Articles' },
      items: [
        { value: 'tovali_article_a', labels: { ja: 'a', en: 'a', fr: 'un' } },
        { value: 'tovali_article_an', labels: { ja: 'an', en: 'an', fr: 'une' } },
        { value: 'tovali_article_the', labels: { ja: 'the', en: 'the', fr: 'le' } },
        { value: 'tovali_article_this', labels: { ja: 'this', en: 'this', fr: 'ce' } },
        { value: 'tovali_article_that', labels: { ja: 'that', en: 'that', fr: 'cette' } },
        { value: 'tovali_article_please', labels: { ja: 'please', en: 'please', fr: 'veuillez' } },
      ],
    },
  ];

  const FALLBACK_TEXTS = {
    'wizard.editor.steps': 'Steps',
    'wizard.editor.rule': 'Rule',
    'wizard.editor.nameRequired': 'Please enter a wizard name',
    'wizard.editor.stepRequired': 'At least one step is required',
  };

  function text(key) {
    return window.pageHelpers.text(key, FALLBACK_TEXTS[key]);
  }

  const { make, locale: currentLocale } = window.pageHelpers;

  function element(id) {
    return document.getElementById(id);
  }

  function button(className, label, action) {
    const node = make('button', className, label);
    node.type = 'button';
    node.addEventListener('click', action);
    return node;
  }

  function input(placeholder, value, onInput) {
    const node = document.createElement('input');
    node.type = 'text';
    node.placeholder = placeholder;
    node.value = value === undefined || value === null ? '' : String(value);
    node.addEventListener('input', () => onInput(node.value));
    return node;
  }

  function select(entries, onChange) {
    const node = document.createElement('select');
    for (const [value, label] of entries) {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = label;
      node.appendChild(option);
    }
    node.addEventListener('change', () => onChange(node.value));
    return node;
  }

  function deepCopy(value) {
    return Array.isArray(value) ? JSON.parse(JSON.stringify(value)) : [];
  }

  function label(labels) {
    return labels[currentLocale()] || labels.en;
  }

  // ---- The catalogue in the current language ------------------------------------------

  function offered(category) {
    const ja = currentLocale() === 'ja';
    return !(category.jaOnly && !ja) && !(category.articleOnly && ja);
  }

  function getCategories() {
    return BLOCK_CATEGORIES.filter(offered).map((category) => ({
      id: category.id,
      label: label(category.labels),
      items: category.items.map((item) => ({ value: item.value, label: label(item.labels), hasDefault: !!item.hasDefault })),
    }));
  }

  function getBlockTypes() {
    return getCategories().flatMap((category) => category.items);
  }

  function findCategoryForValue(type) {
    const category = BLOCK_CATEGORIES.find((c) => c.items.some((item) => item.value === type));
    return category ? category.id : 'noun';
  }

  // The escaped form of a text for markup; the editor itself only ever sets plain text.
  function escapeHtml(value) {
    if (value === undefined || value === null || value === '') {
      return '';
    }
    return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function newBlock() {
    return { block_type: 'tovali_noun', default_value: '' };
  }

  // New step ids carry a random part, so two steps added in one millisecond differ.
  function newStepId() {
    return window.WizardManager.freshId('step_');
  }

  class WizardEditor {
    constructor() {
      this.modal = null;
      this.editingWizard = null;
      this.steps = [];
      this.blockRules = [];
      this.fallbackBlocks = [];
      this.selectedIcon = DEFAULT_ICON;
    }

    init() {
      this.modal = element('wizardEditorModal');
      if (!this.modal) {
        console.error('Wizard editor modal not found');
        return;
      }
      const on = (id, handler) => {
        const control = element(id);
        if (control) {
          control.addEventListener('click', handler);
        }
      };
      on('btnCloseWizardEditor', () => this.hideEditor());
      on('btnWizardEditorCancel', () => this.hideEditor());
      on('btnWizardEditorSave', () => this.saveWizard());
      on('btnAddWizardStep', () => this.addStep());
      on('btnAddBlockRule', () => this.addBlockRule());
      on('btnAddFallbackBlock', () => this.addFallbackBlock());
      this.modal.addEventListener('click', (event) => {
        if (event.target === this.modal) {
          this.hideEditor();
        }
      });

      const picker = element('wizardEditorIconPicker');
      if (picker) {
        picker.replaceChildren();
        for (const icon of ICONS) {
          const option = button('wizard-icon-option', icon, () => {
            this.selectedIcon = icon;
            this.markIcon();
          });
          option.setAttribute('data-icon', icon);
          picker.appendChild(option);
        }
      }
    }

    getCategories() {
      return getCategories();
    }

    getBlockTypes() {
      return getBlockTypes();
    }

    findCategoryForValue(type) {
      return findCategoryForValue(type);
    }

    escapeHtml(value) {
      return escapeHtml(value);
    }

    // Opens on a copy of `record`, or empty for a new wizard.
    showEditor(record) {
      if (!this.modal) {
        return;
      }
      this.editingWizard = record && typeof record === 'object' ? record : null;
      if (this.editingWizard) {
        this.populateFromWizard(this.editingWizard);
      } else {
        this.resetEditor();
      }
      this.renderSteps();
      this.renderBlockRules();
      this.renderFallbackBlocks();
      this.modal.classList.add('modal-visible');
      const body = this.modal.querySelector('.modal-body');
      if (body) {
        body.scrollTop = 0;
      }
    }

    hideEditor() {
      if (this.modal) {
        this.modal.classList.remove('modal-visible');
      }
      if (window.wizardManager && typeof window.wizardManager.showModal === 'function') {
        window.wizardManager.showModal();
      }
    }

    resetEditor() {
      element('wizardEditorName').value = '';
      element('wizardEditorDescription').value = '';
      this.selectedIcon = DEFAULT_ICON;
      this.markIcon();
      this.steps = [];
      this.blockRules = [];
      this.fallbackBlocks = [];
    }

    populateFromWizard(record) {
      const textOf = (value) => (value === undefined || value === null ? '' : String(value));
      element('wizardEditorName').value = textOf(record.name);
      element('wizardEditorDescription').value = textOf(record.description);
      this.selectedIcon = record.icon === undefined || record.icon === null ? DEFAULT_ICON : String(record.icon);
      this.markIcon();
      this.steps = deepCopy(record.steps);
      this.blockRules = deepCopy(record.block_rules);
      this.fallbackBlocks = deepCopy(record.fallback_blocks);
    }

    // Only the option of the chosen icon is marked; an icon outside the eight marks none.
    markIcon() {
      const picker = element('wizardEditorIconPicker');
      if (!picker) {
        return;
      }
      for (const option of picker.querySelectorAll('.wizard-icon-option')) {
        option.classList.toggle('selected', option.getAttribute('data-icon') === this.selectedIcon);
      }
    }

    // ---- Steps ----------------------------------------------------------------------------

    addStep() {
      this.steps.push({
        id: newStepId(),
        title: '',
        description: '',
        input_type: 'radio',
        options: [{ value: '', label: '' }],
        required: true,
      });
      this.renderSteps();
    }

    removeStep(index) {
      this.steps.splice(index, 1);
      this.renderSteps();
    }

    addOption(stepIndex) {
      const step = this.steps[stepIndex];
      if (!Array.isArray(step.options)) {
        step.options = [];
      }
      step.options.push({ value: '', label: '' });
      this.renderSteps();
    }

    removeOption(stepIndex, optionIndex) {
      this.steps[stepIndex].options.splice(optionIndex, 1);
      this.renderSteps();
    }

    // Typing changes the working copy at once without drawing the list again, so the
    // field keeps its focus.
    renderSteps() {
      const container = element('wizardEditorSteps');
      if (!container) {
        return;
      }
      container.replaceChildren();
      this.steps.forEach((step, stepIndex) => {
        const box = make('div', 'wizard-editor-step');
        const header = make('div', 'wizard-editor-item-header');
        header.appendChild(make('span', 'wizard-editor-item-title', text('wizard.editor.steps') + ' ' + (stepIndex + 1)));
        header.appendChild(button('btn-delete', text('wizard.editor.deleteStep'), () => this.removeStep(stepIndex)));
        box.appendChild(header);

        box.appendChild(input(text('wizard.editor.stepTitle'), step.title, (value) => { step.title = value; }));
        box.appendChild(input(text('wizard.editor.stepDescription'), step.description, (value) => {
          step.description = value;
        }));

        const options = make('div', 'wizard-editor-options');
        const optionsHeader = make('div', 'wizard-editor-options-header');
        optionsHeader.appendChild(make('span', 'wizard-editor-label', text('wizard.editor.options')));
        optionsHeader.appendChild(button('btn-add-small', text('wizard.editor.addOption'), () => this.addOption(stepIndex)));
        options.appendChild(optionsHeader);
        (Array.isArray(step.options) ? step.options : []).forEach((option, optionIndex) => {
          const row = make('div', 'wizard-editor-option');
          row.appendChild(input(text('wizard.editor.optionValue'), option.value, (value) => { option.value = value; }));
          row.appendChild(input(text('wizard.editor.optionLabel'), option.label, (value) => { option.label = value; }));
          row.appendChild(button('btn-delete', text('wizard.editor.deleteOption'),
            () => this.removeOption(stepIndex, optionIndex)));
          options.appendChild(row);
        });
        box.appendChild(options);
        container.appendChild(box);
      });
    }

    // ---- Block rules ------------------------------------------------------------------------

    addBlockRule() {
      this.blockRules.push({ conditions: {}, blocks: [newBlock()] });
      this.renderBlockRules();
    }

    removeBlockRule(index) {
      this.blockRules.splice(index, 1);
      this.renderBlockRules();
    }

    addBlockToRule(ruleIndex) {
      this.blockRules[ruleIndex].blocks.push(newBlock());
      this.renderBlockRules();
    }

    removeBlockFromRule(ruleIndex, blockIndex) {
      this.blockRules[ruleIndex].blocks.splice(blockIndex, 1);
      this.renderBlockRules();
    }

    // The condition rows show the steps as they are now; step edits do not draw this list
    // again, adding or removing a rule or a block does.
    renderBlockRules() {
      const container = element('wizardEditorBlockRules');
      if (!container) {
        return;
      }
      container.replaceChildren();
      this.blockRules.forEach((rule, ruleIndex) => {
        if (!rule.conditions || typeof rule.conditions !== 'object' || Array.isArray(rule.conditions)) {
          rule.conditions = {};
        }
        if (!Array.isArray(rule.blocks)) {
          rule.blocks = [];
        }
        const box = make('div', 'wizard-editor-rule');
        const header = make('div', 'wizard-editor-item-header');
        header.appendChild(make('span', 'wizard-editor-item-title', text('wizard.editor.rule') + ' ' + (ruleIndex + 1)));
        header.appendChild(button('btn-delete', text('wizard.editor.deleteRule'), () => this.removeBlockRule(ruleIndex)));
        box.appendChild(header);

        const conditions = make('div', 'wizard-editor-conditions');
        conditions.appendChild(make('span', 'wizard-editor-label', text('wizard.editor.conditions')));
        this.steps.forEach((step, stepIndex) => {
          const row = make('div', 'wizard-editor-condition');
          const title = step.title ? String(step.title) : text('wizard.editor.steps') + ' ' + (stepIndex + 1);
          row.appendChild(make('span', 'wizard-editor-condition-step', title));
          const entries = [['', '--']];
          for (const option of Array.isArray(step.options) ? step.options : []) {
            const value = option.value === undefined || option.value === null ? '' : String(option.value);
            entries.push([value, option.label ? String(option.label) : value]);
          }
          const list = select(entries, (value) => {
            if (value === '') {
              delete rule.conditions[step.id];
            } else {
              rule.conditions[step.id] = value;
            }
          });
          list.className = 'wizard-editor-select';
          const current = rule.conditions[step.id];
          list.value = current === undefined || current === null ? '' : String(current);
          row.appendChild(list);
          conditions.appendChild(row);
        });
        box.appendChild(conditions);

        const blocks = make('div', 'wizard-editor-blocks');
        const blocksHeader = make('div', 'wizard-editor-options-header');
        blocksHeader.appendChild(make('span', 'wizard-editor-label', text('wizard.editor.blocks')));
        blocksHeader.appendChild(button('btn-add-small', '+', () => this.addBlockToRule(ruleIndex)));
        blocks.appendChild(blocksHeader);
        rule.blocks.forEach((block, blockIndex) => {
          blocks.appendChild(this.blockRow(block, () => this.removeBlockFromRule(ruleIndex, blockIndex), false));
        });
        box.appendChild(blocks);
        container.appendChild(box);
      });
    }

    // ---- Default blocks -------------------------------------------------------------------

    addFallbackBlock() {
      this.fallbackBlocks.push(newBlock());
      this.renderFallbackBlocks();
    }

    removeFallbackBlock(index) {
      this.fallbackBlocks.splice(index, 1);
      this.renderFallbackBlocks();
    }

    renderFallbackBlocks() {
      const container = element('wizardEditorFallbackBlocks');
      if (!container) {
        return;
      }
      container.replaceChildren();
      this.fallbackBlocks.forEach((block, index) => {
        container.appendChild(this.blockRow(block, () => this.removeFallbackBlock(index), true));
      });
    }

    // One block: its category, its item within the category, and its default text where
    // the block has a text field.
    blockRow(block, remove, scrollOnFocus) {
      const categories = getCategories();
      const types = getBlockTypes();
      const row = make('div', 'wizard-editor-block');

      const categorySelect = select(categories.map((c) => [c.id, c.label]), (id) => {
        const category = categories.find((c) => c.id === id);
        const first = category.items[0];
        block.block_type = first.value;
        block.default_value = null;
        fillItems(category);
        itemSelect.value = first.value;
        defaultInput.value = '';
        defaultInput.hidden = !first.hasDefault;
      });
      categorySelect.className = 'wizard-editor-select';
      const itemSelect = select([], (value) => {
        block.block_type = value;
        const item = types.find((entry) => entry.value === value);
        defaultInput.hidden = !(item && item.hasDefault);
        if (defaultInput.hidden) {
          defaultInput.value = '';
          block.default_value = null;
        }
      });
      itemSelect.className = 'wizard-editor-select';
      const defaultInput = input(text('wizard.editor.defaultValue'), block.default_value, (value) => {
        block.default_value = value === '' ? null : value;
      });

      function fillItems(category) {
        itemSelect.replaceChildren();
        for (const item of category ? category.items : []) {
          const option = document.createElement('option');
          option.value = item.value;
          option.textContent = item.label;
          itemSelect.appendChild(option);
        }
        itemSelect.hidden = !category || category.items.length <= 1;
      }

      const category = categories.find((c) => c.id === findCategoryForValue(block.block_type));
      if (category) {
        categorySelect.value = category.id;
        fillItems(category);
        itemSelect.value = block.block_type;
      } else {
        // A type of a category this language does not offer: nothing marked; the block
        // keeps its type until a category is chosen.
        categorySelect.selectedIndex = -1;
        fillItems(null);
      }
      const item = types.find((entry) => entry.value === block.block_type);
      defaultInput.hidden = !(item && item.hasDefault);

      if (scrollOnFocus) {
        const scroll = () => {
          const body = this.modal.querySelector('.modal-body');
          if (body) {
            body.scrollTop = body.scrollHeight;
          }
        };
        categorySelect.addEventListener('focus', scroll);
        itemSelect.addEventListener('focus', scroll);
      }

      row.append(categorySelect, itemSelect, defaultInput, button('btn-delete-block', '\u2715', remove));
      return row;
    }

    // ---- Saving -----------------------------------------------------------------------------

    buildRecord(name, description) {
      const textOf = (value) => (value === undefined || value === null ? '' : value);
      const blockRecord = (block) => ({
        block_type: block.block_type,
        default_value: block.default_value ? block.default_value : null,
        value_from_step: block.value_from_step ? block.value_from_step : null,
      });
      return {
        name,
        description,
        icon: this.selectedIcon,
        steps: this.steps.map((step) => ({
          id: step.id,
          title: textOf(step.title),
          description: textOf(step.description),
          input_type: step.input_type || 'radio',
          options: (Array.isArray(step.options) ? step.options : []).filter((o) => o && (o.value || o.label)),
          required: step.required !== false,
        })),
        block_rules: this.blockRules.map((rule) => ({
          conditions: Object.assign({}, rule.conditions),
          blocks: rule.blocks.map(blockRecord),
        })),
        fallback_blocks: this.fallbackBlocks.map(blockRecord),
      };
    }

    saveWizard() {
      const name = element('wizardEditorName').value.trim();
      const description = element('wizardEditorDescription').value.trim();
      if (name === '') {
        alert(text('wizard.editor.nameRequired'));
        element('wizardEditorName').focus();
        return;
      }
      if (this.steps.length === 0) {
        alert(text('wizard.editor.stepRequired'));
        return;
      }
      const record = this.buildRecord(name, description);
      const manager = window.wizardManager;
      if (!manager) {
        return;
      }
      const editing = this.editingWizard;
      const stored = editing && editing.id
        ? manager.updateCustomWizard(editing.id, record)
        : manager.addCustomWizard(record);
      // A store that could not be written was reported; the work stays open.
      if (stored === false) {
        return;
      }
      this.hideEditor();
    }
  }

  window.WizardEditor = WizardEditor;
  window.wizardEditor = new WizardEditor();
})();
