// The open project: New, Open, Save and Save As through the native dialogs, the editor's
// zoom and scroll kept in the file, the unsaved-changes flag and the window title.
//
// The one owner of the open project: other features read it through getCurrentProject()
// and learn of edits only through the block editor's change listener (markDirty). Every
// route that replaces the work shown or saves it goes through this manager's door (see
// requestReplace, land and saveProject), so that answers that come late (a slow file or
// peer, a person at a dialog) land in the order the user asked.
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

  // What became of a request to replace the work shown (see land).
  const LANDED = 'landed';
  const SUPERSEDED = 'superseded';
  const KEPT = 'kept';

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

  // The Save As a Save asked now follows, once `record`'s (chosen before) has ended: the
  // Save As before a failed one, none after one that ended well (the work is in its file).
  function stillWriting(record) {
    while (record && record.ended && !record.ok) {
      record = record.before;
    }
    return record && !record.ended ? record : null;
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
    // the user has made to it: what a request asked about is still shown while both stay.
    _takeovers: 0,
    _edits: 0,
    // Requests to replace the work shown, numbered as the user makes them: only the latest
    // may land (see land).
    _requests: 0,
    // The opens whose file has not answered yet (request -> path): a save to that file
    // drops them (see _dropOpens).
    _waitingOpens: new Map(),
    // Saves, numbered as the user asks for them, and the number of the latest that ended
    // well: the open project's path, title and unsaved flag follow that one.
    _saves: 0,
    _saved: 0,
    // The latest save of the work shown whose file the user chose and whose write has not
    // ended: a Save asked meanwhile follows it (see _saveFollowing).
    _saveAsWriting: null,
    // Tag changes of the tag editor, numbered as the user makes them, and the latest that
    // has reached the work shown (see _changeShownTags).
    _tagChanges: 0,
    _shownTagChange: { project: null, number: 0 },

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
      const request = confirmDiscard ? await this.requestReplace() : this._newRequest();
      if (!request) {
        return false;
      }
      let project;
      try {
        project = await call('create_new_project', { name: DEFAULT_NAME });
      } catch (e) {
        console.error('Failed to create new project:', e);
        project = localProject();
      }
      project.workspace = {};
      const outcome = await this.land(request, () => this._becomeOpenProject(project, null, { keepView: true }));
      return outcome === LANDED;
    },

    // Writes the work shown as it is when the user asks, to its file or, for Save As or a
    // project without one, to the file the user picks. A Save As waits for nothing but the
    // new file's own turn: a hung write or read of the open file holds only that file. A
    // Save asked while a Save As writes follows it (see _saveFollowing). A save drops the
    // opens of its file asked before it, so that no late read shows the file's old content
    // as saved. The open project takes the path, name and title of the save asked for last
    // that ended well, whichever write ends first; an earlier save ending later changes none
    // of them.
    async saveProject(saveAs = false) {
      if (!this._currentProject) {
        await this.newProject(false);
      }
      const save = { number: ++this._saves, edits: this._edits, takeovers: this._takeovers };
      const open = this._currentProject;
      const openPath = this._currentFilePath;
      const copy = JSON.parse(JSON.stringify(open));
      copy.workspace = this.getWorkspaceState();
      copy.settings = this._readSettings();
      copy.metadata.modifiedAt = new Date().toISOString();

      let path;
      try {
        if (saveAs || (!openPath && !this._saveAsWriting)) {
          path = await this._saveToChosenFile(copy, save);
        } else {
          path = await this._saveFollowing(this._saveAsWriting, openPath, copy, save);
        }
      } catch (e) {
        console.error('Failed to save project:', e);
        alert(text('project.save.failed') + ': ' + errorText(e));
        return false;
      }
      if (!path) {
        return false;
      }
      // The work saved is still shown, and no save asked for later has ended before.
      if (this._takeovers !== save.takeovers || this._saved > save.number) {
        return true;
      }
      this._saved = save.number;
      open.metadata.name = copy.metadata.name;
      open.metadata.modifiedAt = copy.metadata.modifiedAt;
      open.workspace = copy.workspace;
      open.settings = copy.settings;
      // A new file holds the tags the work had when the user asked; the tag changes made
      // since were changes of the file it was in before.
      if (path !== openPath) {
        open.metadata.tags = copy.metadata.tags;
      }
      this._currentFilePath = path;
      // Edits made while the file was written are not in it.
      this._isDirty = this._isDirty && this._edits !== save.edits;
      this.updateWindowTitle();
      refreshIndex(open, path);
      console.log('Project saved:', path);
      return true;
    },

    // Writes `copy` to the file the user picks; a Save asked meanwhile follows it while the
    // work saved is still shown. Answers its path, or null when no file was picked; throws
    // the write's failure.
    async _saveToChosenFile(copy, save) {
      let path;
      try {
        path = await call('show_save_dialog', {
          defaultName: copy.metadata.name + PROJECT_EXTENSION,
        });
      } catch (e) {
        // A chooser fails only when it cannot be shown now (the calls waiting on folders
        // that do not answer are too many): the user is told why.
        console.error('Save dialog error:', e);
        alert(text('project.save.failed') + ': ' + errorText(e));
        return null;
      }
      if (!path) {
        console.log('Save cancelled');
        return null;
      }
      const writing = { path, before: this._saveAsWriting, ended: false, ok: false };
      if (this._takeovers === save.takeovers) {
        this._saveAsWriting = writing;
      }
      this._dropOpens(path);
      try {
        await this._inTurn(path, async () => {
          try {
            await this._write(path, copy);
            writing.ok = true;
          } finally {
            writing.ended = true;
          }
        });
      } finally {
        if (this._saveAsWriting === writing) {
          this._saveAsWriting = writing.ok ? null : stillWriting(writing.before);
        }
      }
      return path;
    },

    // A Save: goes to the file of the Save As still writing (`writing`), after it in that
    // file's turn, since the user chose that file last; should that Save As fail, to where the
    // Save would have gone before it was asked (the Save As before it, or `ownPath`, the
    // work's own file then). A file reached only after a failure was open to other requests
    // meanwhile: it takes the save only while the work saved is still shown. Answers the path
    // written, or null when none was; throws the write's failure.
    async _saveFollowing(writing, ownPath, copy, save) {
      for (let record = writing; ; record = record.before) {
        const path = record ? record.path : ownPath;
        if (!path || (record !== writing && this._takeovers !== save.takeovers)) {
          console.log('Save left: the file chosen last was not written, and the work has no other file or is no longer shown');
          return null;
        }
        this._dropOpens(path);
        const written = await this._inTurn(path, async () => {
          if (record && !record.ok) {
            return false;
          }
          await this._write(path, copy);
          return true;
        });
        if (written) {
          return path;
        }
      }
    },

    // Within `path`'s turn: writes `copy` there, named after the file.
    async _write(path, copy) {
      copy.metadata.name = nameFromPath(path);
      await call('save_project', { path, project: copy });
      // The file holds the saved document's tags now, none of an earlier entry's there.
      const index = projectIndex();
      if (index && typeof index.endTagsPending === 'function') {
        index.endTagsPending(path);
      }
    },

    // The user asked for a save to `path`: the opens of that file asked before are dropped.
    _dropOpens(path) {
      for (const [request, opening] of this._waitingOpens) {
        if (opening === path) {
          request.dropped = true;
        }
      }
    },

    async loadProject() {
      const request = await this.requestReplace();
      if (!request) {
        return false;
      }
      let path;
      try {
        path = await call('show_open_dialog', {});
      } catch (e) {
        console.error('Open dialog error:', e);
        alert(text('project.load.failed') + ': ' + errorText(e));
        return false;
      }
      if (!path) {
        console.log('Open cancelled');
        return false;
      }
      try {
        if (!(await this.openFile(path, request))) {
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
          this._saveAsWriting = null;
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
      // A file's zoom is the user's own (the zoom-out made for the work shown before has
      // ended as the file became the open project, also when it keeps no view).
      const ws = currentWorkspace();
      if (!ws || !settings || typeof settings !== 'object') {
        return;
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

    // ---- The door: every route that replaces the work shown -------------------------
    //
    // New, the opens (toolbar, keys, the sidebar), a QR code, a peer's work, a wizard's or a
    // pattern's chain: each takes a request at the user's action (requestReplace) and, once
    // what it brings is there, lands through land(). Only the request made last may land: a
    // later one drops the earlier at once, whether it lands or not (its question answered
    // no, its chooser cancelled, its file still slow), so that answers coming late neither
    // ask nor replace. Work that changed since its question is asked about again.

    _newRequest() {
      this._requests += 1;
      return { number: this._requests, asked: this._workShown() };
    },

    // What the user saw of the work: whose it was, its blocks and whether it had unsaved
    // changes. Blocks compared, not edits counted: the editor marks a dropped block a moment
    // after the drop and reports moves that change nothing, none of them work the user did
    // after the question.
    _workShown() {
      return { takeovers: this._takeovers, blocks: JSON.stringify(this.getWorkspaceState()), dirty: this._isDirty };
    },

    _workChanged(since) {
      const now = this._workShown();
      return now.takeovers !== since.takeovers || now.blocks !== since.blocks || now.dirty !== since.dirty;
    },

    // A request to replace the work shown, made at the user's action. When the work has
    // unsaved changes, asks whether to discard them. Answers the request, or null when the
    // user keeps the work.
    async requestReplace() {
      const request = this._newRequest();
      if (this._isDirty && !(await this._confirmDiscard())) {
        return null;
      }
      return request;
    },

    // Lands `request`: runs `take`, which replaces the work shown, unless the request was
    // dropped (SUPERSEDED: the user asked for other work since, or saved to the file it
    // opens), also while asked again, or the work shown has changed since the question, has
    // unsaved changes and the user keeps them when asked again (KEPT). Answers LANDED,
    // SUPERSEDED or KEPT; throws what `take` threw, and nothing has then landed.
    async land(request, take) {
      let asked = request.asked;
      for (;;) {
        if (this._dropped(request)) {
          console.log('A replacement was left: the user asked for other work since');
          return SUPERSEDED;
        }
        if (!this._isDirty || !this._workChanged(asked)) {
          break;
        }
        asked = this._workShown();
        // What the user did while the question was on screen comes first.
        if (!(await this._confirmDiscard()) && !this._dropped(request)) {
          return KEPT;
        }
      }
      take();
      return LANDED;
    },

    _dropped(request) {
      return request.dropped === true || request.number < this._requests;
    },

    // Opens the project file at `path` for `request`: reads it in its turn, after the writes
    // of that file queued before, and makes it the open project in the same turn, so that a
    // tag change queued after finds it open; only when the request lands. While its index
    // entry's tags are still to carry into the file, the document takes them, joined with its
    // own, so that its next save keeps them. The editor shows the file's view, or keeps its
    // own with the blocks brought into sight (`keepView`). Answers the document, or null
    // when the request did not land; throws what the read or the editor threw.
    openFile(path, request, { keepView = false } = {}) {
      this._waitingOpens.set(request, path);
      return this._inTurn(path, async () => {
        const project = await call('load_project', { path });
        const index = projectIndex();
        const carried = index && typeof index.tagsToCarry === 'function' ? index.tagsToCarry(path, ownTags(project)) : null;
        if (carried && project.metadata) {
          project.metadata.tags = textTags(carried);
        }
        const outcome = await this.land(request, () => this._becomeOpenProject(project, path, { keepView }));
        return outcome === LANDED ? project : null;
      }).finally(() => this._waitingOpens.delete(request));
    },

    // Makes `project` (from the file at `path`, or none for a new one) the open project: its
    // blocks in the editor with an undo list of their own, no unsaved changes, the window's
    // title and its entry in the index. A zoom-out the program made for the work shown
    // before ends; the editor shows the file's view, or keeps its own and brings the blocks
    // into sight (`keepView`). A workspace the editor refuses changes nothing and is thrown.
    _becomeOpenProject(project, path, { keepView = false } = {}) {
      this.replaceWorkspace(project.workspace);
      this._currentProject = project;
      this._currentFilePath = path;
      this._isDirty = false;
      this._takeovers += 1;
      this._saveAsWriting = null;
      const ws = currentWorkspace();
      if (ws && window.blockEdits) {
        window.blockEdits.endProgramZoom(ws);
        if (keepView) {
          window.blockEdits.showBlocks(ws, ws.getTopBlocks(false));
        }
      }
      if (!keepView) {
        this._applySettings(project.settings);
      }
      if (typeof window.updateBlockCounter === 'function') {
        window.updateBlockCounter();
      }
      this.updateWindowTitle();
      if (path) {
        refreshIndex(project, path);
      }
    },

    // Replaces the editor's blocks with `state` for `request` (a QR code, a peer's work, a
    // wizard's chain), as a change of the open project, which keeps its name and file and
    // now has unsaved changes; one undo brings the previous blocks back. Answers as land()
    // does; a state the editor refuses leaves the blocks as they were and is thrown.
    replaceBlocks(request, state) {
      return this.land(request, () => window.blockEdits.replace(state));
    },

    // The tag editor's change of the project at `path`: `change` (its tags -> the new tags,
    // or null for none) applies, in the file's turn, to the tags its index entry has then,
    // joined with the file's own while the entry's are still to carry into it, so that no
    // tag is lost. The file takes the new tags with its time stamped, then the entry; the
    // rest of the file stays as it is (unsaved blocks of the open project stay unsaved).
    // When it is the open project's file, the work shown takes the change at once, so that
    // a save asked for meanwhile carries it; a change the file refuses is taken back there.
    // Answers the new tags, or null when `change` made none. Throws the failure.
    changeProjectTags(path, change) {
      const shown = this._changeShownTags(path, change);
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
          shown.settle(tags);
        }
        return tags;
      }).catch((e) => {
        shown.undo();
        throw e;
      });
    },

    // Applies `change` to the tags of the work shown when it is the project at `path`.
    // Answers how the change ends there: settled to the tags the file took (tags another
    // program gave the file among them) when the work shown is then that file's, or undone;
    // either only while no change made later has reached the work shown.
    _changeShownTags(path, change) {
      const number = ++this._tagChanges;
      const open = this._currentProject;
      let before = null;
      if (path === this._currentFilePath && open && open.metadata) {
        before = open.metadata.tags;
        const changed = change(ownTags(open));
        if (changed) {
          open.metadata.tags = textTags(changed);
        }
        this._shownTagChange = { project: open, number };
      }
      const latest = (project) => this._shownTagChange.project !== project || this._shownTagChange.number <= number;
      return {
        settle: (tags) => {
          const shown = this._currentProject;
          if (path === this._currentFilePath && shown && shown.metadata && latest(shown)) {
            shown.metadata.tags = tags.slice();
            this._shownTagChange = { project: shown, number };
          }
        },
        undo: () => {
          if (before && this._currentProject === open && latest(open)) {
            open.metadata.tags = before;
          }
        },
      };
    },

    // Within `path`'s turn: the project file there takes the tags that `tagsFor` makes of
    // its own (null: none, the file is left alone), with its time stamped when `stamp`, else
    // written only when they differ and with its time kept. Tags carried from the index
    // (not `stamp`) go into the open project too, when it is that file's; the user's own
    // changes reached it when they were made. Answers the tags, or null.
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
      if (!stamp && path === this._currentFilePath && open && open.metadata) {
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

    // Whether `error` says that the file was not found.
    isFileNotFound(error) {
      return fileNotFound(error);
    },

    // ---- Work from outside the project's file (a QR code, a peer) ----------------------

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
