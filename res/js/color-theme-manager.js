// The user's colour theme: eleven colours per mode (light, dark), laid over the style
// sheet as inline properties of the root element, with the dialog that edits them.
//
// The one instance reads the stored theme as the script loads but applies nothing before
// `init`, which the boot runs once the editor exists.
(function () {
  'use strict';

  const DEFAULT_COLORS = {
    light: {
      '--bg-primary': '#f5f5f5',
      '--bg-surface': '#ffffff',
      '--bg-header': '#2c3e50',
      '--text-primary': '#333333',
      '--accent-primary': '#2874a6',
      '--blockly-workspace-bg': '#ffffff',
      '--blockly-toolbox-bg': '#f8f9fa',
      '--blockly-flyout-bg': '#f5f5f5',
      '--accent-success': '#28a745',
      '--accent-error': '#dc3545',
      '--accent-warning': '#ffc107',
    },
    dark: {
      '--bg-primary': '#1a1a2e',
      '--bg-surface': '#16213e',
      '--bg-header': '#0f0f23',
      '--text-primary': '#e0e0e0',
      '--accent-primary': '#5dade2',
      '--blockly-workspace-bg': '#1a1a2e',
      '--blockly-toolbox-bg': '#16213e',
      '--blockly-flyout-bg': '#0f0f1a',
      '--accent-success': '#58d68d',
      '--accent-error': '#ec7063',
      '--accent-warning': '#f7dc6f',
    },
  };

  const COLOR_METADATA = {
    '--bg-primary': { group: 'primary', labelKey: 'colorTheme.bgPrimary', label: 'Background Primary' },
    '--bg-surface': { group: 'primary', labelKey: 'colorTheme.bgSurface', label: 'Background Surface' },
    '--bg-header': { group: 'primary', labelKey: 'colorTheme.bgHeader', label: 'Header Background' },
    '--text-primary': { group: 'primary', labelKey: 'colorTheme.textPrimary', label: 'Text Primary' },
    '--accent-primary': { group: 'primary', labelKey: 'colorTheme.accentPrimary', label: 'Accent Primary' },
    '--blockly-workspace-bg': { group: 'blockly', labelKey: 'colorTheme.blocklyWorkspace', label: 'Workspace Background' },
    '--blockly-toolbox-bg': { group: 'blockly', labelKey: 'colorTheme.blocklyToolbox', label: 'Toolbox Background' },
    '--blockly-flyout-bg': { group: 'blockly', labelKey: 'colorTheme.blocklyFlyout', label: 'Flyout Background' },
    '--accent-success': { group: 'accent', labelKey: 'colorTheme.accentSuccess', label: 'Success Color' },
    '--accent-error': { group: 'accent', labelKey: 'colorTheme.accentError', label: 'Error Color' },
    '--accent-warning': { group: 'accent', labelKey: 'colorTheme.accentWarning', label: 'Warning Color' },
  };

  const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;

  // Text on a filled accent (a primary button, a tag, a badge) is white where white reads at
  // 4.5:1 or better on it, else near-black: the user picks the accents and the text follows.
  // The style sheet holds the same choice for the default colours.
  const ACCENT_VARIABLES = ['--accent-primary', '--accent-success', '--accent-error', '--accent-warning'];
  const LIGHT_INK = '#ffffff';
  const DARK_INK = '#1a1a1a';

  function luminance(hex) {
    const channel = (offset) => {
      const value = parseInt(hex.slice(offset, offset + 2), 16) / 255;
      return value <= 0.03928 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
  }

  function inkOn(hex) {
    const background = luminance(hex);
    const onLight = 1.05 / (background + 0.05);
    const onDark = (background + 0.05) / (luminance(DARK_INK) + 0.05);
    return onLight >= 4.5 || onLight >= onDark ? LIGHT_INK : DARK_INK;
  }

  // Sets the ink of every accent of `colors` as --on-accent-...
  function applyInks(root, colors) {
    for (const variable of ACCENT_VARIABLES) {
      const color = colors[variable];
      if (typeof color === 'string' && COLOR_PATTERN.test(color)) {
        root.style.setProperty('--on-' + variable.slice(2), inkOn(color));
      }
    }
  }

  const THEME_STORAGE_KEY = 'tovali-theme';

  function colorThemeT(key, fallback) {
    return typeof window.t === 'function' ? window.t(key) : fallback;
  }

  // "--bg-primary" -> "bg_primary", the suffix of the dialog's element ids.
  function idSuffix(variable) {
    return variable.slice(2).replace(/-/g, '_');
  }

  function isMode(mode) {
    return mode === 'light' || mode === 'dark';
  }

  // An imported map may hold only the known variables, each a #rrggbb colour: the values
  // become style properties of the page.
  function validImportedMap(map) {
    if (!map || typeof map !== 'object' || Array.isArray(map)) {
      return null;
    }
    const clean = {};
    for (const [variable, color] of Object.entries(map)) {
      if (!(variable in COLOR_METADATA) || typeof color !== 'string' || !COLOR_PATTERN.test(color)) {
        return null;
      }
      clean[variable] = color.toLowerCase();
    }
    return clean;
  }

  class ColorThemeManager {
    constructor() {
      this.pendingChanges = null;
      this.currentEditMode = 'light';
      this.lastSelectedEditMode = null;
      this.observer = null;
      this.data = this.loadData();
    }

    loadData() {
      try {
        const stored = localStorage.getItem(ColorThemeManager.STORAGE_KEY);
        if (stored) {
          const parsed = JSON.parse(stored);
          return {
            version: parsed.version || 1,
            light: { ...DEFAULT_COLORS.light, ...(parsed.light || {}) },
            dark: { ...DEFAULT_COLORS.dark, ...(parsed.dark || {}) },
          };
        }
      } catch (e) {
        console.error('Failed to load color theme:', e);
      }
      return { version: 1, light: { ...DEFAULT_COLORS.light }, dark: { ...DEFAULT_COLORS.dark } };
    }

    // True when stored; when the storage refuses (full), the user is told and the stored
    // colours stay as they were.
    saveData() {
      return window.pageHelpers.store(ColorThemeManager.STORAGE_KEY, JSON.stringify(this.data),
        'colorTheme.storageFailed', 'The colour theme could not be stored');
    }

    // Makes `change` to the colours and stores them; when the storage refuses them, the
    // change is taken back: false.
    commitData(change) {
      const previous = this.data;
      this.data = { ...previous, light: { ...previous.light }, dark: { ...previous.dark } };
      change(this.data);
      if (this.saveData()) {
        return true;
      }
      this.data = previous;
      return false;
    }

    getCurrentMode() {
      return document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
    }

    getColor(variable, mode) {
      const m = mode || this.getCurrentMode();
      return this.data[m][variable] || DEFAULT_COLORS[m][variable];
    }

    setColor(variable, color, mode) {
      this.data[mode || this.getCurrentMode()][variable] = color;
    }

    applyTheme() {
      this.applyColors();
      this.updateBlocklyTheme();
    }

    applyColors() {
      const root = document.documentElement;
      const colors = this.data[this.getCurrentMode()];
      for (const [variable, color] of Object.entries(colors)) {
        root.style.setProperty(variable, color);
      }
      applyInks(root, colors);
    }

    applyPreview(colors, mode) {
      if (mode !== this.getCurrentMode()) {
        return;
      }
      const root = document.documentElement;
      for (const [variable, color] of Object.entries(colors)) {
        root.style.setProperty(variable, color);
      }
      applyInks(root, colors);
      // The editor previews the edited colours too.
      this.updateBlocklyTheme({ ...this.data[mode], ...colors });
    }

    updateBlocklyTheme(previewColors) {
      const ws = window.workspace;
      if (!ws || typeof Blockly === 'undefined') {
        return;
      }
      try {
        ws.setTheme(this.blocklyTheme(previewColors));
      } catch (e) {
        console.error('Failed to apply the editor theme:', e);
      }
      this.updateGridColor(ws);
    }

    // The editor takes its grid's colour once, when it is built (in either mode, and again
    // on a change of language): the mode's own colour is put back on every change.
    updateGridColor(ws) {
      const color = getComputedStyle(document.documentElement).getPropertyValue('--blockly-grid-color').trim();
      const svg = typeof ws.getParentSvg === 'function' ? ws.getParentSvg() : null;
      if (!color || !svg) {
        return;
      }
      for (const line of svg.querySelectorAll('pattern[id^="blocklyGridPattern"] line')) {
        line.setAttribute('stroke', color);
      }
    }

    // The editor's theme in the current mode with the user's colours (or `colors`). One
    // name per mode: Blockly keeps a style sheet in the page for every theme name it has
    // drawn, and updates the one of a name it knows when its colours change.
    blocklyTheme(colors) {
      const mode = this.getCurrentMode();
      const dark = mode === 'dark';
      colors = colors || this.data[mode];
      return Blockly.Theme.defineTheme('custom-' + mode, {
        base: Blockly.Themes.Classic,
        componentStyles: {
          workspaceBackgroundColour: colors['--blockly-workspace-bg'],
          toolboxBackgroundColour: colors['--blockly-toolbox-bg'],
          toolboxForegroundColour: dark ? '#e0e0e0' : '#333333',
          flyoutBackgroundColour: colors['--blockly-flyout-bg'],
          flyoutForegroundColour: dark ? '#e0e0e0' : '#333333',
          flyoutOpacity: 1,
          scrollbarColour: dark ? '#404060' : '#888888',
          scrollbarOpacity: 0.8,
          insertionMarkerColour: '#fff',
          insertionMarkerOpacity: 0.3,
          cursorColour: dark ? '#d0d0d0' : '#333333',
        },
        fontStyle: {
          family: 'sans-serif',
          weight: 'normal',
          size: 12,
        },
      });
    }

    // Runs before the editor is built, which then takes its theme from blocklyTheme().
    init() {
      this.applyColors();
      if (!this.observer && typeof MutationObserver === 'function') {
        // Whoever changes the mode, the user's colours of that mode follow.
        this.observer = new MutationObserver(() => this.applyTheme());
        this.observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
      }
    }

    // ---- Dialog ------------------------------------------------------------------------

    modal() {
      return document.getElementById('colorThemeModal');
    }

    showModal() {
      const modal = this.modal();
      if (!modal) {
        return;
      }
      this.pendingChanges = { light: { ...this.data.light }, dark: { ...this.data.dark } };
      this.currentEditMode = this.lastSelectedEditMode || this.getCurrentMode();
      this.updateModalUI();
      modal.classList.add('modal-visible');
    }

    hideModal(revert = true) {
      const modal = this.modal();
      if (!modal) {
        return;
      }
      modal.classList.remove('modal-visible');
      if (revert) {
        this.applyTheme();
        this.lastSelectedEditMode = null;
      }
      this.pendingChanges = null;
    }

    updateModalUI() {
      for (const mode of ['light', 'dark']) {
        const tab = document.getElementById(mode === 'light' ? 'colorThemeTabLight' : 'colorThemeTabDark');
        if (tab) {
          tab.classList.toggle('active', mode === this.currentEditMode);
        }
      }
      const colors = this.pendingChanges ? this.pendingChanges[this.currentEditMode] : this.data[this.currentEditMode];
      for (const variable of Object.keys(COLOR_METADATA)) {
        const value = colors[variable] || DEFAULT_COLORS[this.currentEditMode][variable];
        const input = document.getElementById('colorInput' + idSuffix(variable));
        const label = document.getElementById('colorValue' + idSuffix(variable));
        if (input) {
          input.value = value;
        }
        if (label) {
          label.textContent = String(value).toUpperCase();
        }
      }
    }

    handleColorChange(variable, color) {
      if (!this.pendingChanges) {
        return;
      }
      this.pendingChanges[this.currentEditMode][variable] = color;
      this.applyPreview(this.pendingChanges[this.currentEditMode], this.currentEditMode);
      const label = document.getElementById('colorValue' + idSuffix(variable));
      if (label) {
        label.textContent = color.toUpperCase();
      }
    }

    switchEditMode(mode) {
      if (!isMode(mode)) {
        return;
      }
      this.currentEditMode = mode;
      this.lastSelectedEditMode = mode;
      this.updateModalUI();
    }

    applyChanges() {
      if (!this.pendingChanges) {
        return;
      }
      const pending = this.pendingChanges;
      // Refused: the dialog stays open with the user's colours.
      if (!this.commitData((data) => {
        data.light = { ...pending.light };
        data.dark = { ...pending.dark };
      })) {
        return;
      }
      this.switchSystemTheme(this.currentEditMode);
      this.applyTheme();
      window.dispatchEvent(new CustomEvent('colorthemechange', { detail: { action: 'apply' } }));
      this.hideModal(false);
    }

    // Apply on the other mode's tab shows that mode: the user sees what was applied.
    switchSystemTheme(mode) {
      const root = document.documentElement;
      if (root.getAttribute('data-theme') === mode) {
        return;
      }
      root.setAttribute('data-theme', mode);
      try {
        localStorage.setItem(THEME_STORAGE_KEY, mode);
      } catch (e) {
        console.error('Cannot store the mode:', e);
      }
      if (typeof window.updateThemeButton === 'function') {
        window.updateThemeButton();
      }
    }

    resetCurrentMode() {
      if (this.pendingChanges) {
        this.showResetConfirmDialog();
      }
    }

    showResetConfirmDialog() {
      const dialog = document.getElementById('colorThemeResetConfirmDialog');
      if (!dialog) {
        return;
      }
      const modeName = this.currentEditMode === 'dark'
        ? colorThemeT('colorTheme.darkMode', 'Dark Mode')
        : colorThemeT('colorTheme.lightMode', 'Light Mode');
      const message = document.getElementById('colorThemeResetConfirmMessage');
      if (message) {
        message.textContent = colorThemeT('colorTheme.resetConfirm', 'Reset {mode} colors to defaults?')
          .replace('{mode}', modeName);
      }
      dialog.classList.add('visible');
    }

    hideResetConfirmDialog() {
      const dialog = document.getElementById('colorThemeResetConfirmDialog');
      if (dialog) {
        dialog.classList.remove('visible');
      }
    }

    // Saved at once: a later Cancel of the dialog does not bring the old colours back.
    executeReset() {
      if (!this.pendingChanges) {
        return;
      }
      const mode = this.currentEditMode;
      if (!this.commitData((data) => { data[mode] = { ...DEFAULT_COLORS[mode] }; })) {
        this.hideResetConfirmDialog();
        return;
      }
      this.pendingChanges[mode] = { ...DEFAULT_COLORS[mode] };
      this.updateModalUI();
      this.applyTheme();
      window.dispatchEvent(new CustomEvent('colorthemechange', { detail: { action: 'reset', mode } }));
      this.hideResetConfirmDialog();
    }

    resetToDefaults(mode) {
      const stored = this.commitData((data) => {
        if (isMode(mode)) {
          data[mode] = { ...DEFAULT_COLORS[mode] };
        } else {
          data.light = { ...DEFAULT_COLORS.light };
          data.dark = { ...DEFAULT_COLORS.dark };
        }
      });
      if (!stored) {
        return;
      }
      this.applyTheme();
      window.dispatchEvent(new CustomEvent('colorthemechange',
        { detail: { action: 'reset', mode: isMode(mode) ? mode : '' } }));
    }

    getColorVariables() {
      return Object.entries(COLOR_METADATA).map(([variable, meta]) => ({
        variable,
        group: meta.group,
        labelKey: meta.labelKey,
        label: meta.label,
        lightDefault: DEFAULT_COLORS.light[variable],
        darkDefault: DEFAULT_COLORS.dark[variable],
      }));
    }

    getColorsByGroup(group) {
      return this.getColorVariables().filter((entry) => entry.group === group);
    }

    exportTheme() {
      return JSON.stringify(this.data, null, 2);
    }

    importTheme(text) {
      let imported;
      try {
        const parsed = JSON.parse(text);
        if (!parsed || typeof parsed !== 'object' || !parsed.light || !parsed.dark) {
          throw new Error('Invalid theme structure');
        }
        const light = validImportedMap(parsed.light);
        const dark = validImportedMap(parsed.dark);
        if (!light || !dark) {
          throw new Error('Invalid theme colors: only the theme variables with #rrggbb colours are accepted');
        }
        imported = {
          version: parsed.version || 1,
          light: { ...DEFAULT_COLORS.light, ...light },
          dark: { ...DEFAULT_COLORS.dark, ...dark },
        };
      } catch (e) {
        console.error('Failed to import color theme:', e);
        return false;
      }
      if (!this.commitData((data) => Object.assign(data, imported))) {
        return false;
      }
      this.applyTheme();
      window.dispatchEvent(new CustomEvent('colorthemechange', { detail: { action: 'import' } }));
      return true;
    }
  }

  ColorThemeManager.STORAGE_KEY = 'tovali-xel-color-theme';
  ColorThemeManager.DEFAULT_COLORS = DEFAULT_COLORS;
  ColorThemeManager.COLOR_METADATA = COLOR_METADATA;

  // Wires the dialog's controls; the boot calls it right after the manager's `init`.
  function initColorThemeModal() {
    const manager = window.colorThemeManager;
    if (!manager) {
      return;
    }
    const on = (id, handler) => {
      const node = document.getElementById(id);
      if (node) {
        node.addEventListener('click', handler);
      }
    };
    on('btnCloseColorThemeModal', () => manager.hideModal());
    on('btnCancelColorTheme', () => manager.hideModal());
    on('btnApplyColorTheme', () => manager.applyChanges());
    on('btnResetColorTheme', () => manager.resetCurrentMode());
    on('btnResetConfirmOK', () => manager.executeReset());
    on('btnResetConfirmCancel', () => manager.hideResetConfirmDialog());
    on('colorThemeTabLight', () => manager.switchEditMode('light'));
    on('colorThemeTabDark', () => manager.switchEditMode('dark'));

    const confirm = document.getElementById('colorThemeResetConfirmDialog');
    if (confirm) {
      confirm.addEventListener('click', (event) => {
        if (event.target === confirm) {
          manager.hideResetConfirmDialog();
        }
      });
    }
    const modal = document.getElementById('colorThemeModal');
    if (modal) {
      modal.addEventListener('click', (event) => {
        if (event.target === modal) {
          manager.hideModal();
        }
      });
    }
    for (const variable of Object.keys(COLOR_METADATA)) {
      const input = document.getElementById('colorInput' + idSuffix(variable));
      if (input) {
        input.addEventListener('input', () => manager.handleColorChange(variable, input.value));
      }
    }
  }

  window.ColorThemeManager = ColorThemeManager;
  window.colorThemeManager = new ColorThemeManager();
  if (typeof window.initColorThemeModal !== 'function') {
    window.initColorThemeModal = initColorThemeModal;
  }
})();
