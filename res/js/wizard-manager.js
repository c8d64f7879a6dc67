// The wizard dialog: a list of wizard cards, one screen per question of the chosen wizard,
// a preview of the blocks the answers lead to, and Apply, which replaces the workspace by
// those blocks as one chain. Also the user's own wizards (stored in local storage with a
// sample that shows how steps, rules and default blocks fit together) and their file.
//
// Records from the store and from files are outside data: every text of theirs goes into
// the page as plain text, and imported records are checked before anything changes.
(function () {
  'use strict';

  if (window.wizardManager) {
    return;
  }

  const STORE_KEY = 'tovali-xel-custom-wizards';
  // A store that cannot be read is kept here before a fresh one replaces it.
  const BACKUP_KEY = 'tovali-xel-custom-wizards-backup';
  const SAMPLE_ID = 'sample_email_wizard';
  const EXPORT_FILE_NAME = 'custom-wizards.json';
  const OUTLINE_MS = 1000;
  const CUSTOM_BADGE = 'Custom'; // the same word in every language

  const FALLBACK_TEXTS = {
    'wizard.sample': 'Sample',
    'wizard.custom.create': 'Create New Wizard',
    'wizard.custom.createDesc': 'Create your own custom wizard',
    'wizard.custom.edit': 'Edit',
    'wizard.custom.delete': 'Delete',
    'wizard.custom.deleteConfirm': 'Delete this wizard?',
    'wizard.custom.export.success': 'Custom wizards exported successfully',
    'wizard.custom.export.error': 'Failed to export the custom wizards',
    'wizard.custom.import.error': 'Failed to read file',
    'wizard.custom.import.invalid': 'Invalid wizard data format',
    'wizard.custom.import.empty': 'No wizards to import',
    'wizard.custom.import.count': '{count} wizard(s) imported',
    'wizard.custom.import.skipped': '{count} wizard(s) left out: their steps, options, rules or blocks are missing or of an unknown type.',
    'wizard.custom.saveFailed': 'The custom wizards could not be saved: the storage is full or unavailable.',
    'wizard.apply.failed': 'The blocks could not be made: {error}',
    'blocks.warning.limit': 'Block limit (100) reached. Remove existing blocks to add more.',
  };

  const { call, errorText, make, locale: currentLocale } = window.pageHelpers;

  function text(key, params) {
    return window.pageHelpers.text(key, FALLBACK_TEXTS[key], params);
  }

  function element(id) {
    return document.getElementById(id);
  }

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function list(value) {
    return Array.isArray(value) ? value : [];
  }

  // The prefix ("custom_", "step_"), the time in milliseconds and four random characters: two
  // records made in the same millisecond (an import of several) still get different ids.
  function freshId(prefix, taken) {
    const alphabet = '0123456789abcdefghijklmnopqrstuvwxyz';
    for (;;) {
      const random = new Uint8Array(4);
      crypto.getRandomValues(random);
      const suffix = Array.from(random, (byte) => alphabet[byte % alphabet.length]).join('');
      const id = prefix + Date.now() + '_' + suffix;
      if (!taken || !taken.has(id)) {
        return id;
      }
    }
  }

  // ---- The sample wizard ----------------------------------------------------------------

  const SAMPLE_TEXTS = {
    ja: {
      name: 'メール作成アシスタント（サンプル）',
      description: 'ステップ→ブロックルール→既定ブロックの関係を理解するためのサンプルです',
      sceneTitle: '場面を選択',
      sceneDescription: 'メールの場面を選んでください。この値がブロックルールの「条件」になります。',
      businessLabel: 'ビジネス',
      businessDescription: '条件値 "business" → ルール1,2 で使用',
      casualLabel: 'カジュアル',
      casualDescription: '条件値 "casual" → ルール3 で使用',
      purposeTitle: '目的を選択',
      purposeDescription: '何のためのメールですか？ステップ1の値と組み合わせてルールが決まります。',
      requestLabel: '依頼',
      requestDescription: '条件値 "request" → ルール1 で使用',
      reportLabel: '報告',
      reportDescription: '条件値 "report" → ルール2 で使用',
      thanksLabel: 'お礼',
      thanksDescription: '条件値 "thanks" → ルール3 で使用',
    },
    en: {
      name: 'Email Assistant (Sample)',
      description: 'A sample to understand the relationship between Steps → Block Rules → Default Blocks',
      sceneTitle: 'Select Scene',
      sceneDescription: 'Choose the email context. This value becomes the "condition" in block rules.',
      businessLabel: 'Business',
      businessDescription: 'Condition value "business" → used in Rule 1, 2',
      casualLabel: 'Casual',
      casualDescription: 'Condition value "casual" → used in Rule 3',
      purposeTitle: 'Select Purpose',
      purposeDescription: 'What is the email for? Combined with Step 1 to determine which rule applies.',
      requestLabel: 'Request',
      requestDescription: 'Condition value "request" → used in Rule 1',
      reportLabel: 'Report',
      reportDescription: 'Condition value "report" → used in Rule 2',
      thanksLabel: 'Thanks',
      thanksDescription: 'Condition value "thanks" → used in Rule 3',
    },
    fr: {
      name: 'Assistant e-mail (Exemple)',
      description: 'Un exemple pour comprendre la relation entre Étapes → Règles de blocs → Blocs par défaut',
      sceneTitle: 'Choisir le contexte',
      sceneDescription: 'Choisissez le contexte de l\'e-mail. Cette valeur devient la "condition" dans les règles.',
      businessLabel: 'Professionnel',
      businessDescription: 'Valeur "business" → utilisée dans Règle 1, 2',
      casualLabel: 'Décontracté',
      casualDescription: 'Valeur "casual" → utilisée dans Règle 3',
      purposeTitle: 'Choisir l\'objectif',
      purposeDescription: 'Quel est le but de l\'e-mail ? Combiné avec l\'Étape 1 pour déterminer la règle.',
      requestLabel: 'Demande',
      requestDescription: 'Valeur "request" → utilisée dans Règle 1',
      reportLabel: 'Rapport',
      reportDescription: 'Valeur "report" → utilisée dans Règle 2',
      thanksLabel: 'Remerciement',
      thanksDescription: 'Valeur "thanks" → utilisée dans Règle 3',
    },
  };

  // [block type, text or null]; the Japanese chains and those of every other language.
  const SAMPLE_BLOCKS = {
    ja: {
      rules: [
        [['tovali_noun', 'ビジネスメール'], ['tovali_particle_wo', null], ['tovali_noun', '依頼内容'],
          ['tovali_particle_ni', null], ['tovali_verb_create', null]],
        [['tovali_noun', '報告書'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]],
        [['tovali_noun', 'お礼メール'], ['tovali_particle_wo', null], ['tovali_verb_create', null]],
      ],
      fallback: [['tovali_noun', 'メール'], ['tovali_particle_wo', null], ['tovali_verb_create', null]],
    },
    other: {
      rules: [
        [['tovali_article_please', null], ['tovali_verb_create', null], ['tovali_article_a', null],
          ['tovali_noun', 'business email']],
        [['tovali_article_please', null], ['tovali_verb_summarize', null], ['tovali_article_the', null],
          ['tovali_noun', 'report']],
        [['tovali_verb_create', null], ['tovali_article_a', null], ['tovali_noun', 'thank-you email']],
      ],
      fallback: [['tovali_verb_create', null], ['tovali_article_a', null], ['tovali_noun', 'email']],
    },
  };

  const SAMPLE_CONDITIONS = [
    { scene: 'business', purpose: 'request' },
    { scene: 'business', purpose: 'report' },
    { scene: 'casual', purpose: 'thanks' },
  ];

  function sampleBlocks(rows) {
    return rows.map(([type, value]) => ({ block_type: type, default_value: value, value_from_step: null }));
  }

  // The sample in the current language; any language without texts of its own reads the
  // Japanese ones, and only Japanese has Japanese chains.
  function createSampleWizard() {
    const locale = currentLocale();
    const texts = SAMPLE_TEXTS[locale] || SAMPLE_TEXTS.ja;
    const blocks = locale === 'ja' ? SAMPLE_BLOCKS.ja : SAMPLE_BLOCKS.other;
    const option = (value) => ({
      value,
      label: texts[value + 'Label'],
      description: texts[value + 'Description'],
    });
    return {
      id: SAMPLE_ID,
      name: texts.name,
      description: texts.description,
      icon: '\u{1F4E7}',
      isCustom: true,
      isSample: true,
      steps: [
        {
          id: 'scene', title: texts.sceneTitle, description: texts.sceneDescription,
          input_type: 'radio', options: [option('business'), option('casual')], required: true,
        },
        {
          id: 'purpose', title: texts.purposeTitle, description: texts.purposeDescription,
          input_type: 'radio', options: [option('request'), option('report'), option('thanks')],
          required: true,
        },
      ],
      block_rules: blocks.rules.map((rows, i) => ({
        conditions: Object.assign({}, SAMPLE_CONDITIONS[i]),
        blocks: sampleBlocks(rows),
      })),
      fallback_blocks: sampleBlocks(blocks.fallback),
    };
  }

  // ---- Records from outside -------------------------------------------------------------

  function isKnownBlockType(type) {
    return typeof type === 'string' && typeof Blockly !== 'undefined'
      && Object.prototype.hasOwnProperty.call(Blockly.Blocks, type);
  }

  function blocksUsable(blocks) {
    return Array.isArray(blocks)
      && blocks.every((block) => isObject(block) && isKnownBlockType(block.block_type));
  }

  // A record the runner and the editor can work with: its lists present with their types,
  // and every block of a type the editor defines.
  function isUsableRecord(record) {
    return isObject(record)
      && Array.isArray(record.steps)
      && record.steps.every((step) => isObject(step) && Array.isArray(step.options)
        && step.options.every(isObject))
      && Array.isArray(record.block_rules)
      && record.block_rules.every((rule) => isObject(rule) && isObject(rule.conditions)
        && blocksUsable(rule.blocks))
      && blocksUsable(record.fallback_blocks);
  }

  // ---- Preview labels -----------------------------------------------------------------

  // Fixed Japanese words in every language.
  const PARTICLE_LABELS = {
    tovali_particle_ga: 'が', tovali_particle_wo: 'を', tovali_particle_ni: 'に',
    tovali_particle_de: 'で', tovali_particle_to: 'と', tovali_particle_he: 'へ',
    tovali_particle_kara: 'から', tovali_particle_made: 'まで', tovali_particle_yori: 'より',
  };
  const VERB_LABELS = {
    tovali_verb_analyze: '分析して', tovali_verb_summarize: '要約して', tovali_verb_translate: '翻訳して',
    tovali_verb_create: '作成して', tovali_verb_generate: '生成して', tovali_verb_convert: '変換して',
    tovali_verb_delete: '削除して', tovali_verb_update: '更新して', tovali_verb_extract: '抽出して',
    tovali_verb_explain: '説明して', tovali_verb_describe: '記述して', tovali_verb_teach: '教えて',
  };
  const ARTICLE_TYPES = ['a', 'an', 'the', 'this', 'that', 'please'];

  function defaultValueOf(block) {
    return typeof block.default_value === 'string' && block.default_value !== '' ? block.default_value : null;
  }

  // The chip's kind class and label of one resolved block.
  function previewChip(block) {
    const type = String(block.block_type);
    const value = defaultValueOf(block);
    if (type.includes('noun')) {
      return ['block-noun', value || 'Noun'];
    }
    if (type.includes('particle')) {
      return ['block-particle', PARTICLE_LABELS[type] || value || type];
    }
    if (type.includes('verb')) {
      return ['block-verb', value || VERB_LABELS[type] || 'Verb'];
    }
    if (type.includes('article')) {
      const word = type.slice('tovali_article_'.length);
      if (type.startsWith('tovali_article_') && ARTICLE_TYPES.includes(word)) {
        return ['block-other', text('blockly.article.' + word + '.label')];
      }
      return ['block-other', value || type];
    }
    if (type === 'tovali_other') {
      return ['block-other', value || 'other'];
    }
    return ['block-other', value || type];
  }

  // ---- The chain in the editor --------------------------------------------------------

  // The chain as the editor's serialization of its first block, made in an editor of its
  // own that nobody sees: an unknown block type fails here, before the user's work is
  // touched.
  function buildChainState(blocks) {
    const scratch = new Blockly.Workspace();
    try {
      let first = null;
      let previous = null;
      for (const spec of blocks) {
        const block = scratch.newBlock(spec.block_type);
        const value = defaultValueOf(spec);
        if (value !== null && block.getField('TEXT')) {
          block.setFieldValue(value, 'TEXT');
        }
        if (previous && previous.nextConnection && block.previousConnection) {
          previous.nextConnection.connect(block.previousConnection);
        }
        first = first || block;
        previous = block;
      }
      const state = Blockly.serialization.blocks.save(first, { addCoordinates: false, saveIds: false });
      state.x = 50;
      state.y = 50;
      return state;
    } finally {
      scratch.dispose();
    }
  }

  // ---- The manager ----------------------------------------------------------------------

  class WizardManager {
    constructor() {
      this.modal = null;
      this.currentStep = -1;
      this.selections = {};
      this.wizardTemplates = [];
      this.activeWizard = null;
      this.invoke = null;
      this.importModeModal = null;
      this.importModeAnswer = null; // resolves the open import question
      this.loadSequence = 0;
      this.unkeptStore = null; // the text of an unreadable store not yet copied aside
      this.templatesRead = null; // the latest read of the list, once the dialog has opened
    }

    async init() {
      this.modal = element('wizardModal');
      if (!this.modal) {
        console.error('Wizard modal not found');
        return;
      }
      this.invoke = call;
      const on = (id, handler) => {
        const control = element(id);
        if (control) {
          control.addEventListener('click', handler);
        }
      };
      on('btnCloseWizardModal', () => this.hideModal());
      on('btnWizardCancel', () => this.hideModal());
      on('btnWizardBack', () => this.handlePrevious());
      on('btnWizardNext', () => this.handleNext());
      on('btnWizardApply', () => this.applyToWorkspace());
      on('btnWizardExport', () => this.logged('Export', () => this.exportCustomWizardsToFile()));
      on('btnWizardImport', () => this.logged('Import', () => this.importCustomWizardsFromFile()));
      this.modal.addEventListener('click', (event) => {
        if (event.target === this.modal) {
          this.hideModal();
        }
      });
      this.initImportModeDialog();
    }

    // The list is read when the dialog first opens, not at start: the first screen does not
    // show it, and its answer would hold the page's start back by a frame or more. Once
    // read, it is read again on each change of language.
    wizardTemplatesRead() {
      if (!this.templatesRead) {
        this.templatesRead = this.loadWizardTemplates();
      }
      return this.templatesRead;
    }

    localeChanged() {
      if (this.templatesRead) {
        this.templatesRead = this.loadWizardTemplates();
      }
      return this.templatesRead;
    }

    logged(label, action) {
      Promise.resolve().then(action).catch((e) => console.error(label + ' failed:', e));
    }

    // ---- The custom wizard store --------------------------------------------------------

    // The store's records with the sample of the current language in them (first when it
    // was missing). Every read writes the store back; a store that cannot be read counts as
    // empty, and is kept under the backup key before anything replaces it.
    loadCustomWizards() {
      let records = [];
      let damaged = null;
      let raw = null;
      try {
        raw = localStorage.getItem(STORE_KEY);
        if (raw !== null) {
          const parsed = JSON.parse(raw);
          if (!Array.isArray(parsed)) {
            throw new Error('the stored value is not a list');
          }
          records = parsed.filter(isObject);
          if (records.length !== parsed.length) {
            damaged = new Error('the stored list holds entries that are not wizards');
          }
        }
      } catch (e) {
        damaged = e;
        records = [];
      }
      if (damaged) {
        console.warn('Failed to load custom wizards:', damaged);
        this.unkeptStore = raw;
      }

      const sample = createSampleWizard();
      const found = records.find((record) => record.id === SAMPLE_ID);
      if (found) {
        for (const key of ['name', 'description', 'steps', 'block_rules', 'fallback_blocks']) {
          found[key] = sample[key];
        }
      } else {
        records.unshift(sample);
      }
      this.saveCustomWizards(records);
      return records;
    }

    // True when the list is stored; a failure (a full storage) is logged and answered false.
    // An unreadable store is replaced only once a copy of it is kept under the backup key.
    saveCustomWizards(records) {
      if (this.unkeptStore !== null) {
        try {
          localStorage.setItem(BACKUP_KEY, this.unkeptStore);
          this.unkeptStore = null;
        } catch (e) {
          console.error('Failed to save custom wizards: no copy of the unreadable store could be kept:', e);
          return false;
        }
      }
      try {
        localStorage.setItem(STORE_KEY, JSON.stringify(records));
        return true;
      } catch (e) {
        console.error('Failed to save custom wizards:', e);
        return false;
      }
    }

    // Stores the list; when that fails the user is told and nothing else changes.
    storeChanged(records) {
      if (!this.saveCustomWizards(records)) {
        alert(text('wizard.custom.saveFailed'));
        return false;
      }
      this.wizardTemplates = this.builtInWizards().concat(records);
      return true;
    }

    builtInWizards() {
      return this.wizardTemplates.filter((record) => !record || record.isCustom !== true);
    }

    // Stores `record` as a new custom wizard; false when it could not be stored.
    addCustomWizard(record) {
      const records = this.loadCustomWizards();
      const stored = Object.assign({}, record);
      stored.id = freshId('custom_', new Set(records.map((r) => r.id)));
      stored.isCustom = true;
      records.push(stored);
      return this.storeChanged(records);
    }

    // Replaces the custom wizard `id` by `record` as a whole; false when it could not be
    // stored.
    updateCustomWizard(id, record) {
      const records = this.loadCustomWizards();
      const index = records.findIndex((r) => r.id === id);
      if (index < 0) {
        return true;
      }
      const stored = Object.assign({}, record);
      stored.id = id;
      stored.isCustom = true;
      records[index] = stored;
      return this.storeChanged(records);
    }

    deleteCustomWizard(id) {
      const records = this.loadCustomWizards().filter((r) => r.id !== id);
      return this.storeChanged(records);
    }

    // ---- Loading the list ---------------------------------------------------------------

    // The built-in wizards of the current language, then the store's. A later load wins
    // over an earlier one still waiting (a quick change of language).
    async loadWizardTemplates() {
      if (!this.invoke) {
        console.warn('Wizard manager not started (no command bridge): the wizard list stays as it is');
        return;
      }
      const sequence = ++this.loadSequence;
      let builtIns = [];
      let failure = null;
      try {
        const answer = await this.invoke('get_wizard_templates', { locale: currentLocale() });
        builtIns = Array.isArray(answer) ? answer : [];
      } catch (e) {
        failure = e;
      }
      if (sequence !== this.loadSequence) {
        return;
      }
      const custom = this.loadCustomWizards();
      if (failure) {
        console.error('Failed to load wizard templates:', failure);
        this.wizardTemplates = custom;
        return;
      }
      this.wizardTemplates = builtIns.concat(custom);
      console.log('Loaded wizard templates:', this.wizardTemplates.length,
        '(built-in ' + builtIns.length + ', custom ' + custom.length + ')');
    }

    // ---- The dialog -----------------------------------------------------------------------

    async showModal() {
      if (!this.modal) {
        return;
      }
      await this.wizardTemplatesRead();
      this.resetState();
      this.modal.classList.add('modal-visible');
    }

    hideModal() {
      if (!this.modal) {
        return;
      }
      this.modal.classList.remove('modal-visible');
      this.resetState();
    }

    resetState() {
      this.currentStep = -1;
      this.selections = {};
      this.activeWizard = null;
      this.renderWizardList();
      this.showScreen('select');
      this.updateButtons();
    }

    showScreen(name) {
      const show = (id, visible) => {
        const node = element(id);
        if (node) {
          node.hidden = !visible;
        }
      };
      show('wizardSelectScreen', name === 'select');
      show('wizardStepContent', name === 'step');
      show('wizardPreviewScreen', name === 'preview');
      show('wizardStepIndicator', name === 'step' || name === 'preview');
      this.showApplyError(null);
    }

    updateButtons() {
      const onList = this.currentStep === -1;
      const atEnd = !!this.activeWizard && this.currentStep >= list(this.activeWizard.steps).length;
      const show = (id, visible) => {
        const node = element(id);
        if (node) {
          node.hidden = !visible;
        }
      };
      show('btnWizardBack', !onList);
      show('btnWizardCancel', true);
      show('btnWizardNext', !onList && !atEnd);
      show('btnWizardApply', !onList && atEnd);
    }

    renderWizardList() {
      const container = element('wizardCardList');
      if (!container) {
        return;
      }
      container.replaceChildren();

      const create = this.card('+', text('wizard.custom.create'), text('wizard.custom.createDesc'));
      create.classList.add('wizard-card-create');
      this.onActivate(create, () => this.openEditor(null));
      container.appendChild(create);

      for (const record of this.wizardTemplates) {
        if (!isObject(record)) {
          continue;
        }
        const card = this.card(record.icon, record.name, record.description);
        const name = card.querySelector('.wizard-card-name');
        if (record.isSample === true) {
          name.appendChild(make('span', 'wizard-custom-badge wizard-sample-badge', text('wizard.sample')));
        } else if (record.isCustom === true) {
          name.appendChild(make('span', 'wizard-custom-badge', CUSTOM_BADGE));
        }
        if (record.isCustom === true) {
          card.appendChild(this.cardActions(record));
        }
        this.onActivate(card, () => this.startWizard(record.id));
        container.appendChild(card);
      }
    }

    card(icon, name, description) {
      const card = make('div', 'wizard-card');
      card.tabIndex = 0;
      card.setAttribute('role', 'button');
      card.appendChild(make('div', 'wizard-card-icon', icon));
      const body = make('div', 'wizard-card-body');
      const title = make('div', 'wizard-card-name');
      title.appendChild(make('span', 'wizard-card-title', name));
      body.appendChild(title);
      body.appendChild(make('div', 'wizard-card-desc', description));
      card.appendChild(body);
      return card;
    }

    // A click on the card, or Enter or Space on it, outside its action buttons.
    onActivate(card, action) {
      card.addEventListener('click', (event) => {
        if (!event.target.closest('.wizard-card-actions')) {
          action();
        }
      });
      card.addEventListener('keydown', (event) => {
        if ((event.key === 'Enter' || event.key === ' ') && event.target === card) {
          event.preventDefault();
          action();
        }
      });
    }

    cardActions(record) {
      const actions = make('div', 'wizard-card-actions');
      const edit = make('button', 'wizard-card-edit', '\u270E');
      edit.type = 'button';
      edit.title = text('wizard.custom.edit');
      edit.addEventListener('click', () => this.openEditor(record));
      const remove = make('button', 'wizard-card-delete', '\u2715');
      remove.type = 'button';
      remove.title = text('wizard.custom.delete');
      remove.addEventListener('click', () => this.logged('Delete', () => this.confirmDelete(record.id)));
      actions.append(edit, remove);
      return actions;
    }

    openEditor(record) {
      const editor = window.wizardEditor;
      if (!editor || typeof editor.showEditor !== 'function') {
        return;
      }
      this.hideModal();
      editor.showEditor(record || undefined);
    }

    async confirmDelete(id) {
      if ((await confirm(text('wizard.custom.deleteConfirm'))) !== true) {
        return;
      }
      this.deleteCustomWizard(id);
      this.renderWizardList();
    }

    startWizard(id) {
      const record = this.wizardTemplates.find((r) => isObject(r) && r.id === id);
      if (!record) {
        console.error('Wizard not found:', id);
        return;
      }
      this.activeWizard = record;
      this.selections = {};
      this.currentStep = 0;
      this.renderStepIndicator();
      this.renderStep(0);
      this.showScreen('step');
      this.updateButtons();
    }

    renderStepIndicator() {
      const indicator = element('wizardStepIndicator');
      if (!indicator || !this.activeWizard) {
        return;
      }
      indicator.replaceChildren();
      const count = list(this.activeWizard.steps).length;
      for (let i = 0; i <= count; i += 1) {
        if (i > 0) {
          const connector = make('div', 'wizard-step-connector');
          connector.classList.toggle('completed', i <= this.currentStep);
          indicator.appendChild(connector);
        }
        const dot = make('div', 'wizard-step-dot', i < this.currentStep ? '\u2713' : String(i + 1));
        dot.classList.toggle('completed', i < this.currentStep);
        dot.classList.toggle('active', i === this.currentStep);
        indicator.appendChild(dot);
      }
    }

    renderStep(index) {
      const steps = list(this.activeWizard && this.activeWizard.steps);
      if (index >= steps.length) {
        return;
      }
      const step = isObject(steps[index]) ? steps[index] : {};
      element('wizardStepTitle').textContent = step.title === undefined || step.title === null ? '' : String(step.title);
      element('wizardStepDescription').textContent =
        step.description === undefined || step.description === null ? '' : String(step.description);
      const area = element('wizardStepOptions');
      area.replaceChildren();
      for (const option of list(step.options)) {
        if (!isObject(option)) {
          continue;
        }
        const row = make('button', 'wizard-option');
        row.type = 'button';
        if (option.icon !== undefined && option.icon !== null && option.icon !== '') {
          row.appendChild(make('span', 'wizard-option-icon', option.icon));
        }
        const body = make('span', 'wizard-option-body');
        body.appendChild(make('span', 'wizard-option-label', option.label));
        if (option.description !== undefined && option.description !== null && option.description !== '') {
          body.appendChild(make('span', 'wizard-option-desc', option.description));
        }
        row.appendChild(body);
        row.classList.toggle('selected', Object.prototype.hasOwnProperty.call(this.selections, step.id)
          && this.selections[step.id] === option.value);
        row.addEventListener('click', () => {
          this.selections[step.id] = option.value;
          for (const other of area.querySelectorAll('.wizard-option')) {
            other.classList.toggle('selected', other === row);
          }
        });
        area.appendChild(row);
      }
      this.renderStepIndicator();
    }

    handleNext() {
      if (!this.activeWizard) {
        return;
      }
      const steps = list(this.activeWizard.steps);
      const step = steps[this.currentStep];
      if (isObject(step) && step.required) {
        const answer = this.selections[step.id];
        if (answer === undefined || answer === null || answer === '') {
          const area = element('wizardStepOptions');
          area.style.outline = '2px solid var(--accent-error)';
          clearTimeout(this.outlineTimer);
          this.outlineTimer = setTimeout(() => {
            area.style.outline = '';
          }, OUTLINE_MS);
          return;
        }
      }
      this.currentStep += 1;
      if (this.currentStep >= steps.length) {
        this.renderPreview();
        this.showScreen('preview');
      } else {
        this.renderStep(this.currentStep);
      }
      this.renderStepIndicator();
      this.updateButtons();
    }

    handlePrevious() {
      if (this.currentStep <= 0) {
        this.resetState();
        return;
      }
      this.currentStep -= 1;
      this.renderStep(this.currentStep);
      this.showScreen('step');
      this.renderStepIndicator();
      this.updateButtons();
    }

    // The blocks of the first rule whose conditions all hold, else the fallback blocks.
    resolveBlocks() {
      if (!this.activeWizard) {
        return [];
      }
      for (const rule of list(this.activeWizard.block_rules)) {
        if (!isObject(rule)) {
          continue;
        }
        const conditions = isObject(rule.conditions) ? rule.conditions : {};
        const holds = Object.keys(conditions).every((stepId) =>
          Object.prototype.hasOwnProperty.call(this.selections, stepId)
          && this.selections[stepId] === conditions[stepId]);
        if (holds) {
          return list(rule.blocks);
        }
      }
      return list(this.activeWizard.fallback_blocks);
    }

    renderPreview() {
      const area = element('wizardPreviewBlocks');
      if (area) {
        area.replaceChildren();
        for (const block of this.resolveBlocks()) {
          if (!isObject(block)) {
            continue;
          }
          const [kind, label] = previewChip(block);
          area.appendChild(make('span', 'wizard-preview-block ' + kind, label));
        }
      }
      this.renderStepIndicator();
    }

    showApplyError(message) {
      const note = element('wizardApplyError');
      if (note) {
        note.textContent = message || '';
        note.hidden = !message;
      }
    }

    // Builds the chain first and only then replaces the workspace with it, as one undo
    // step: a chain that cannot be built, or one over the block limit, leaves the user's
    // blocks as they are.
    async applyToWorkspace() {
      const ws = window.workspace;
      if (!ws) {
        console.warn('Workspace not available');
        return;
      }
      const blocks = this.resolveBlocks().filter(isObject);
      if (blocks.length === 0) {
        console.warn('No blocks to apply');
        return;
      }
      const limit = typeof window.BLOCK_LIMIT === 'number' ? window.BLOCK_LIMIT : 100;
      if (blocks.length > limit) {
        console.warn('Wizard blocks over the block limit:', blocks.length);
        this.showApplyError(text('blocks.warning.limit'));
        return;
      }

      let state;
      try {
        state = buildChainState(blocks);
      } catch (e) {
        console.error('Failed to apply wizard blocks:', e);
        this.showApplyError(text('wizard.apply.failed', { error: errorText(e) }));
        return;
      }

      // The chain replaces the blocks, like Open: unsaved work is not replaced unasked, and
      // a "no" leaves the wizard open as it was. One undo brings the blocks back.
      const manager = window.projectManager;
      const request = await manager.requestReplace();
      if (!request) {
        return;
      }
      try {
        if ((await manager.replaceBlocks(request, { blocks: { languageVersion: 0, blocks: [state] } })) !== 'landed') {
          return;
        }
      } catch (e) {
        console.error('Failed to apply wizard blocks:', e);
        this.showApplyError(text('wizard.apply.failed', { error: errorText(e) }));
        return;
      }
      this.hideModal();
      console.log('Wizard blocks applied to workspace');
    }

    // ---- The custom wizard file -----------------------------------------------------------

    async exportCustomWizardsToFile() {
      const wizards = this.loadCustomWizards();
      if (!this.invoke) {
        console.warn('Command bridge not available: cannot export wizards');
        return;
      }
      try {
        const path = await this.invoke('show_wizard_export_dialog', { defaultName: EXPORT_FILE_NAME });
        if (path === null || path === undefined) {
          return;
        }
        const data = JSON.stringify({ version: 1, exportedAt: new Date().toISOString(), wizards }, null, 2);
        await this.invoke('export_custom_wizards', { path, data });
        alert(text('wizard.custom.export.success'));
      } catch (e) {
        console.error('Failed to export wizards:', e);
        alert(text('wizard.custom.export.error'));
      }
    }

    async importCustomWizardsFromFile() {
      if (!this.invoke) {
        console.warn('Command bridge not available: cannot import wizards');
        return;
      }
      try {
        const path = await this.invoke('show_wizard_import_dialog', {});
        if (path === null || path === undefined) {
          return;
        }
        const content = await this.invoke('import_custom_wizards', { path });
        let parsed;
        try {
          parsed = JSON.parse(content);
        } catch (e) {
          console.error('Failed to import wizards:', e);
          alert(text('wizard.custom.import.invalid'));
          return;
        }
        if (parsed === null) {
          throw new Error('the file holds null');
        }
        const records = Array.isArray(parsed) ? parsed : parsed.wizards;
        if (!Array.isArray(records) || records.length === 0) {
          alert(text('wizard.custom.import.empty'));
          return;
        }

        // Checked before anything changes: only usable records come in.
        const usable = records.filter(isUsableRecord);
        const leftOut = records.length - usable.length;
        const leftOutText = leftOut > 0 ? text('wizard.custom.import.skipped', { count: leftOut }) : '';
        if (usable.length === 0) {
          alert(text('wizard.custom.import.invalid') + '\n\n' + leftOutText);
          return;
        }

        const mode = await this.askImportMode();
        if (mode !== 'merge' && mode !== 'replace') {
          return;
        }
        const prepared = usable.map((record) => {
          const copy = Object.assign({}, record);
          if (typeof copy.id !== 'string' || copy.id === '') {
            copy.id = freshId('custom_');
          }
          copy.isCustom = true;
          return copy;
        });
        let stored = prepared;
        if (mode === 'merge') {
          const existing = this.loadCustomWizards();
          const taken = new Set(existing.map((r) => r.id));
          for (const record of prepared) {
            if (taken.has(record.id)) {
              record.id = freshId('custom_', taken);
              taken.add(record.id);
            }
          }
          stored = existing.concat(prepared);
        }
        if (!this.saveCustomWizards(stored)) {
          alert(text('wizard.custom.saveFailed'));
          return;
        }
        await this.loadWizardTemplates();
        this.renderWizardList();
        const done = text('wizard.custom.import.count', { count: usable.length });
        alert(leftOutText ? done + '\n\n' + leftOutText : done);
      } catch (e) {
        console.error('Failed to import wizards:', e);
        alert(text('wizard.custom.import.error'));
      }
    }

    // ---- The import question: merge, replace or cancel ----------------------------------

    initImportModeDialog() {
      this.importModeModal = element('wizardImportModeModal');
      if (!this.importModeModal) {
        return;
      }
      const answer = (id, mode) => {
        const button = element(id);
        if (button) {
          button.addEventListener('click', () => this.answerImportMode(mode));
        }
      };
      answer('btnWizardImportMerge', 'merge');
      answer('btnWizardImportReplace', 'replace');
      answer('btnWizardImportCancel', 'cancel');
      answer('btnCloseWizardImportMode', 'cancel');
      this.importModeModal.addEventListener('click', (event) => {
        if (event.target === this.importModeModal) {
          this.answerImportMode('cancel');
        }
      });
    }

    // "merge", "replace" or "cancel"; every way of closing the question without choosing
    // (Escape, the close button, a click beside it) cancels.
    askImportMode() {
      if (!this.importModeModal) {
        return Promise.resolve('cancel');
      }
      this.answerImportMode('cancel');
      return new Promise((resolve) => {
        this.importModeAnswer = resolve;
        this.importModeModal.classList.add('modal-visible');
        const merge = element('btnWizardImportMerge');
        if (merge) {
          merge.focus();
        }
      });
    }

    answerImportMode(mode) {
      if (this.importModeModal) {
        this.importModeModal.classList.remove('modal-visible');
      }
      const resolve = this.importModeAnswer;
      this.importModeAnswer = null;
      if (resolve) {
        resolve(mode);
      }
    }
  }

  // The editor makes its step ids by the same rule.
  WizardManager.freshId = freshId;
  window.WizardManager = WizardManager;
  window.wizardManager = new WizardManager();
})();
