// The category editor: lists the template categories and adds, renames and deletes the
// user's own. The default category is listed first and can be neither renamed nor deleted.
// Opened by the "Manage Categories" button of "My Templates".
(function () {
  'use strict';

  const { text } = window.pageHelpers;
  const DEFAULT_HUE = 330;

  const MARKUP = `
    <div class="modal-content modal-small category-editor-modal" role="dialog" aria-labelledby="categoryEditorTitle">
      <div class="modal-header">
        <h3 id="categoryEditorTitle" data-i18n="category.editor.title"></h3>
        <button id="btnCloseCategoryEditor" class="modal-close" type="button">&times;</button>
      </div>
      <div class="modal-body">
        <div class="category-add-row">
          <input type="text" id="newCategoryName" autocomplete="off" data-i18n-placeholder="category.editor.placeholder">
          <button id="btnAddCategory" class="btn-primary btn-small" type="button" data-i18n="category.editor.add"></button>
        </div>
        <ul id="categoryList" class="category-list"></ul>
      </div>
      <div class="modal-footer">
        <button id="btnCloseCategoryEditorFooter" class="btn-secondary" type="button" data-i18n="common.close"></button>
      </div>
    </div>`;

  function byId(id) {
    return document.getElementById(id);
  }

  function store() {
    return window.categoryManager;
  }

  function refreshToolbox() {
    if (window.templateManager) {
      window.templateManager.refreshToolbox();
    }
  }

  function reportStorageFailure(error) {
    window.templateManager.reportStorageFailure(error);
  }

  function hueOf(category) {
    return typeof category.color === 'number' && Number.isFinite(category.color) ? category.color : DEFAULT_HUE;
  }

  class CategoryEditor {
    constructor() {
      this.modal = null;
    }

    init() {
      if (this.modal) {
        return;
      }
      const modal = byId('categoryEditorModal');
      if (!modal) {
        console.warn('Category editor modal not found');
        return;
      }
      this.modal = modal;
      if (!byId('newCategoryName')) {
        modal.innerHTML = MARKUP;
        if (typeof window.updateUIText === 'function') {
          window.updateUIText();
        }
      }
      const close = () => this.hideModal();
      byId('btnCloseCategoryEditor').addEventListener('click', close);
      byId('btnCloseCategoryEditorFooter').addEventListener('click', close);
      byId('btnAddCategory').addEventListener('click', () => this.addCategory());
      byId('newCategoryName').addEventListener('keydown', (event) => {
        // Enter that ends an input method's composition is not the user's Add.
        if (event.key === 'Enter' && !event.isComposing && event.keyCode !== 229) {
          event.preventDefault();
          this.addCategory();
        }
      });
      modal.addEventListener('click', (event) => {
        if (event.target === modal) {
          close();
        }
      });
      console.log('Category Editor initialized');
    }

    showModal() {
      if (!this.modal) {
        return;
      }
      this.renderList();
      byId('newCategoryName').value = '';
      this.modal.classList.add('modal-visible');
      byId('newCategoryName').focus();
    }

    hideModal() {
      if (this.modal) {
        this.modal.classList.remove('modal-visible');
      }
    }

    // The default category first, then the user's in the order they were made.
    renderList() {
      const list = byId('categoryList');
      list.replaceChildren();
      let categories;
      try {
        categories = store().getCategories();
      } catch (e) {
        console.error('Cannot read the categories:', e);
        categories = [store().DEFAULT_CATEGORY];
      }
      for (const category of categories) {
        list.appendChild(this.renderItem(category));
      }
    }

    renderItem(category) {
      const item = document.createElement('li');
      item.className = 'category-item';
      const dot = document.createElement('span');
      dot.className = 'category-color-dot';
      dot.style.backgroundColor = 'hsl(' + hueOf(category) + ', 65%, 50%)';
      const name = document.createElement('span');
      name.className = 'category-name';
      name.textContent = store().getCategoryDisplayName(category);
      name.title = name.textContent; // long names are cut in the list
      item.append(dot, name);

      if (category.id === 'default') {
        const badge = document.createElement('span');
        badge.className = 'category-badge';
        badge.textContent = text('category.system', 'System');
        item.appendChild(badge);
        return item;
      }
      const actions = document.createElement('span');
      actions.className = 'category-actions';
      const id = category.id;
      actions.append(
        this.iconButton('\u270F\uFE0F', text('category.edit', 'Edit'), 'category-edit-btn', () => this.renameCategory(id)),
        this.iconButton('\u{1F5D1}\uFE0F', text('category.delete', 'Delete'), 'category-delete-btn', () => {
          this.deleteCategory(id).catch((e) => console.error('Deleting the category failed:', e));
        }),
      );
      item.appendChild(actions);
      return item;
    }

    iconButton(icon, title, className, action) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'category-action-btn ' + className;
      button.title = title;
      button.setAttribute('aria-label', title);
      button.textContent = icon;
      button.addEventListener('click', action);
      return button;
    }

    addCategory() {
      const input = byId('newCategoryName');
      const name = input.value.trim();
      if (name === '') {
        input.focus();
        return;
      }
      try {
        store().createCategory(name, DEFAULT_HUE);
      } catch (e) {
        reportStorageFailure(e);
        return;
      }
      input.value = '';
      this.renderList();
      refreshToolbox();
    }

    renameCategory(id) {
      const category = store().getCategoryById(id);
      if (!category) {
        return;
      }
      const current = typeof category.name === 'string' && category.name.startsWith('category.')
        ? store().getCategoryDisplayName(category) : String(category.name === undefined ? '' : category.name);
      const answer = window.prompt(text('category.enterName', 'Enter category name:'), current);
      if (answer === null || answer === undefined) {
        return;
      }
      const name = String(answer).trim();
      if (name === '' || name === current) {
        return;
      }
      let updated;
      try {
        updated = store().updateCategory(id, { name });
      } catch (e) {
        reportStorageFailure(e);
        return;
      }
      if (updated) {
        this.renderList();
        refreshToolbox();
      }
    }

    async deleteCategory(id) {
      const category = store().getCategoryById(id);
      if (!category) {
        return;
      }
      const question = text('category.deleteConfirm', 'Delete this category?') + '\n'
        + store().getCategoryDisplayName(category);
      if (await window.confirm(question) !== true) {
        return;
      }
      let deleted;
      try {
        deleted = store().deleteCategory(id);
      } catch (e) {
        reportStorageFailure(e);
        return;
      }
      if (deleted) {
        this.renderList();
        refreshToolbox();
      }
    }
  }

  window.CategoryEditor = CategoryEditor;
  window.categoryEditor = new CategoryEditor();
})();
