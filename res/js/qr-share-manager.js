// The QR share dialog: the current work (its blocks, the project's name and the interface
// language) as a QR code image that can be saved as PNG, and work read back from such an
// image and applied to the editor.
//
// What travels is the workspace state; the Zerv text only tells whether there is anything
// to share. Everything read from an image is shown as plain text.
(function () {
  'use strict';

  if (window.qrShareManager) {
    return;
  }

  const DEFAULT_NAME = 'Untitled';
  const MESSAGE_MS = 5000;

  const FALLBACK_TEXTS = {
    'qr.noDsl': 'No prompt available. Please create a prompt first.',
    'qr.dataSize': 'Data size: {size} bytes',
    'qr.generated': 'QR code generated',
    'qr.generateFailed': 'QR code generation failed',
    'qr.saved': 'QR code saved',
    'qr.saveFailed': 'QR code save failed',
    'qr.decodeFailed': 'QR code decoding failed',
    'qr.decodeTimeout': 'The picture could not be read in time',
    'qr.imported': 'Imported from QR code',
    'qr.notImported.superseded': 'The QR code was not imported: you asked for other work after asking to import it.',
    'qr.import.name': 'Project Name',
    'qr.import.locale': 'Language',
    'qr.import.dsl': 'DSL',
    'qr.import.apply': 'Apply to Workspace',
    'qr.import.legacyFormat': 'Legacy QR format. Please use a QR code generated with v2.0.0 or later.',
  };

  const { errorText } = window.pageHelpers;

  // The back end's texts are English in every language; this one, which a user meets with
  // any large or odd picture, is shown in the page's language.
  const DECODE_TIMEOUT_TEXT = 'The picture could not be read in time';

  function text(key, params) {
    return window.pageHelpers.text(key, FALLBACK_TEXTS[key], params);
  }

  function element(id) {
    return document.getElementById(id);
  }

  function projectManager() {
    const manager = window.projectManager;
    return manager && typeof manager === 'object' ? manager : null;
  }

  function blocklyReady() {
    return !!window.workspace && typeof Blockly !== 'undefined';
  }

  // A payload of this version with blocks can be applied; older ones carry only text.
  function isApplicable(payload) {
    return !!payload && payload.v === 2 && typeof payload.ws === 'string' && payload.ws !== '';
  }

  // The proposed file name: ASCII letters, digits, "_" and "-" kept, every other UTF-16
  // code unit an "_".
  function fileNameFor(name) {
    return String(name).replace(/[^A-Za-z0-9_-]/g, '_');
  }

  class QrShareManager {
    constructor() {
      this.invoke = null;
      this.currentQrImage = null;
      this.messageTimer = null;
    }

    async init() {
      // `invoke` is the page's bridge function, set by the boot before the features start.
      if (typeof window.invoke !== 'function') {
        console.error('QR share: the command bridge is not available');
        return;
      }
      this.invoke = window.pageHelpers.call;
      this.setupEventListeners();
    }

    setupEventListeners() {
      const on = (id, handler) => {
        const control = element(id);
        if (control) {
          control.addEventListener('click', handler);
        }
      };
      const run = (label, action) => () => {
        action().catch((e) => console.error('QR share: ' + label + ' failed:', e));
      };
      on('btnQrShare', () => this.showModal());
      on('btnCloseQrModal', () => this.hideModal());
      on('qrTabGenerate', () => this.switchTab('generate'));
      on('qrTabImport', () => this.switchTab('import'));
      on('btnGenerateQr', run('generate', () => this.generateQr()));
      on('btnSaveQr', run('save', () => this.saveQr()));
      on('btnImportQr', run('import', () => this.importQr()));
      const overlay = element('qrShareModal');
      if (overlay) {
        overlay.addEventListener('click', (event) => {
          if (event.target === overlay) {
            this.hideModal();
          }
        });
      }
    }

    showModal() {
      const overlay = element('qrShareModal');
      if (!overlay) {
        return;
      }
      overlay.classList.add('modal-visible');
      this.switchTab('generate');
    }

    hideModal() {
      const overlay = element('qrShareModal');
      if (overlay) {
        overlay.classList.remove('modal-visible');
      }
    }

    switchTab(tab) {
      const generate = tab === 'generate';
      const tabGenerate = element('qrTabGenerate');
      const tabImport = element('qrTabImport');
      const panelGenerate = element('qrPanelGenerate');
      const panelImport = element('qrPanelImport');
      if (tabGenerate) tabGenerate.classList.toggle('active', generate);
      if (tabImport) tabImport.classList.toggle('active', !generate);
      if (panelGenerate) panelGenerate.style.display = generate ? 'block' : 'none';
      if (panelImport) panelImport.style.display = generate ? 'none' : 'block';
    }

    getCurrentDsl() {
      return typeof window.getWorkspaceCode === 'function' ? window.getWorkspaceCode() : '';
    }

    getProjectName() {
      const manager = projectManager();
      const project = manager && typeof manager.getCurrentProject === 'function'
        ? manager.getCurrentProject() : null;
      return project && project.metadata && typeof project.metadata.name === 'string'
        ? project.metadata.name : DEFAULT_NAME;
    }

    getWorkspaceState() {
      if (!blocklyReady()) {
        return '{}';
      }
      return JSON.stringify(Blockly.serialization.workspaces.save(window.workspace));
    }

    getLocale() {
      return typeof window.getLocale === 'function' ? window.getLocale() : 'ja';
    }

    async generateQr() {
      if (!this.invoke) {
        return;
      }
      if (this.getCurrentDsl().trim() === '') {
        this.showQrMessage(text('qr.noDsl'), 'error');
        return;
      }
      try {
        const result = await this.invoke('generate_qr_code', {
          name: this.getProjectName(),
          workspaceState: this.getWorkspaceState(),
          locale: this.getLocale(),
        });
        if (result && result.success && result.imageData) {
          this.currentQrImage = result.imageData;
          const image = element('qrPreviewImage');
          if (image) {
            image.src = result.imageData;
            image.style.display = 'block';
          }
          const size = element('qrDataSize');
          if (size) {
            size.textContent = text('qr.dataSize', { size: result.dataSize });
          }
          const save = element('btnSaveQr');
          if (save) {
            save.disabled = false;
          }
          this.showQrMessage(text('qr.generated'), 'success');
        } else {
          this.showQrMessage((result && result.error) || text('qr.generateFailed'), 'error');
        }
      } catch (e) {
        console.error('QR share: generate_qr_code failed:', e);
        this.showQrMessage(errorText(e), 'error');
      }
    }

    // The file is made from the work as it is now, not from the image on show.
    async saveQr() {
      if (!this.invoke || !this.currentQrImage) {
        return;
      }
      const name = this.getProjectName();
      const workspaceState = this.getWorkspaceState();
      const locale = this.getLocale();
      try {
        const path = await this.invoke('show_qr_save_dialog', { defaultName: fileNameFor(name) });
        if (!path) {
          return;
        }
        const result = await this.invoke('save_qr_code', { name, workspaceState, locale, path });
        if (result && result.success) {
          this.showQrMessage(text('qr.saved'), 'success');
        } else {
          this.showQrMessage((result && result.error) || text('qr.saveFailed'), 'error');
        }
      } catch (e) {
        console.error('QR share: saving failed:', e);
        this.showQrMessage(errorText(e), 'error');
      }
    }

    async importQr() {
      if (!this.invoke) {
        return;
      }
      try {
        const path = await this.invoke('show_qr_open_dialog', {});
        if (!path) {
          return;
        }
        const result = await this.invoke('decode_qr_code', { path });
        if (result && result.success && result.data) {
          this.showImportPreview(result.data);
        } else {
          const error = result && result.error;
          const shown = error === DECODE_TIMEOUT_TEXT ? text('qr.decodeTimeout') : error;
          this.showQrMessage(shown || text('qr.decodeFailed'), 'error');
        }
      } catch (e) {
        console.error('QR share: importing failed:', e);
        this.showQrMessage(errorText(e), 'error');
      }
    }

    // Values from the image go in as text only. The labels are those of the language at
    // this moment.
    showImportPreview(payload) {
      const preview = element('qrImportPreview');
      if (!preview) {
        return;
      }
      const applicable = isApplicable(payload);
      const info = document.createElement('div');
      info.className = 'qr-import-info';
      const field = (labelKey, value) => {
        const row = document.createElement('div');
        row.className = 'qr-import-field';
        const label = document.createElement('strong');
        label.textContent = text(labelKey);
        row.append(label, ': ');
        if (value !== undefined) {
          row.append(String(value));
        }
        info.appendChild(row);
        return row;
      };
      field('qr.import.name', payload.name);
      field('qr.import.locale', payload.locale);
      if (!applicable && typeof payload.dsl === 'string' && payload.dsl !== '') {
        const row = field('qr.import.dsl');
        const dsl = document.createElement('pre');
        dsl.className = 'qr-import-dsl';
        dsl.textContent = payload.dsl;
        row.appendChild(dsl);
      }

      const children = [info];
      if (applicable) {
        const apply = document.createElement('button');
        apply.id = 'btnApplyImport';
        apply.className = 'btn-primary';
        apply.textContent = text('qr.import.apply');
        apply.addEventListener('click', () => {
          this.applyImport(payload).catch((e) => console.error('QR share: applying failed:', e));
        });
        children.push(apply);
      } else {
        const legacy = document.createElement('div');
        legacy.className = 'qr-message qr-message-error';
        legacy.style.display = 'block';
        legacy.textContent = text('qr.import.legacyFormat');
        children.push(legacy);
      }
      preview.replaceChildren(...children);
      preview.style.display = 'block';
    }

    // Applies the payload's blocks and language. Nothing changes until the blocks are known
    // to load: a state that does not parse, that the editor refuses or that would pass the
    // block limit leaves the work, the view, the language, the project and its
    // unsaved-changes flag as they were. Unsaved work is discarded only when the user
    // agrees, as for Open.
    async applyImport(payload) {
      if (!isApplicable(payload)) {
        return;
      }
      const manager = projectManager();
      let state = null;
      if (blocklyReady()) {
        try {
          state = JSON.parse(payload.ws);
          if (manager && typeof manager.checkWorkspaceState === 'function') {
            window.blockEdits.checkReplaceCount(manager.checkWorkspaceState(state));
          }
        } catch (e) {
          console.error('QR share: the blocks cannot be loaded:', e);
          this.showQrMessage(errorText(e), 'error');
          return;
        }
      }
      // Asked at the user's action; a slow open that lands meanwhile replaces what was asked
      // about, and the blocks land only as the door allows (see the project manager).
      const request = await manager.requestReplace();
      if (!request) {
        return;
      }

      // The language and the blocks arrive together, in one task: the editor is rebuilt in
      // the language (a rebuild starts a new undo list), then the blocks take the place of
      // its content as one undo step. Should the blocks fail after all, the language goes
      // back.
      const previousLocale = this.getLocale();
      const locale = payload.locale;
      const switchLocale = typeof locale === 'string' && locale !== '' && locale !== previousLocale
        && window.i18n && typeof window.i18n.setLocale === 'function';
      let outcome;
      try {
        outcome = await manager.land(request, () => {
          if (switchLocale) {
            window.i18n.setLocale(locale);
          }
          try {
            if (state !== null) {
              window.blockEdits.replace(state);
            }
          } catch (e) {
            if (switchLocale) {
              window.i18n.setLocale(previousLocale);
            }
            throw e;
          }
        });
      } catch (e) {
        console.error('QR share: loading the blocks failed:', e);
        this.showQrMessage(errorText(e), 'error');
        return;
      }
      if (outcome === 'superseded') {
        this.showQrMessage(text('qr.notImported.superseded'), 'error');
        return;
      }
      if (outcome !== 'landed') {
        return;
      }
      this.hideModal();
      this.showQrMessage(text('qr.imported'), 'success');
    }

    // A message stays 5 seconds after it was shown, also when it replaced an earlier one.
    showQrMessage(message, kind) {
      const line = element('qrMessage');
      if (!line) {
        return;
      }
      line.textContent = String(message);
      line.className = 'qr-message qr-message-' + kind;
      line.style.display = 'block';
      clearTimeout(this.messageTimer);
      this.messageTimer = setTimeout(() => {
        line.style.display = 'none';
      }, MESSAGE_MS);
    }

    // For callers that build markup: the text with its markup characters escaped.
    escapeHtml(value) {
      return String(value)
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;')
        .replace(/'/g, '&#39;');
    }
  }

  window.QrShareManager = QrShareManager;
  window.qrShareManager = new QrShareManager();
})();
