// The export dialog: the prompt alone as text, Markdown or a JSON envelope, or the whole
// project as JSON, with a preview of what will be written.
//
// The prompt is taken as the preview panel shows it; the project as the project manager
// holds it.
(function () {
  'use strict';

  const FALLBACK_TEXTS = {
    'export.failed': 'Export failed',
    'export.noContent': 'No prompt to export. Create a prompt first.',
    'export.noProject': 'No project to export.',
  };

  const { call, errorText } = window.pageHelpers;

  function text(key) {
    return window.pageHelpers.text(key, FALLBACK_TEXTS[key]);
  }

  function projectManager() {
    const manager = window.projectManager;
    return manager && typeof manager === 'object' ? manager : null;
  }

  function currentProject() {
    const manager = projectManager();
    return manager && typeof manager.getCurrentProject === 'function' ? manager.getCurrentProject() : null;
  }

  function element(id) {
    return document.getElementById(id);
  }

  class ExportManager {
    constructor() {
      this.modal = null;
      this.currentExportType = 'prompt';
      this.currentFormat = 'txt';
    }

    async init() {
      this.modal = element('exportModal');
      if (!this.modal) {
        console.warn('Export modal not found');
        return;
      }
      const on = (id, type, handler) => {
        const control = element(id);
        if (control) {
          control.addEventListener(type, handler);
        }
      };
      on('btnCloseExportModal', 'click', () => this.hideModal());
      on('btnCancelExport', 'click', () => this.hideModal());
      on('btnConfirmExport', 'click', () => {
        this.performExport().catch((e) => console.error('Export error:', e));
      });
      for (const radio of this.modal.querySelectorAll('input[name="exportType"]')) {
        radio.addEventListener('change', () => {
          this.currentExportType = radio.value;
          this.updateFormatOptions();
          this.updatePreview();
        });
      }
      for (const radio of this.modal.querySelectorAll('input[name="exportFormat"]')) {
        radio.addEventListener('change', () => {
          this.currentFormat = radio.value;
          this.updatePreview();
        });
      }
      this.modal.addEventListener('click', (event) => {
        if (event.target === this.modal) {
          this.hideModal();
        }
      });
    }

    showModal() {
      if (!this.modal) {
        return;
      }
      this.currentExportType = 'prompt';
      this.currentFormat = 'txt';
      this.check('exportTypePrompt');
      this.check('exportFormatTxt');
      this.updateFormatOptions();
      this.updatePreview();
      const box = this.modal.querySelector('.modal-content');
      if (box) {
        box.style.height = '';
      }
      this.modal.classList.add('modal-visible');
      // The dialog keeps the height it opens with: when a project export offers JSON alone,
      // the preview grows into the room of the other formats and the buttons stay in place.
      if (box) {
        box.style.height = box.offsetHeight + 'px';
      }
    }

    hideModal() {
      if (this.modal) {
        this.modal.classList.remove('modal-visible');
      }
    }

    check(id) {
      const radio = element(id);
      if (radio) {
        radio.checked = true;
      }
    }

    // A project export is JSON only; back on the prompt the format stays as it was.
    updateFormatOptions() {
      const project = this.currentExportType === 'project';
      for (const id of ['formatOptionTxt', 'formatOptionMd']) {
        const option = element(id);
        if (option) {
          option.style.display = project ? 'none' : '';
        }
      }
      const json = element('formatOptionJson');
      if (json) {
        json.style.display = '';
      }
      if (project) {
        this.currentFormat = 'json';
        this.check('exportFormatJson');
      }
    }

    // The preview panel's text; its placeholder paragraph means there is no prompt.
    getCurrentPrompt() {
      const preview = element('promptPreview');
      if (!preview || preview.querySelector('.placeholder')) {
        return '';
      }
      return preview.textContent;
    }

    generateMarkdown(content) {
      return '# Generated Prompt\n\n' + content + '\n';
    }

    generatePromptJson(content) {
      return JSON.stringify({
        type: 'prompt',
        version: '1.0.0',
        exportedAt: new Date().toISOString(),
        content,
      }, null, 2);
    }

    generateProjectPreview(content) {
      const project = currentProject();
      const metadata = project && project.metadata ? project.metadata : { name: 'Untitled' };
      return JSON.stringify({
        type: 'project_export',
        version: '1.0.0',
        exportedAt: new Date().toISOString(),
        project: {
          metadata,
          workspace: '... (workspace data)',
          settings: '... (settings data)',
        },
        generatedPrompt: content,
      }, null, 2);
    }

    updatePreview() {
      const target = element('exportPreviewContent');
      if (!target) {
        return;
      }
      const content = this.getCurrentPrompt();
      if (!content) {
        target.textContent = text('export.noContent');
      } else if (this.currentExportType === 'project') {
        target.textContent = this.generateProjectPreview(content);
      } else if (this.currentFormat === 'md') {
        target.textContent = this.generateMarkdown(content);
      } else if (this.currentFormat === 'json') {
        target.textContent = this.generatePromptJson(content);
      } else {
        target.textContent = content;
      }
    }

    defaultFileName() {
      if (this.currentExportType === 'project') {
        const project = currentProject();
        const name = project && project.metadata && project.metadata.name;
        return (name || 'project') + '-export';
      }
      const stamp = new Date().toISOString().replace(/[:.]/g, '-').replace('T', '-').slice(0, 19);
      return 'prompt-' + stamp;
    }

    // The work as it is when the user presses Export: a copy of the open project with the
    // blocks shown, or null without one. The export only reads the work, and an open that
    // lands while the file chooser is up changes nothing of what goes into the file.
    projectToExport() {
      const open = currentProject();
      if (!open) {
        return null;
      }
      const project = JSON.parse(JSON.stringify(open));
      const manager = projectManager();
      if (manager && typeof manager.getWorkspaceState === 'function') {
        project.workspace = manager.getWorkspaceState();
      }
      if (project.metadata) {
        project.metadata.modifiedAt = new Date().toISOString();
      }
      return project;
    }

    async performExport() {
      const type = this.currentExportType;
      const format = type === 'project' ? 'json' : this.currentFormat;
      const content = this.getCurrentPrompt();
      if (type === 'prompt' && !content) {
        alert(text('export.noContent'));
        return;
      }
      const project = type === 'project' ? this.projectToExport() : null;
      const defaultName = this.defaultFileName();

      try {
        const path = await call('show_export_dialog', { defaultName, format });
        if (!path) {
          console.log('Export cancelled');
          return;
        }

        let result;
        if (type === 'prompt') {
          result = await call('export_prompt', { path, content, format });
        } else {
          if (!project) {
            alert(text('export.noProject'));
            return;
          }
          result = await call('export_project', { path, project, prompt: content });
        }

        if (result && result.success) {
          this.hideModal();
          console.log('Export successful:', path);
        } else {
          alert(text('export.failed') + ': ' + (result ? result.message : ''));
        }
      } catch (e) {
        console.error('Export error:', e);
        alert(text('export.failed') + ': ' + errorText(e));
      }
    }
  }

  const instance = new ExportManager();
  window.ExportManager = ExportManager;

  if (!window.exportManager) {
    window.exportManager = {
      init: () => instance.init(),
      showModal: () => instance.showModal(),
      hideModal: () => instance.hideModal(),
      generateMarkdown: (content) => instance.generateMarkdown(content),
      generatePromptJson: (content) => instance.generatePromptJson(content),
      getCurrentPrompt: () => instance.getCurrentPrompt(),
    };
  }
})();
