// The catalogue of project files the user has met: every project opened or saved here and
// every one a folder scan found, with its name, description, tags and modification time,
// the recent order, the set of all tags and the favourites. Kept whole in local storage.
// An entry takes its tags from its file whenever it is put back from it: the tag editor
// writes its changes into the file before it gives them to the entry. Entries stored by
// earlier builds, whose tag editor changed only the index, may hold tags their files lack:
// their paths are kept under TAGS_PENDING_KEY until the project manager has carried their
// tags into their files, and meanwhile putting one back joins its tags with the file's, as
// those builds did, so that no tag the user gave is lost. A save at such a path, or a file
// not found there, ends that: the saved document's tags are the file's, and an entry whose
// file is gone keeps its tags until an open or save replaces them.
//
// It never touches project files; the sidebar lists and searches it, the project manager
// adds to it after every open and save.
(function () {
  'use strict';

  if (window.projectIndex) {
    return;
  }

  const FALLBACK_TEXTS = {
    'index.saveFailed': 'The project list could not be saved',
    'index.backupFailed':
      'The stored project list could not be read and could not be backed up. It will be replaced by the next change.',
  };

  const { text, errorText } = window.pageHelpers;

  function message(key) {
    return text(key, FALLBACK_TEXTS[key]);
  }

  // Paths are keys: an object without prototype takes any text as its own key ("__proto__"
  // and "constructor" included).
  function emptyProjects() {
    return Object.create(null);
  }

  function emptyIndex() {
    return { projects: emptyProjects(), recentOrder: [], allTags: [], favoriteOrder: [] };
  }

  function has(projects, path) {
    return Object.prototype.hasOwnProperty.call(projects, path);
  }

  function isRecord(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function nowText() {
    return new Date().toISOString();
  }

  // A missing time is the empty text, older than any other.
  function timeOf(entry) {
    return typeof entry.modifiedAt === 'string' ? entry.modifiedAt : '';
  }

  function tagsOf(entry) {
    return entry && Array.isArray(entry.tags) ? entry.tags : [];
  }

  // The tags of `lists` in their first order, each once.
  function unionOf(...lists) {
    const tags = [];
    const seen = new Set();
    for (const list of lists) {
      for (const tag of list) {
        if (!seen.has(tag)) {
          seen.add(tag);
          tags.push(tag);
        }
      }
    }
    return tags;
  }


  // Plain text order of UTF-16 code units, not the locale's collation.
  function codeUnitOrder(a, b) {
    if (a < b) return -1;
    return a > b ? 1 : 0;
  }

  // A stored record, its four keys checked: an absent or empty key takes its default; a key
  // of the wrong kind makes the whole record unusable (it is kept as a backup instead).
  function recordFrom(parsed) {
    if (!isRecord(parsed)) {
      return null;
    }
    const index = emptyIndex();
    const kinds = { projects: isRecord, recentOrder: Array.isArray, allTags: Array.isArray, favoriteOrder: Array.isArray };
    for (const [key, isKind] of Object.entries(kinds)) {
      const value = parsed[key];
      if (!value) {
        continue;
      }
      if (!isKind(value)) {
        return null;
      }
      index[key] = value;
    }
    const projects = emptyProjects();
    for (const [path, entry] of Object.entries(index.projects)) {
      if (isRecord(entry)) {
        projects[path] = entry;
      }
    }
    index.projects = projects;
    return index;
  }

  class ProjectIndexManager {
    static STORAGE_KEY = 'tovali-project-index';
    // Where a stored text that cannot be read is kept, so that no damaged store silently
    // costs the user their tags and favourites.
    static BACKUP_KEY = 'tovali-project-index-backup';
    static MAX_RECENT = 20;
    // The paths whose tags may still be missing from their files (a JSON list). Absent in a
    // profile of an earlier build: then every entry with tags is such a path.
    static TAGS_PENDING_KEY = 'tovali-project-index-tags-pending';

    constructor() {
      this.index = this.loadIndex();
      this.tagsPending = this.loadTagsPending();
    }

    loadTagsPending() {
      let stored = null;
      try {
        stored = localStorage.getItem(ProjectIndexManager.TAGS_PENDING_KEY);
      } catch (e) {
        console.error('Failed to load the paths whose tags are not in their files:', e);
        return new Set();
      }
      if (stored === null) {
        const pending = new Set(Object.keys(this.index.projects)
          .filter((path) => tagsOf(this.index.projects[path]).length > 0));
        this.tagsPending = pending;
        this.saveTagsPending();
        return pending;
      }
      try {
        const parsed = JSON.parse(stored);
        return new Set(Array.isArray(parsed) ? parsed.filter((p) => typeof p === 'string') : []);
      } catch (e) {
        return new Set();
      }
    }

    saveTagsPending() {
      try {
        localStorage.setItem(ProjectIndexManager.TAGS_PENDING_KEY, JSON.stringify([...this.tagsPending]));
      } catch (e) {
        console.error('Failed to save the paths whose tags are not in their files:', e);
      }
    }

    // The entry at `path` needs its tags carried no more.
    _tagsInFile(path) {
      if (this.tagsPending.delete(path)) {
        this.saveTagsPending();
      }
    }

    // The tags an entry takes when its file, holding `tags`, puts it back.
    _tagsPutBack(path, tags) {
      const fromFile = Array.isArray(tags) ? tags : [];
      return this.tagsToCarry(path, fromFile) || fromFile;
    }

    loadIndex() {
      let stored = null;
      try {
        stored = localStorage.getItem(ProjectIndexManager.STORAGE_KEY);
      } catch (e) {
        console.error('Failed to load project index:', e);
        return emptyIndex();
      }
      if (!stored) {
        return emptyIndex();
      }
      let parsed;
      let problem = null;
      try {
        parsed = JSON.parse(stored);
      } catch (e) {
        problem = e;
      }
      const index = problem ? null : recordFrom(parsed);
      if (index) {
        return index;
      }
      console.error('Failed to load project index:', problem || 'the stored value is not an index record');
      this._keepBackup(stored);
      return emptyIndex();
    }

    _keepBackup(stored) {
      try {
        localStorage.setItem(ProjectIndexManager.BACKUP_KEY, stored);
        console.warn('The unreadable project index was kept under ' + ProjectIndexManager.BACKUP_KEY);
      } catch (e) {
        console.error('Failed to back up the project index:', e);
        alert(message('index.backupFailed'));
      }
    }

    // Writes the whole record; answers whether it was stored. A failure (for example a full
    // storage) is told to the user; the change stays in memory and goes out with the next
    // save.
    saveIndex() {
      try {
        localStorage.setItem(ProjectIndexManager.STORAGE_KEY, JSON.stringify(this.index));
        return true;
      } catch (e) {
        console.error('Failed to save project index:', e);
        alert(message('index.saveFailed') + ': ' + errorText(e));
        return false;
      }
    }

    addToIndex(project, path) {
      if (!project || !path) {
        return;
      }
      const metadata = isRecord(project.metadata) ? project.metadata : {};
      const old = this.getProject(path);
      const now = nowText();
      this.index.projects[path] = {
        path,
        name: metadata.name || 'Untitled',
        description: metadata.description || null,
        tags: this._tagsPutBack(path, metadata.tags),
        modifiedAt: metadata.modifiedAt || now,
        lastOpened: now,
        isFavorite: old ? old.isFavorite === true : false,
      };
      const recent = this.index.recentOrder.filter((p) => p !== path);
      recent.unshift(path);
      this.index.recentOrder = recent.slice(0, ProjectIndexManager.MAX_RECENT);
      this.rebuildAllTags();
      this.saveIndex();
    }

    // Also forgets the path as a favourite, so a path indexed again later does not come
    // back starred.
    removeFromIndex(path) {
      delete this.index.projects[path];
      this._tagsInFile(path);
      this.index.recentOrder = this.index.recentOrder.filter((p) => p !== path);
      this.index.favoriteOrder = this.index.favoriteOrder.filter((p) => p !== path);
      this.rebuildAllTags();
      this.saveIndex();
    }

    updateTags(path, tags) {
      const entry = this.getProject(path);
      if (!entry) {
        return;
      }
      entry.tags = tags;
      entry.modifiedAt = nowText();
      this._tagsInFile(path);
      this.rebuildAllTags();
      this.saveIndex();
    }

    // The paths of entries of earlier builds whose tags may be missing from their files.
    pathsWithTagsOutsideFiles() {
      for (const path of [...this.tagsPending]) {
        if (!this.hasProject(path)) {
          this._tagsInFile(path);
        }
      }
      return [...this.tagsPending];
    }

    hasTagsPending(path) {
      return this.tagsPending.has(path);
    }

    // The file at `path` holds what its entry is to show (it was saved, or it is not found
    // and its entry keeps its tags as they are): nothing is to carry into it any more.
    endTagsPending(path) {
      this._tagsInFile(path);
    }

    // The tags the file at `path`, holding `fileTags`, is to take from its entry: the entry's
    // joined with the file's, its own first; null when nothing is to carry into that file.
    tagsToCarry(path, fileTags) {
      if (!this.tagsPending.has(path)) {
        return null;
      }
      return unionOf(tagsOf(this.getProject(path)), Array.isArray(fileTags) ? fileTags : []);
    }

    // The file at `path` now holds `tags`, the entry's own among them.
    tagsCarriedIntoFile(path, tags) {
      const entry = this.getProject(path);
      if (entry) {
        entry.tags = tags;
        this.rebuildAllTags();
        this.saveIndex();
      }
      this._tagsInFile(path);
    }

    rebuildAllTags() {
      const tags = new Set();
      for (const entry of Object.values(this.index.projects)) {
        for (const tag of tagsOf(entry)) {
          tags.add(tag);
        }
      }
      this.index.allTags = [...tags].sort(codeUnitOrder);
    }

    getAllTags() {
      return this.index.allTags || [];
    }

    getRecentProjects(limit = 10) {
      return this.index.recentOrder
        .slice(0, limit)
        .filter((path) => has(this.index.projects, path))
        .map((path) => ({ ...this.index.projects[path] }));
    }

    search(query = '', tagFilters = []) {
      const needle = String(query).toLowerCase().trim();
      const lower = (value) => (typeof value === 'string' ? value.toLowerCase() : '');
      const matches = [];
      for (const entry of Object.values(this.index.projects)) {
        const tags = tagsOf(entry);
        if (tagFilters.length > 0 && !tagFilters.every((tag) => tags.includes(tag))) {
          continue;
        }
        if (needle !== '' && !lower(entry.name).includes(needle)
            && !lower(entry.description).includes(needle)
            && !tags.some((tag) => lower(tag).includes(needle))) {
          continue;
        }
        matches.push({ ...entry });
      }
      // Stable: equal times keep the index order.
      return matches.sort((a, b) => timeOf(b).localeCompare(timeOf(a)));
    }

    mergeScannedProjects(scannedProjects) {
      for (const scanned of scannedProjects) {
        const old = this.getProject(scanned.path);
        if (old && !(codeUnitOrder(timeOf(scanned), timeOf(old)) > 0)) {
          continue;
        }
        this.index.projects[scanned.path] = {
          path: scanned.path,
          name: scanned.name,
          description: scanned.description,
          tags: this._tagsPutBack(scanned.path, scanned.tags),
          modifiedAt: scanned.modifiedAt,
          lastOpened: old ? old.lastOpened || null : null,
          isFavorite: old ? old.isFavorite === true : false,
        };
      }
      this.rebuildAllTags();
      this.saveIndex();
    }

    getProject(path) {
      return has(this.index.projects, path) ? this.index.projects[path] : null;
    }

    hasProject(path) {
      return has(this.index.projects, path);
    }

    clearIndex() {
      this.index = emptyIndex();
      this.tagsPending.clear();
      this.saveTagsPending();
      this.saveIndex();
    }

    toggleFavorite(path) {
      const entry = this.getProject(path);
      if (!entry) {
        return false;
      }
      entry.isFavorite = !entry.isFavorite;
      if (entry.isFavorite) {
        if (!this.index.favoriteOrder.includes(path)) {
          this.index.favoriteOrder.push(path);
        }
      } else {
        this.index.favoriteOrder = this.index.favoriteOrder.filter((p) => p !== path);
      }
      this.saveIndex();
      return entry.isFavorite;
    }

    getFavoriteProjects() {
      const favorites = [];
      for (const path of this.index.favoriteOrder) {
        const entry = this.getProject(path);
        if (entry && entry.isFavorite === true) {
          favorites.push({ ...entry });
        }
      }
      return favorites;
    }

    isFavorite(path) {
      const entry = this.getProject(path);
      return entry ? entry.isFavorite === true : false;
    }

    reorderFavorite(path, newIndex) {
      const order = this.index.favoriteOrder;
      const at = order.indexOf(path);
      if (at < 0) {
        return;
      }
      order.splice(at, 1);
      order.splice(Math.min(Math.max(newIndex, 0), order.length), 0, path);
      this.saveIndex();
    }

    getStats() {
      return {
        totalProjects: Object.keys(this.index.projects).length,
        totalTags: this.getAllTags().length,
        recentCount: this.index.recentOrder.length,
        favoriteCount: this.index.favoriteOrder.length,
      };
    }
  }

  window.ProjectIndexManager = ProjectIndexManager;
  window.projectIndex = new ProjectIndexManager();
})();
