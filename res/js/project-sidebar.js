// The left-hand column: favourite and recent projects from the project index, search by
// text, filter by tags, open a listed project, star it, edit its tags in a small dialog, and
// scan a folder for project files. Collapses to a narrow strip (button or Ctrl+P), and
// remembers that across restarts.
//
// Every name, description, tag and path is drawn as plain text; the handlers read the path
// or tag they act on from data on the clicked element.
(function () {
  'use strict';

  // The sidebar's element has the same id, and the window names elements by their id:
  // only a sidebar object counts as already loaded.
  if (window.projectSidebar && typeof window.projectSidebar.render === 'function') {
    return;
  }

  const OPEN_STORAGE_KEY = 'tovali-sidebar-open';
  // The width change of the sidebar lasts this long (common.css).
  const RESIZE_DELAY_MS = 300;

  const FALLBACK_TEXTS = {
    'sidebar.recent': 'Recent',
    'sidebar.noProjects': 'No recent projects',
    'sidebar.noResults': 'No matching projects',
    'sidebar.tags': 'Tags',
    'sidebar.clearFilters': 'Clear',
    'sidebar.missing.title': 'Project file not found',
    'sidebar.missing.question': 'Remove this project from the list?',
    'favorites.add': 'Add to favorites',
    'favorites.remove': 'Remove from favorites',
    'tags.edit': 'Edit Tags',
    'tags.remove': 'Remove tag',
    'tags.noTags': 'No tags',
    'tags.suggested': 'Existing tags',
    'tags.saveFailed': 'The tags could not be saved',
    'scan.noProjects': 'No projects found',
    'scan.error': 'Scan failed',
    'scan.found': 'Found {count} projects',
    'project.load.failed': 'Failed to load project',
  };

  const { call, errorText, make: element } = window.pageHelpers;

  function text(key, params) {
    return window.pageHelpers.text(key, FALLBACK_TEXTS[key], params);
  }

  function projectIndex() {
    const index = window.projectIndex;
    return index && typeof index === 'object' ? index : null;
  }

  function projectManager() {
    const manager = window.projectManager;
    return manager && typeof manager === 'object' ? manager : null;
  }

  function plain(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function tagsOf(entry) {
    return entry && Array.isArray(entry.tags) ? entry.tags.map(plain) : [];
  }

  function resizeEditor() {
    if (typeof Blockly !== 'undefined' && typeof Blockly.svgResize === 'function' && window.workspace) {
      Blockly.svgResize(window.workspace);
    }
  }

  function readOpenState() {
    try {
      return localStorage.getItem(OPEN_STORAGE_KEY) !== 'false';
    } catch (e) {
      console.error('Cannot read the sidebar state:', e);
      return true;
    }
  }

  // Puts `rows` into `list`, keeping each row that is drawn the same where it is: the engine
  // follows the pointer only over elements that stay in the page, and a row under the
  // pointer drawn anew would leave the list deaf to the pointer's leaving.
  function drawRows(list, rows) {
    const old = [...list.children];
    rows.forEach((row, i) => {
      if (i >= old.length) {
        list.append(row);
      } else if (!old[i].isEqualNode(row)) {
        old[i].replaceWith(row);
      }
    });
    for (const extra of old.slice(rows.length)) {
      extra.remove();
    }
  }

  class ProjectSidebar {
    constructor() {
      this.isOpen = readOpenState();
      this.searchQuery = '';
      this.selectedTags = [];
      this.editingProject = null;
      this.sidebar = null;
      this.pointerList = null; // the list under the pointer
      this.reorderHeld = false;
      this.clickedPath = null; // the row clicked last, while the pointer stays on its list
    }

    init() {
      this.sidebar = document.getElementById('projectSidebar');
      if (!this.sidebar) {
        console.error('Project sidebar element not found');
        return;
      }
      const byId = (id) => document.getElementById(id);
      this.toggleButton = byId('btnToggleSidebar');
      this.searchInput = byId('projectSearch');
      this.tagContainer = byId('tagFilterContainer');
      this.favoritesSection = byId('favoritesSidebarSection');
      this.favoritesList = byId('favoriteProjectsList');
      this.recentList = byId('recentProjectsList');
      this.scanButton = byId('btnScanFolder');
      this.tagEditor = byId('tagEditorModal');
      this.currentTagsList = byId('currentTagsList');
      this.newTagInput = byId('newTagInput');
      this.suggestedTagsList = byId('suggestedTagsList');
      this.applyOpenState();
      this.bindEvents();
      this.render();
    }

    bindEvents() {
      const on = (node, type, handler) => {
        if (node) {
          node.addEventListener(type, handler);
        }
      };
      const byId = (id) => document.getElementById(id);
      on(this.searchInput, 'input', () => this.onSearch(this.searchInput.value));
      on(this.toggleButton, 'click', () => this.toggle());
      on(this.sidebar, 'transitionend', (event) => {
        if (event.target === this.sidebar && event.propertyName === 'width') {
          resizeEditor();
        }
      });
      on(this.scanButton, 'click', () => this.scanFolder());
      on(byId('btnCloseTagEditor'), 'click', () => this.hideTagEditor());
      on(byId('btnAddTag'), 'click', () => this.addNewTag());
      on(this.newTagInput, 'keydown', (event) => {
        // Enter that ends an input method's composition only confirms the text.
        if (event.key === 'Enter' && !event.isComposing) {
          event.preventDefault();
          this.addNewTag();
        }
      });
      on(byId('btnSaveTagsEdit'), 'click', () => this.saveTagEdits());
      on(this.tagEditor, 'click', (event) => {
        if (event.target === this.tagEditor) {
          this.hideTagEditor();
        }
      });
      on(this.currentTagsList, 'click', (event) => {
        const button = event.target.closest('.tag-remove-btn');
        if (button) {
          this.removeEditingTag(button.dataset.tag);
        }
      });
      on(this.suggestedTagsList, 'click', (event) => {
        const chip = event.target.closest('.tag-chip');
        if (chip) {
          this.addEditingTag(chip.dataset.tag);
        }
      });
      on(this.tagContainer, 'click', (event) => {
        if (event.target.closest('.tag-clear-btn')) {
          this.clearTagFilters();
          return;
        }
        const chip = event.target.closest('.tag-chip');
        if (chip) {
          this.onTagFilter(chip.dataset.tag);
        }
      });
      for (const list of [this.favoritesList, this.recentList]) {
        on(list, 'click', (event) => this.onItemClick(event));
        on(list, 'pointerover', () => {
          this.pointerList = list;
        });
        on(list, 'pointerleave', () => this.pointerLeft());
        on(list, 'keydown', (event) => {
          if (event.key === 'Enter' && event.target.classList.contains('project-item')) {
            this.openProject(event.target.dataset.path);
          }
        });
      }
      // The list may not hear the pointer leave: where a row under it was drawn anew, the
      // engine forgets where the pointer was, and one quick move enters the new place from
      // the top of the page. Whatever the pointer enters outside the list counts as leaving
      // it, and so do a key press (the clicking is over) and the window losing the focus.
      document.addEventListener('pointerover', (event) => {
        if (this.pointerList && !this.pointerList.contains(event.target)) {
          this.pointerLeft();
        }
      }, true);
      document.addEventListener('keydown', () => this.pointerLeft(), true);
      window.addEventListener('blur', () => this.pointerLeft());
      window.addEventListener('localechange', () => this.render());
      window.addEventListener('layoutchange', () => this.onLayoutChange());
    }

    onItemClick(event) {
      const item = event.target.closest('.project-item');
      if (!item) {
        return;
      }
      const path = item.dataset.path;
      if (event.target.closest('.project-item-fav-btn')) {
        this.toggleFavorite(path);
      } else if (event.target.closest('.project-item-tags-btn')) {
        this.showTagEditor(path);
      } else if (event.detail > 1 && path === this.clickedPath) {
        // The further clicks of a double-click on a row belong to the open its first started
        // (the pointer has not left the list since).
      } else {
        this.clickedPath = path;
        this.openProject(path);
      }
    }

    // While the pointer rests on a list, its rows keep their places: the project a click
    // opened moves up only once the pointer has left, so that the next click (the second of
    // a double-click) and the tooltip meet the row that was under the pointer. A list that
    // gains or loses a project is drawn as it now is.
    inHeldOrder(list, entries) {
      if (list !== this.pointerList) {
        return entries;
      }
      const shown = [...list.querySelectorAll('.project-item')].map((item) => item.dataset.path);
      const byPath = new Map(entries.map((entry) => [entry.path, entry]));
      if (shown.length !== entries.length || !shown.every((path) => byPath.has(path))) {
        return entries;
      }
      if (shown.some((path, i) => path !== entries[i].path)) {
        this.reorderHeld = true;
      }
      return shown.map((path) => byPath.get(path));
    }

    pointerLeft() {
      this.pointerList = null;
      this.clickedPath = null;
      this.drawHeldOrder();
    }

    drawHeldOrder() {
      if (this.reorderHeld) {
        this.reorderHeld = false;
        this.renderFavorites();
        this.renderProjectList();
      }
    }

    // ---- Open and collapsed ----------------------------------------------------------

    // A narrow window (`layout-narrow` on the body, set by the page layout) draws the
    // sidebar as its strip until the user opens it there (`narrow-open`); the stored choice
    // is kept for the next wide window.
    isNarrowWindow() {
      return document.body.classList.contains('layout-narrow');
    }

    isShownOpen() {
      if (!this.sidebar) {
        return this.isOpen;
      }
      return this.isNarrowWindow() ? this.sidebar.classList.contains('narrow-open') : this.isOpen;
    }

    applyOpenState() {
      if (!this.sidebar) {
        return;
      }
      this.sidebar.classList.toggle('collapsed', !this.isOpen);
      if (this.toggleButton) {
        this.toggleButton.textContent = this.isShownOpen() ? '\u25C0' : '\u25B6';
      }
    }

    // Back in a wide window the stored choice holds again, and the next narrow window starts
    // with the strip.
    onLayoutChange() {
      if (this.sidebar && !this.isNarrowWindow()) {
        this.sidebar.classList.remove('narrow-open');
      }
      this.applyOpenState();
    }

    // Every toggle stores what the user now sees, in a narrow window too.
    toggle() {
      this.isOpen = !this.isShownOpen();
      if (this.sidebar) {
        this.sidebar.classList.toggle('narrow-open', this.isNarrowWindow() && this.isOpen);
      }
      try {
        localStorage.setItem(OPEN_STORAGE_KEY, this.isOpen ? 'true' : 'false');
      } catch (e) {
        console.error('Cannot store the sidebar state:', e);
      }
      this.applyOpenState();
      // The editor measures its space again once the column has its new width: after the
      // animation's length, and again when it has really ended (a busy machine draws it
      // late).
      setTimeout(() => resizeEditor(), RESIZE_DELAY_MS);
    }

    // ---- Search and tag filter -------------------------------------------------------

    onSearch(query) {
      this.searchQuery = plain(query);
      this.renderProjectList();
    }

    onTagFilter(tag) {
      if (this.selectedTags.includes(tag)) {
        this.selectedTags = this.selectedTags.filter((t) => t !== tag);
      } else {
        this.selectedTags.push(tag);
      }
      this.renderTags();
      this.renderProjectList();
    }

    clearTagFilters() {
      this.selectedTags = [];
      this.renderTags();
      this.renderProjectList();
    }

    // ---- Drawing ---------------------------------------------------------------------

    render() {
      this.renderFavorites();
      this.renderTags();
      this.renderProjectList();
    }

    renderFavorites() {
      const index = projectIndex();
      if (!this.favoritesSection || !this.favoritesList || !index) {
        return;
      }
      const favorites = index.getFavoriteProjects();
      this.favoritesSection.style.display = favorites.length === 0 ? 'none' : '';
      drawRows(this.favoritesList,
        this.inHeldOrder(this.favoritesList, favorites).map((entry) => this.projectItem(entry, true)));
    }

    renderTags() {
      const index = projectIndex();
      if (!this.tagContainer || !index) {
        return;
      }
      const allTags = index.getAllTags();
      // A selected tag that no project carries any more would leave the list empty with
      // no chip to unselect it.
      this.selectedTags = this.selectedTags.filter((tag) => allTags.includes(tag));
      if (allTags.length === 0) {
        this.tagContainer.replaceChildren();
        return;
      }
      const header = element('div', 'tag-filter-header');
      header.append(element('span', 'tag-filter-title', text('sidebar.tags')));
      if (this.selectedTags.length > 0) {
        header.append(element('button', 'tag-clear-btn', text('sidebar.clearFilters')));
      }
      const chips = element('div', 'tag-chips');
      for (const tag of allTags) {
        const active = this.selectedTags.includes(tag);
        const chip = element('button', 'tag-chip' + (active ? ' active' : ''), plain(tag));
        chip.dataset.tag = tag;
        chip.setAttribute('aria-pressed', active ? 'true' : 'false');
        chips.append(chip);
      }
      this.tagContainer.replaceChildren(header, chips);
    }

    renderProjectList() {
      const index = projectIndex();
      if (!this.recentList || !index) {
        return;
      }
      const searching = this.searchQuery !== '' || this.selectedTags.length > 0;
      const entries = searching
        ? index.search(this.searchQuery, this.selectedTags)
        : index.getRecentProjects(10);
      if (entries.length === 0) {
        const empty = text(searching ? 'sidebar.noResults' : 'sidebar.noProjects');
        this.recentList.replaceChildren(element('li', 'sidebar-empty', empty));
        return;
      }
      drawRows(this.recentList,
        this.inHeldOrder(this.recentList, entries).map((entry) => this.projectItem(entry, false)));
    }

    projectItem(entry, inFavorites) {
      const index = projectIndex();
      const favorite = inFavorites || (index ? index.isFavorite(entry.path) : false);
      const item = element('li', 'project-item' + (inFavorites ? ' project-item-favorite' : ''));
      item.dataset.path = entry.path;
      item.title = plain(entry.path);
      item.tabIndex = 0;

      const header = element('div', 'project-item-header');
      header.append(element('span', 'project-item-name', plain(entry.name)));
      const actions = element('div', 'project-item-actions');
      const star = element('button', 'project-item-fav-btn' + (favorite ? ' favorite-active' : ''),
        favorite ? '\u2605' : '\u2606');
      star.title = text(favorite ? 'favorites.remove' : 'favorites.add');
      const tagsButton = element('button', 'project-item-tags-btn', '\u{1F4CC}');
      tagsButton.title = text('tags.edit');
      actions.append(star, tagsButton);
      header.append(actions);
      item.append(header);

      const description = plain(entry.description);
      if (description !== '') {
        item.append(element('div', 'project-item-desc', description));
      }
      const tags = tagsOf(entry);
      if (tags.length > 0) {
        const line = element('div', 'project-item-tags');
        line.append(...tags.map((tag) => element('span', 'project-tag', tag)));
        item.append(line);
      }
      return item;
    }

    // ---- Favourites ------------------------------------------------------------------

    toggleFavorite(path) {
      const index = projectIndex();
      if (index) {
        index.toggleFavorite(path);
        this.render();
      }
    }

    // ---- Opening a listed project ----------------------------------------------------

    async openProject(path) {
      const manager = projectManager();
      const index = projectIndex();
      if (!manager || !index) {
        console.error('Cannot open a project: the project manager or the index is missing');
        return false;
      }
      try {
        // Unsaved work is only dropped when the user says so, and only the work asked about.
        const request = await manager.requestReplace();
        if (!request) {
          return false;
        }
        // Read in the file's turn among its writes; the editor keeps its zoom and scroll and
        // brings the blocks into sight (saved in another window, they may lie outside this
        // one's view). A refusal leaves the open project and the editor as they were.
        if (!(await manager.openFile(path, request, { keepView: true }))) {
          return false;
        }
        this.render();
        return true;
      } catch (e) {
        console.error('Failed to open project:', e);
        const failure = text('project.load.failed') + ': ' + errorText(e);
        if (manager.isFileNotFound(e) && index.hasProject(path)) {
          await this.offerRemoval(path, failure);
        } else {
          alert(failure);
        }
        return false;
      }
    }

    // A listed file that has gone: told, and taken off the list when the user agrees.
    async offerRemoval(path, failure) {
      let remove;
      try {
        remove = await call('show_confirm_dialog', {
          title: text('sidebar.missing.title'),
          message: failure + '\n\n' + text('sidebar.missing.question'),
        });
      } catch (e) {
        console.error('Confirm dialog error:', e);
        alert(failure);
        return;
      }
      const index = projectIndex();
      if (remove === true && index) {
        index.removeFromIndex(path);
        this.render();
      }
    }

    // ---- Folder scan -----------------------------------------------------------------

    async scanFolder() {
      try {
        const folderPath = await call('show_folder_dialog', {});
        if (!folderPath) {
          return;
        }
        if (this.scanButton) {
          this.scanButton.classList.add('scanning');
        }
        let found;
        try {
          found = await call('scan_projects_folder', { folderPath });
        } finally {
          if (this.scanButton) {
            this.scanButton.classList.remove('scanning');
          }
        }
        if (!Array.isArray(found) || found.length === 0) {
          alert(text('scan.noProjects'));
          return;
        }
        const index = projectIndex();
        if (index) {
          index.mergeScannedProjects(found);
        }
        this.render();
        console.log(text('scan.found', { count: found.length }));
      } catch (e) {
        console.error('Scan failed:', e);
        alert(text('scan.error') + ': ' + errorText(e));
      }
    }

    // ---- Tag editor ------------------------------------------------------------------

    showTagEditor(path) {
      const index = projectIndex();
      const entry = index ? index.getProject(path) : null;
      if (!entry || !this.tagEditor) {
        return;
      }
      this.editingProject = path;
      const tags = tagsOf(entry);

      if (this.currentTagsList) {
        if (tags.length === 0) {
          this.currentTagsList.replaceChildren(element('span', 'no-tags', text('tags.noTags')));
        } else {
          this.currentTagsList.replaceChildren(...tags.map((tag) => {
            const chip = element('span', 'tag-removable', tag);
            const remove = element('button', 'tag-remove-btn', '\u00D7');
            remove.dataset.tag = tag;
            remove.title = text('tags.remove');
            chip.append(remove);
            return chip;
          }));
        }
      }

      if (this.suggestedTagsList) {
        const suggestions = index.getAllTags().filter((tag) => !tags.includes(tag));
        if (suggestions.length === 0) {
          this.suggestedTagsList.replaceChildren();
        } else {
          const chips = element('div', 'suggested-chips');
          chips.append(...suggestions.map((tag) => {
            const chip = element('button', 'tag-chip suggested', plain(tag));
            chip.dataset.tag = tag;
            return chip;
          }));
          this.suggestedTagsList.replaceChildren(
            element('div', 'suggested-header', text('tags.suggested') + ':'), chips);
        }
      }

      const wasOpen = this.tagEditor.classList.contains('modal-visible');
      if (this.newTagInput) {
        this.newTagInput.value = '';
      }
      this.tagEditor.classList.add('modal-visible');
      if (!wasOpen && this.newTagInput) {
        this.newTagInput.focus();
      }
    }

    addNewTag() {
      if (!this.newTagInput) {
        return;
      }
      const tag = this.newTagInput.value.trim();
      if (tag === '') {
        return;
      }
      this.addEditingTag(tag);
      this.newTagInput.value = '';
    }

    addEditingTag(tag) {
      return this.changeEditingTags((tags) => (tags.includes(tag) ? null : [...tags, tag]));
    }

    removeEditingTag(tag) {
      return this.changeEditingTags((tags) => {
        const kept = tags.filter((t) => t !== tag);
        return kept.length === tags.length ? null : kept;
      });
    }

    // Applies `change` (the entry's tags -> the new tags, or null for none) to the project
    // being edited. The new tags go into the project's file first and then into the index,
    // so that every later open, scan or restart shows them; closing the dialog any way
    // (Save, ×, a click outside, Escape) keeps them. The changes of one project run one after
    // the other in its file's turns, each on what the one before left; a slow file holds no
    // other project's. A file that cannot be written is told and changes nothing.
    async changeEditingTags(change) {
      const path = this.editingProject;
      if (path === null || !this.editingEntry()) {
        return;
      }
      const index = projectIndex();
      const manager = projectManager();
      let tags;
      try {
        if (manager) {
          tags = await manager.changeProjectTags(path, (current) => change(current.map(plain)));
        } else {
          tags = change(tagsOf(index.getProject(path)));
          if (tags) {
            index.updateTags(path, tags);
          }
        }
      } catch (e) {
        console.error('Failed to save the tags:', e);
        alert(text('tags.saveFailed') + ': ' + errorText(e));
        return;
      }
      if (!tags) {
        return;
      }
      // Drawn again only while it is still open on this project: Escape closes it without
      // hideTagEditor, and a slow file's change may end after that.
      if (this.editingProject === path && this.tagEditor.classList.contains('modal-visible')) {
        this.showTagEditor(path);
      }
      this.render();
    }

    editingEntry() {
      const index = projectIndex();
      return this.editingProject !== null && index ? index.getProject(this.editingProject) : null;
    }

    saveTagEdits() {
      this.hideTagEditor();
      this.render();
    }

    hideTagEditor() {
      if (this.tagEditor) {
        this.tagEditor.classList.remove('modal-visible');
      }
      this.editingProject = null;
    }
  }

  window.ProjectSidebar = ProjectSidebar;
  window.projectSidebar = new ProjectSidebar();
})();
