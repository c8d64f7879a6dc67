// The open project: New, Open, Save and Save As through the native dialogs, the editor's
// zoom and scroll kept in the file, the unsaved-changes flag and the window title.
//
// The one owner of the open project: other features read it through getCurrentProject()
// and learn of edits only through the block editor's change listener (markDirty).
(function () {
  'use strict';

  if (window.projectManager) {
    return;
  }

  const PROJECT_EXTENSION = '.tovali';
  const DEFAULT_NAME = 'Untitled';
  const TITLE_SUFFIX = ' - Tovali';

  const FALLBACK_TEXTS = {
    'project.unsaved.title': 'Unsaved Changes',
    'project.unsaved.message': 'You have unsaved changes. Do you want to discard them?',
    'project.save.failed': 'Failed to save project',
    'project.load.failed': 'Failed to load project',
  };

  const { call, errorText } = window.pageHelpers;

  function text(key) {
    return window.pageHelpers.text(key, FALLBACK_TEXTS[key]);
  }

  function currentWorkspace() {
    return window.workspace || null;
  }

  function blocklyAvailable() {
    return typeof Blockly !== 'undefined';
  }

  function refreshUndoRedo() {
    if (typeof window.updateUndoRedoButtons === 'function') {
      window.updateUndoRedoButtons();
    }
  }

  function projectIndex() {
    const index = window.projectIndex;
    return index && typeof index.addToIndex === 'function' ? index : null;
  }

  // Project documents hold texts only.
  function textTags(tags) {
    return tags.filter((tag) => typeof tag === 'string');
  }

  function ownTags(project) {
    const metadata = project && project.metadata;
    return textTags(metadata && Array.isArray(metadata.tags) ? metadata.tags : []);
  }

  // How the back end says that a file is gone.
  const FILE_NOT_FOUND = 'File not found: ';

  function fileNotFound(error) {
    return typeof error === 'string' && error.startsWith(FILE_NOT_FOUND);
  }

  function refreshIndex(project, path) {
    const index = projectIndex();
    if (!index) {
      return;
    }
    index.addToIndex(project, path);
    const sidebar = window.projectSidebar;
    if (sidebar && typeof sidebar.render === 'function') {
      sidebar.render();
    }
  }

  function localProject() {
    const now = new Date().toISOString();
    return {
      version: '1.0.0',
      metadata: {
        name: DEFAULT_NAME,
        description: null,
        createdAt: now,
        modifiedAt: now,
        author: null,
        tags: [],
      },
      workspace: {},
      settings: { zoom: 1.0, scrollX: 0, scrollY: 0 },
    };
  }

  // The name a saved project takes from its file.
  function nameFromPath(path) {
    const parts = String(path).split(/[/\\]/);
    return parts[parts.length - 1].replace(PROJECT_EXTENSION, '');
  }

  // Blockly's load puts back its event group, undo recording, resizing and text measuring
  // only when it succeeds; after a refusal the editor would record no undo and lump every
  // later change into one group.
  function loadRecovering(state, ws) {
    const Events = Blockly.Events;
    const group = Events.getGroup();
    const recordUndo = Events.getRecordUndo();
    try {
      Blockly.serialization.workspaces.load(state, ws);
    } catch (e) {
      Events.setGroup(group || false);
      Events.setRecordUndo(recordUndo);
      if (typeof ws.setResizesEnabled === 'function') {
        ws.setResizesEnabled(true);
      }
      if (Blockly.utils && Blockly.utils.dom && typeof Blockly.utils.dom.stopTextWidthCache === 'function') {
        Blockly.utils.dom.stopTextWidthCache();
      }
      throw e;
    }
  }

  const manager = {
    _currentProject: null,
    _currentFilePath: null,
    _isDirty: false,
    // While the editor still has to report the manager's own clearing or loading, the marks
    // those reports cause are no user's change.
    _ownChangesPending: 0,
    // The last work queued on each project file (see _inTurn).
    _fileTurns: new Map(),
    // How many times a New or an open has taken over the work shown, and how many changes
    // the user has made to it: what an open or New asked about is still shown while both
    // stay (see askToReplace).
    _takeovers: 0,
    _edits: 0,

    async init() {
      try {
        await this.newProject(false);
      } catch (e) {
        console.error('Failed to initialize Project Manager:', e);
      }
      this.carryIndexTagsIntoFiles();
    },

    // Index entries of earlier builds may hold tags that the tag editor gave only to the
    // index: each file gets its entry's tags joined with its own (its time kept), once. Each
    // file in its own turn, so that a slow one holds only itself; the entry is read when
    // that turn comes, since the tag editor, an open or a save may have changed it, or ended
    // its carrying, meanwhile. A file not found leaves the list, its entry keeping its tags;
    // one that cannot be read now is tried again at the next start.
    carryIndexTagsIntoFiles() {
      const index = projectIndex();
      if (!index || typeof index.pathsWithTagsOutsideFiles !== 'function') {
        return Promise.resolve();
      }
      return Promise.all(index.pathsWithTagsOutsideFiles().map((path) => this._carryTags(index, path)));
    },

    _carryTags(index, path) {
      return this._inTurn(path, async () => {
        if (!index.hasTagsPending(path)) {
          return;
        }
        const tags = await this._rewriteTags(path, (own) => {
          const carried = index.tagsToCarry(path, own);
          return carried ? textTags(carried) : null;
        }, false);
        if (tags) {
          index.tagsCarriedIntoFile(path, tags);
        }
      }).catch((e) => {
        if (fileNotFound(e)) {
          index.endTagsPending(path);
        } else {
          console.warn('The tags of ' + path + ' could not be carried into its file:', e);
        }
      }).then(() => {
        const sidebar = window.projectSidebar;
        if (sidebar && typeof sidebar.render === 'function') {
          sidebar.render();
        }
      });
    },

    async newProject(confirmDiscard = true) {
      const asked = confirmDiscard ? await this.askToReplace() : null;
      if (confirmDiscard && !asked) {
        return false;
      }
      let project;
      try {
        project = await call('create_new_project', { name: DEFAULT_NAME });
      } catch (e) {
        console.error('Failed to create new project:', e);
        project = localProject();
      }
      if (asked && !(await this._mayReplace(asked))) {
        return false;
      }
      this._currentProject = project;
      this._currentFilePath = null;
      this._isDirty = false;
      this._takeovers += 1;

      const ws = currentWorkspace();
      if (ws) {
        this._quietly(ws, () => {
          ws.clear();
          ws.clearUndo();
        });
      }
      refreshUndoRedo();
      this.updateWindowTitle();
      return true;
    },

    async saveProject(saveAs = false) {
      if (!this._currentProject) {
        await this.newProject(false);
      }
      const project = this._currentProject;
      const openPath = this._currentFilePath;
      project.workspace = this.getWorkspaceState();
      project.settings = this._readSettings();
      project.metadata.modifiedAt = new Date().toISOString();
      const edits = this._edits;

      let path = openPath;
      if (!path || saveAs) {
        try {
          path = await call('show_save_dialog', {
            defaultName: project.metadata.name + PROJECT_EXTENSION,
          });
        } catch (e) {
          console.error('Save dialog error:', e);
          return false;
        }
        if (!path) {
          console.log('Save cancelled');
          return false;
        }
      }

      project.metadata.name = nameFromPath(path);

      try {
        // In the open file's turn too: its tag changes queued before have then reached the
        // open project, and this write takes them along to a new file; those queued after
        // find it saved.
        await this._inTurns([openPath, path], async () => {
          await call('save_project', { path, project });
          // The file holds the saved document's tags now, none of an earlier entry's there.
          const index = projectIndex();
          if (index && typeof index.endTagsPending === 'function') {
            index.endTagsPending(path);
          }
        });
      } catch (e) {
        console.error('Failed to save project:', e);
        alert(text('project.save.failed') + ': ' + errorText(e));
        return false;
      }
      // A New or Open that finished while the file was written owns the state now.
      if (this._currentProject !== project) {
        return true;
      }
      this._currentFilePath = path;
      // Edits made while the file was written are not in it.
      this._isDirty = this._isDirty && this._edits !== edits;
      this.updateWindowTitle();
      refreshIndex(project, path);
      console.log('Project saved:', path);
      return true;
    },

    async loadProject() {
      const asked = await this.askToReplace();
      if (!asked) {
        return false;
      }
      let path;
      try {
        path = await call('show_open_dialog', {});
      } catch (e) {
        console.error('Open dialog error:', e);
        return false;
      }
      if (!path) {
        console.log('Open cancelled');
        return false;
      }

      try {
        const opened = await this.openInTurn(path, asked, (project) => {
          this.replaceWorkspace(project.workspace);
          this._currentProject = project;
          this._currentFilePath = path;
          this._isDirty = false;
          this._applySettings(project.settings);
          if (typeof window.updateBlockCounter === 'function') {
            window.updateBlockCounter();
          }
          this.updateWindowTitle();
          refreshIndex(project, path);
        });
        if (!opened) {
          return false;
        }
        console.log('Project loaded:', path);
        return true;
      } catch (e) {
        console.error('Failed to load project:', e);
        alert(text('project.load.failed') + ': ' + errorText(e));
        return false;
      }
    },

    // Replaces the editor's content by `state` (an Open here or from the sidebar, an
    // import). When the editor refuses it, what it held before is put back and the refusal thrown,
    // so that no later Save writes a partly loaded workspace over the open project's file;
    // when even that fails, the open project loses its path and counts as unsaved, so only
    // Save As can write what the editor then holds.
    replaceWorkspace(state) {
      const previous = this.getWorkspaceState();
      try {
        this.loadWorkspaceState(state);
      } catch (e) {
        try {
          this.loadWorkspaceState(previous);
        } catch (again) {
          console.error('Failed to restore the previous workspace:', again);
          this._currentFilePath = null;
          this._isDirty = true;
        }
        if (typeof window.updateBlockCounter === 'function') {
          window.updateBlockCounter();
        }
        this.updateWindowTitle();
        throw e;
      }
    },

    getWorkspaceState() {
      const ws = currentWorkspace();
      if (!ws || !blocklyAvailable()) {
        return {};
      }
      return Blockly.serialization.workspaces.save(ws);
    },

    loadWorkspaceState(state) {
      const ws = currentWorkspace();
      if (!ws) {
        console.error('Workspace not initialized');
        return;
      }
      try {
        this._quietly(ws, () => {
          ws.clear();
          ws.clearUndo();
          if (state && typeof state === 'object' && Object.keys(state).length > 0) {
            loadRecovering(state, ws);
          }
        });
      } finally {
        refreshUndoRedo();
        if (typeof window.updatePreview === 'function') {
          const code = typeof window.getWorkspaceCode === 'function' ? window.getWorkspaceCode() : '';
          window.updatePreview(code);
        }
      }
    },

    // Runs the manager's own change of the editor's content. Blockly reports its changes to
    // the change listeners a frame later; a marker event queued behind them tells when
    // those reports, and the marks they cause, are over.
    _quietly(ws, change) {
      this._ownChangesPending += 1;
      let released = false;
      const release = () => {
        if (!released) {
          released = true;
          this._ownChangesPending -= 1;
        }
      };
      try {
        change();
      } finally {
        this._afterQueuedEvents(ws, release);
      }
    },

    _afterQueuedEvents(ws, done) {
      const Events = blocklyAvailable() ? Blockly.Events : null;
      if (!Events || typeof Events.FinishedLoading !== 'function' || !Events.isEnabled()) {
        done();
        return;
      }
      const marker = new Events.FinishedLoading(ws);
      const listener = (event) => {
        if (event === marker) {
          ws.removeChangeListener(listener);
          done();
        }
      };
      ws.addChangeListener(listener);
      Events.fire(marker);
    },

    _readSettings() {
      const ws = currentWorkspace();
      if (!ws) {
        return { zoom: 1.0, scrollX: 0, scrollY: 0 };
      }
      const metrics = typeof ws.getMetrics === 'function' ? ws.getMetrics() : null;
      // A zoom-out the program made to show the work is not the user's: the file keeps the
      // user's own scale, and the view's edges as they are at that scale.
      const zoom = window.blockEdits ? window.blockEdits.ownScale(ws) : ws.scale;
      const factor = ws.scale ? zoom / ws.scale : 1;
      return {
        zoom: zoom || 1.0,
        scrollX: (metrics && metrics.viewLeft * factor) || 0,
        scrollY: (metrics && metrics.viewTop * factor) || 0,
      };
    },

    _applySettings(settings) {
      const ws = currentWorkspace();
      if (!ws || !settings || typeof settings !== 'object') {
        return;
      }
      // A file's zoom is the user's own; a zoom-out made for the work shown before ends.
      if (window.blockEdits) {
        window.blockEdits.endProgramZoom(ws);
      }
      if (settings.zoom && settings.zoom !== ws.scale) {
        ws.setScale(settings.zoom);
      }
      // The saved edges are the view's, the negated scroll offsets: scrolling to them as
      // they are would mirror the view about the origin.
      if (settings.scrollX !== undefined && settings.scrollX !== null
          && settings.scrollY !== undefined && settings.scrollY !== null) {
        ws.scroll(-settings.scrollX, -settings.scrollY);
      }
      // The view was saved in a window of its own size.
      if (window.blockEdits) {
        window.blockEdits.showBlocksOfSavedView(ws);
      }
    },

    // The unsaved-changes question: true when the user agrees to discard the changes.
    async _confirmDiscard() {
      const title = text('project.unsaved.title');
      const message = text('project.unsaved.message');
      try {
        return (await call('show_confirm_dialog', { title, message })) === true;
      } catch (e) {
        console.error('Confirm dialog error:', e);
        return (await confirm(message)) === true;
      }
    },

    markDirty() {
      if (this._ownChangesPending > 0) {
        return;
      }
      this._edits += 1;
      if (this._isDirty) {
        return;
      }
      this._isDirty = true;
      this.updateWindowTitle();
    },

    resetDirtyState() {
      this._isDirty = false;
      this.updateWindowTitle();
    },

    hasUnsavedChanges() {
      return this._isDirty;
    },

    getCurrentProject() {
      return this._currentProject;
    },

    getCurrentFilePath() {
      return this._currentFilePath;
    },

    // The sidebar's open: `project`, now the open one, goes into the index as every open
    // and save of the manager's own does.
    indexProject(project, path) {
      const index = projectIndex();
      if (index) {
        index.addToIndex(project, path);
      }
    },

    // Before an open or New: asks, when there are unsaved changes, whether to discard them.
    // Answers the work it asked about (for openInTurn), or null when the user keeps it.
    async askToReplace() {
      const asked = this._workShown();
      if (this._isDirty && !(await this._confirmDiscard())) {
        return null;
      }
      return asked;
    },

    _workShown() {
      return { takeovers: this._takeovers, edits: this._edits };
    },

    // Whether an open or New that asked about the work `asked` may replace the work shown
    // now. Not when another open or New has taken over since: the user has gone on to that.
    // After edits since, only when they are saved or the user agrees again to discard them.
    async _mayReplace(asked) {
      let since = asked;
      while (this._takeovers === since.takeovers) {
        if (this._edits === since.edits || !this._isDirty) {
          return true;
        }
        since = this._workShown();
        if (!(await this._confirmDiscard())) {
          return false;
        }
      }
      console.log('An open or New was left: other work was opened meanwhile');
      return false;
    },

    // An open (here or from the sidebar) for which askToReplace answered `asked`: reads the
    // project file at `path` in its turn, after the writes of that file queued before it, and
    // hands the document to `take`, which makes it the open project, in the same turn, so that
    // a tag write queued after it finds the project open; only while the work asked about may
    // still be replaced (the file may answer late). While its index entry's tags are still to
    // carry into the file, the document takes them, joined with its own, so that its next
    // save keeps them. Answers the document, or null when the open was left; throws what the
    // read or `take` threw.
    openInTurn(path, asked, take) {
      return this._inTurn(path, async () => {
        const project = await call('load_project', { path });
        const index = projectIndex();
        const carried = index && typeof index.tagsToCarry === 'function' ? index.tagsToCarry(path, ownTags(project)) : null;
        if (carried && project.metadata) {
          project.metadata.tags = textTags(carried);
        }
        if (!(await this._mayReplace(asked))) {
          return null;
        }
        take(project);
        this._takeovers += 1;
        return project;
      });
    },

    // The tag editor's change of the project at `path`: `change` (its tags -> the new tags,
    // or null for none) applies, in the file's turn, to the tags its index entry has then,
    // joined with the file's own while the entry's are still to carry into it, so that no
    // tag is lost. The file takes the new tags with its time stamped, then the entry; the
    // rest of the file stays as it is (unsaved blocks of the open project stay unsaved).
    // Answers the new tags, or null when `change` made none. Throws the failure.
    changeProjectTags(path, change) {
      return this._inTurn(path, async () => {
        const index = projectIndex();
        const tags = await this._rewriteTags(path, (own) => {
          const entry = index ? index.getProject(path) : null;
          if (!entry) {
            return null;
          }
          const changed = change(index.tagsToCarry(path, own) || (Array.isArray(entry.tags) ? entry.tags : []));
          return changed ? textTags(changed) : null;
        }, true);
        if (tags) {
          index.updateTags(path, tags);
        }
        return tags;
      });
    },

    // Within `path`'s turn: the project file there takes the tags that `tagsFor` makes of
    // its own (null: none, the file is left alone), with its time stamped when `stamp`, else
    // written only when they differ and with its time kept. The open project, when it is that
    // file's, takes them too. Answers the tags, or null.
    async _rewriteTags(path, tagsFor, stamp) {
      const project = await call('load_project', { path });
      const own = ownTags(project);
      const tags = tagsFor(own);
      if (!tags) {
        return null;
      }
      if (stamp || JSON.stringify(tags) !== JSON.stringify(own)) {
        project.metadata.tags = tags;
        if (stamp) {
          project.metadata.modifiedAt = new Date().toISOString();
        }
        await call('save_project', { path, project });
      }
      const open = this._currentProject;
      if (path === this._currentFilePath && open && open.metadata) {
        open.metadata.tags = tags.slice();
      }
      return tags;
    },

    // Runs `work` once the work queued before on the file at `path` has ended, and answers
    // its result: a tag change reads its file and writes it back, and a save in between would
    // be overwritten with the old blocks; an open reads what the writes before it left. Work
    // on other files goes on meanwhile, so a slow or hung file holds only its own.
    _inTurn(path, work) {
      const turns = this._fileTurns;
      const run = (turns.get(path) || Promise.resolve()).then(() => work());
      const ended = run.then(() => {}, () => {});
      turns.set(path, ended);
      ended.then(() => {
        if (turns.get(path) === ended) {
          turns.delete(path);
        }
      });
      return run;
    },

    // Runs `work` in the turns of all the files at `paths` (see _inTurn), taken always in the
    // same order, so that two such runs never wait for each other.
    _inTurns(paths, work) {
      const files = [...new Set(paths.filter(Boolean))].sort();
      return files.reduceRight((inner, path) => () => this._inTurn(path, inner), work)();
    },

    // Whether `error` says that the file was not found.
    isFileNotFound(error) {
      return fileNotFound(error);
    },

    // ---- Work from outside the project's file (a QR code, a peer) ----------------------

    // Like Open (also the sidebar's): true when there are no unsaved changes or the user
    // agrees to discard them.
    async confirmDiscard() {
      return (await this.askToReplace()) !== null;
    },

    // Throws what the editor would throw on loading `state`, without touching the editor:
    // the state is tried in a workspace of its own, off screen. Answers how many blocks it
    // holds.
    checkWorkspaceState(state) {
      if (!blocklyAvailable() || typeof Blockly.Workspace !== 'function') {
        return 0;
      }
      if (!state || typeof state !== 'object' || Object.keys(state).length === 0) {
        return 0;
      }
      const trial = new Blockly.Workspace();
      try {
        loadRecovering(state, trial);
        return trial.getAllBlocks(false).length;
      } finally {
        trial.dispose();
      }
    },

    // Replaces the editor's blocks with `state` as a change of the open project, which
    // keeps its name and file and now has unsaved changes; one undo brings the previous
    // blocks back. A state the editor refuses leaves the blocks as they were and is thrown.
    replaceWorkspaceState(state) {
      window.blockEdits.replace(state);
    },

    async updateWindowTitle() {
      const name = (this._currentProject && this._currentProject.metadata
        && this._currentProject.metadata.name) || DEFAULT_NAME;
      const title = name + (this._isDirty ? ' *' : '') + TITLE_SUFFIX;
      document.title = title;
      try {
        await call('set_window_title', { title });
      } catch (e) {
        console.error('Failed to set window title:', e);
      }
    },
  };

  window.projectManager = manager;
})();
