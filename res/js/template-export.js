// Template files: one template exported to a ".tovali-template" file, and a file imported as
// a new template. Reached through the buttons of "My Templates"; the store builds the file's
// content and makes the record, the back end writes and reads the file.
(function () {
  'use strict';

  const { call, text, errorText } = window.pageHelpers;
  const NAME_LENGTH = 50;

  // Characters no file name may hold on some system, control characters included.
  const UNSAFE_IN_FILE_NAMES = /[<>:"/\\|?*\u0000-\u001f\u007f]/g;

  function store() {
    return window.templateManager || null;
  }

  // The proposed file name for a template's name: unsafe characters and each run of white
  // space (Unicode's, the ideographic space included) become "_", cut to 50 UTF-16 code
  // units without splitting a surrogate pair.
  function exportFileName(name) {
    const base = String(name).replace(/\s+/gu, '_').replace(UNSAFE_IN_FILE_NAMES, '_');
    return store()._cutToCodeUnits(base, NAME_LENGTH).trim();
  }

  class TemplateExportManager {
    constructor() {
      this.initialized = false;
    }

    // Nothing to bind: the buttons live in the block editor's toolbox.
    init() {
      if (this.initialized) {
        return;
      }
      this.initialized = true;
      console.log('Template Export Manager initialized');
    }

    async exportTemplate(id) {
      const templates = store();
      const template = templates ? templates.getTemplateById(id) : null;
      if (!template) {
        console.error('Template not found:', id);
        return;
      }
      const content = templates.exportTemplate(id);
      if (!content) {
        console.error('Failed to generate export data');
        return;
      }
      const failed = text('template.export.failed', 'Export failed');
      try {
        const path = await call('show_template_export_dialog', { defaultName: exportFileName(template.name) });
        if (!path) {
          console.log('Export cancelled');
          return;
        }
        const result = await call('export_template', { path, template: content });
        if (result && result.success) {
          console.log('Template exported successfully:', result.path);
          return;
        }
        const message = result ? result.message : '';
        console.error('Export failed:', message);
        window.alert(failed + ': ' + message);
      } catch (e) {
        console.error('Export error:', e);
        window.alert(failed + ': ' + errorText(e));
      }
    }

    async importTemplate() {
      const failed = text('template.import.failed', 'Import failed');
      let content;
      try {
        const path = await call('show_template_import_dialog', {});
        if (!path) {
          console.log('Import cancelled');
          return;
        }
        content = await call('import_template', { path });
      } catch (e) {
        console.error('Import error:', e);
        window.alert(failed + ': ' + errorText(e));
        return;
      }
      const templates = store();
      if (!templates) {
        return;
      }
      let record;
      try {
        record = templates.importTemplate(content);
      } catch (e) {
        // The storage refused the new list: nothing was added.
        templates.reportStorageFailure(e);
        return;
      }
      if (record) {
        console.log('Template imported successfully:', record);
      } else {
        console.error('Failed to import template');
        window.alert(failed);
      }
    }
  }

  window.TemplateExportManager = TemplateExportManager;
  window.templateExportManager = new TemplateExportManager();
  window.templateExportFileName = exportFileName;
})();
