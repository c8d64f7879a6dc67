// The template editor: name, description, category, icon and colour of one template, with a
// live preview; a category can be created on the way. Opened by the edit button of a template
// in "My Templates" through the window event `showTemplateEditor`. The template's blocks are
// never changed here.
(function () {
  'use strict';

  const { text } = window.pageHelpers;
  const DEFAULT_ICON = 'custom';
  const DEFAULT_HUE = 330;

  const MARKUP = `
    <div class="modal-content modal-wide template-editor-modal" role="dialog" aria-labelledby="templateEditorTitle">
      <div class="modal-header">
        <h3 id="templateEditorTitle" data-i18n="template.editor.title"></h3>
        <button id="btnCloseTemplateEditor" class="modal-close" type="button">&times;</button>
      </div>
      <div class="modal-body">
        <div class="template-editor-grid">
          <div class="template-settings">
            <div class="template-field">
              <label for="templateName" data-i18n="template.editor.name"></label>
              <input type="text" id="templateName" autocomplete="off" data-i18n-placeholder="template.namePlaceholder">
            </div>
            <div class="template-field">
              <label for="templateDescription" data-i18n="template.editor.description"></label>
              <textarea id="templateDescription" rows="2" data-i18n-placeholder="template.editor.descriptionPlaceholder"></textarea>
            </div>
            <div class="template-field">
              <label for="templateCategory" data-i18n="template.editor.category"></label>
              <div class="template-category-row">
                <select id="templateCategory">
                  <option value="" data-i18n="template.editor.noCategory"></option>
                </select>
                <button id="btnNewCategory" class="btn-secondary btn-small" type="button"
                  data-i18n-title="template.editor.newCategory">+</button>
              </div>
            </div>
            <div class="template-field">
              <span class="template-field-label" data-i18n="template.editor.icon"></span>
              <div id="templateIconSelector" class="icon-selector"></div>
            </div>
            <div class="template-field">
              <span class="template-field-label" data-i18n="template.editor.color"></span>
              <div id="templateColorSelector" class="color-selector"></div>
            </div>
          </div>
          <div class="template-preview">
            <span class="template-field-label" data-i18n="template.editor.preview"></span>
            <div class="template-preview-box">
              <div class="template-preview-header">
                <span id="templatePreviewIcon" class="template-preview-icon"></span>
                <span id="templatePreviewName" class="template-preview-name"></span>
              </div>
              <div class="template-preview-body">
                <div id="templatePreviewBlocks" class="template-preview-blocks"></div>
                <div id="templatePreviewText" class="template-preview-text"></div>
              </div>
            </div>
          </div>
        </div>
      </div>
      <div class="modal-footer">
        <button id="btnCancelTemplateEdit" class="btn-secondary" type="button" data-i18n="common.cancel"></button>
        <button id="btnSaveTemplateEdit" class="btn-primary" type="button" data-i18n="common.save"></button>
      </div>
    </div>`;

  function icons() {
    return window.TEMPLATE_ICONS || {};
  }

  function colors() {
    return window.TEMPLATE_COLORS || {};
  }


  function hueColour(hue) {
    return 'hsl(' + hue + ', 65%, 50%)';
  }

  function byId(id) {
    return document.getElementById(id);
  }

  function reportStorageFailure(error) {
    window.templateManager.reportStorageFailure(error);
  }

  class TemplateEditor {
    constructor() {
      this.modal = null;
      this.currentTemplate = null;
      this.selectedIcon = DEFAULT_ICON;
      this.selectedColor = DEFAULT_HUE;
    }

    init() {
      if (this.modal) {
        return;
      }
      const modal = byId('templateEditorModal');
      if (!modal) {
        console.warn('Template editor modal not found');
        return;
      }
      this.modal = modal;
      if (!byId('templateName')) {
        modal.innerHTML = MARKUP;
        if (typeof window.updateUIText === 'function') {
          window.updateUIText();
        }
      }
      this.bindEvents();
      this.renderIconSelector();
      this.renderColorSelector();
      window.addEventListener('showTemplateEditor', (event) => {
        if (event.detail && event.detail.template) {
          this.showModal(event.detail.template);
        }
      });
      console.log('Template Editor initialized');
    }

    bindEvents() {
      const close = () => this.hideModal();
      byId('btnCloseTemplateEditor').addEventListener('click', close);
      byId('btnCancelTemplateEdit').addEventListener('click', close);
      byId('btnSaveTemplateEdit').addEventListener('click', () => this.save());
      byId('btnNewCategory').addEventListener('click', () => this.createCategory());
      byId('templateName').addEventListener('input', () => this.updatePreview());
      this.modal.addEventListener('click', (event) => {
        if (event.target === this.modal) {
          close();
        }
      });
    }

    renderIconSelector() {
      const selector = byId('templateIconSelector');
      selector.replaceChildren();
      for (const [key, icon] of Object.entries(icons())) {
        const option = document.createElement('button');
        option.type = 'button';
        option.className = 'icon-option';
        option.dataset.icon = key;
        option.title = key;
        option.textContent = icon;
        option.addEventListener('click', () => this.selectIcon(key));
        selector.appendChild(option);
      }
    }

    renderColorSelector() {
      const selector = byId('templateColorSelector');
      selector.replaceChildren();
      for (const [name, hue] of Object.entries(colors())) {
        const option = document.createElement('button');
        option.type = 'button';
        option.className = 'color-option';
        option.dataset.color = String(hue);
        option.title = name;
        option.style.backgroundColor = hueColour(hue);
        option.addEventListener('click', () => this.selectColor(hue));
        selector.appendChild(option);
      }
    }

    selectIcon(key) {
      this.selectedIcon = key;
      this.markSelection();
      this.updatePreview();
    }

    selectColor(hue) {
      this.selectedColor = Math.round(Number(hue));
      this.markSelection();
      this.updatePreview();
    }

    markSelection() {
      for (const option of byId('templateIconSelector').children) {
        option.classList.toggle('selected', option.dataset.icon === this.selectedIcon);
      }
      for (const option of byId('templateColorSelector').children) {
        option.classList.toggle('selected',
          Math.round(Number(option.dataset.color)) === Math.round(Number(this.selectedColor)));
      }
    }

    // The list box holds the categories sorted by their order; `selectedId` is chosen when
    // it is among them, otherwise nothing is.
    renderCategoryOptions(selectedId) {
      const select = byId('templateCategory');
      const categories = window.categoryManager;
      select.replaceChildren();
      for (const category of categories.getSortedCategories()) {
        const option = document.createElement('option');
        option.value = String(category.id);
        option.textContent = categories.getCategoryDisplayName(category);
        select.appendChild(option);
      }
      const index = [...select.options].findIndex((option) => option.value === selectedId);
      select.selectedIndex = index;
    }

    showModal(template) {
      if (!this.modal || !template) {
        return;
      }
      this.currentTemplate = template;
      byId('templateName').value = template.name === undefined || template.name === null ? '' : String(template.name);
      byId('templateDescription').value = template.description ? String(template.description) : '';
      this.selectedIcon = template.icon ? template.icon : DEFAULT_ICON;
      this.selectedColor = typeof template.color === 'number' && Number.isFinite(template.color)
        ? Math.round(template.color) : DEFAULT_HUE;
      this.markSelection();
      try {
        this.renderCategoryOptions(template.category ? String(template.category) : 'default');
      } catch (e) {
        console.error('Cannot read the categories:', e);
      }
      this.updatePreview();
      this.modal.classList.add('modal-visible');
      byId('templateName').focus();
    }

    hideModal() {
      if (this.modal) {
        this.modal.classList.remove('modal-visible');
      }
      this.currentTemplate = null;
    }

    updatePreview() {
      const template = this.currentTemplate || {};
      const name = byId('templateName').value;
      byId('templatePreviewIcon').textContent = window.templateManager.getIcon(this.selectedIcon);
      byId('templatePreviewName').textContent = name !== ''
        ? name : text('template.editor.name', 'Template Name');
      const count = template.blockCount === undefined || template.blockCount === null ? 0 : template.blockCount;
      byId('templatePreviewBlocks').textContent = '(' + count + ' ' + text('blocks.counter.label', 'blocks') + ')';
      byId('templatePreviewText').textContent = template.previewText ? String(template.previewText) : '';
      this.modal.querySelector('.template-preview-box').style.borderLeftColor = hueColour(this.selectedColor);
    }

    save() {
      if (!this.currentTemplate) {
        return;
      }
      const nameInput = byId('templateName');
      const name = nameInput.value.trim();
      if (name === '') {
        window.alert(text('template.editor.nameRequired', 'Please enter a template name.'));
        nameInput.focus();
        return;
      }
      const select = byId('templateCategory');
      const updates = {
        name,
        description: byId('templateDescription').value.trim(),
        icon: this.selectedIcon,
        color: this.selectedColor,
        category: select.selectedIndex >= 0 && select.value !== '' ? select.value : 'default',
      };
      let updated;
      try {
        updated = window.templateManager.updateTemplate(this.currentTemplate.id, updates);
      } catch (e) {
        reportStorageFailure(e);
        return;
      }
      if (!updated) {
        window.alert(text('template.editor.saveFailed', 'Failed to save template.'));
        return;
      }
      console.log('Template updated:', updated);
      this.hideModal();
    }

    // A new category in the colour chosen for the template; the template moves into it
    // only when the user saves.
    createCategory() {
      const answer = window.prompt(text('category.enterName', 'Enter category name:'));
      if (answer === null || answer === undefined || String(answer).trim() === '') {
        return;
      }
      let category;
      try {
        category = window.categoryManager.createCategory(String(answer).trim(), this.selectedColor);
      } catch (e) {
        reportStorageFailure(e);
        return;
      }
      this.renderCategoryOptions(category.id);
    }
  }

  window.TemplateEditor = TemplateEditor;
  window.templateEditor = new TemplateEditor();
})();
