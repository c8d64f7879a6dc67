// Exporting as a user does: the prompt as text, Markdown and JSON, the whole project (also
// while an open lands), and every way of backing out.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { after } from 'node:test';

import { appTest, repoRoot, startDisplay, until } from './lib/app.mjs';
import { ask, held } from './late_answer_helpers.mjs';
import { CONTROL, ESCAPE, buildChain, openEditor, press } from './page_helpers.mjs';
import { pointerClick } from './pointer_helpers.mjs';
import { editorSettled, exists, folder, pressButton, readJson, waitForTitle } from './project_helpers.mjs';
import { writeProjects } from './sidebar_helpers.mjs';
import { xdotool } from './x_helpers.mjs';

// An X display of its own, for the test that drives the real pointer and keyboard.
const ownDisplay = await startDisplay();
after(() => ownDisplay.stop());
const { display } = ownDisplay;

const modalOpen = (app) => app.execute(`return document.getElementById('exportModal').classList.contains('modal-visible');`);
const previewText = (app) => app.execute(`return document.getElementById('exportPreviewContent').textContent;`);
const promptText = (app) => app.execute(`return document.getElementById('promptPreview').textContent;`);
// Where the dialog's buttons are: a change of format or type must not move them.
const buttonPlaces = (app) => app.execute(`return ['btnCancelExport', 'btnConfirmExport'].map((id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top)]; });`);

async function chainWithPrompt(app) {
  await buildChain(app, [['tovali_noun', '報告 "draft" \\ v2'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]]);
  await until(async () => (await promptText(app)).includes('報告'), 'the prompt');
  await editorSettled(app);
  return promptText(app);
}

async function openExport(app) {
  await press(app, 'e', [CONTROL]);
  await until(() => modalOpen(app), 'the export dialog');
}

appTest('the prompt exports as text, Markdown and JSON with the bytes shown', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  const prompt = await chainWithPrompt(app);

  await openExport(app);
  assert.equal(await previewText(app), prompt);
  await app.screenshot(path.join(repoRoot, 'test-artifacts', 'export', 'export-dialog.png'));

  const rows = [
    // [option the user picks, format, filter name, the file's exact text]
    ['formatOptionTxt', 'txt', 'Text Files', (text) => text === prompt],
    ['formatOptionMd', 'md', 'Markdown Files', (text) => text === `# Generated Prompt\n\n${prompt}\n`],
    ['formatOptionJson', 'json', 'JSON Files', (text) => {
      const json = JSON.parse(text);
      // The file sorts its keys; the preview lists type first.
      return text.startsWith('{\n  "content": ') && !text.endsWith('\n')
        && JSON.stringify(Object.keys(json)) === '["content","exportedAt","type","version"]'
        && json.content === prompt && json.type === 'prompt' && json.version === '1.0.0'
        && /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(json.exportedAt);
    }],
  ];
  for (const [option, format, filterName, matches] of rows) {
    if (!(await modalOpen(app))) await openExport(app);
    await pressButton(app, option);
    const shown = await previewText(app);
    if (format === 'json') assert.ok(shown.startsWith('{\n  "type": "prompt"'), shown);
    else assert.ok(matches(shown), `preview of ${format}: ${shown}`);

    // The user types a name without its ending; the file gets it.
    const target = path.join(dir, `out-${format}`);
    await app.queueDialogs([target]);
    await pressButton(app, 'btnConfirmExport');
    await until(async () => !(await modalOpen(app)), `the dialog to close after the ${format} export`);
    const dialog = (await app.dialogs()).at(-1);
    assert.equal(dialog.kind, 'save');
    assert.equal(dialog.title, 'Export');
    assert.match(dialog.defaultName, new RegExp(`^prompt-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.${format}$`));
    assert.deepEqual(dialog.filters, [{ name: filterName, extensions: [format] }]);
    const written = await fsp.readFile(`${target}.${format}`, 'utf8');
    assert.ok(matches(written), `${format} file: ${JSON.stringify(written)}`);
  }

  // Every opening starts again from the prompt as text.
  await openExport(app);
  assert.deepEqual(await app.execute(`return ['exportTypePrompt', 'exportFormatTxt']
    .map((id) => document.getElementById(id).checked);`), [true, true]);
});

appTest('the dialog keeps its buttons in place whatever the format and the type', async (app) => {
  await openEditor(app);
  await chainWithPrompt(app);
  await openExport(app);
  const places = await buttonPlaces(app);
  for (const option of ['formatOptionMd', 'formatOptionJson', 'typeOptionProject', 'typeOptionPrompt', 'formatOptionTxt']) {
    await pressButton(app, option);
    assert.deepEqual(await buttonPlaces(app), places, option);
  }
});

appTest('the whole project exports as JSON with its workspace and prompt', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  const prompt = await chainWithPrompt(app);
  await waitForTitle(app, 'Untitled * - Tovali');

  await openExport(app);
  await pressButton(app, 'typeOptionProject');
  // Only JSON is offered for a project; back on the prompt all three return, JSON kept.
  const visible = () => app.execute(`return ['formatOptionTxt', 'formatOptionMd', 'formatOptionJson']
    .map((id) => document.getElementById(id).offsetParent !== null);`);
  assert.deepEqual(await visible(), [false, false, true]);
  assert.equal(await app.execute(`return document.getElementById('exportFormatJson').checked;`), true);
  assert.ok((await previewText(app)).startsWith('{\n  "type": "project_export"'));
  await pressButton(app, 'typeOptionPrompt');
  assert.deepEqual(await visible(), [true, true, true]);
  assert.equal(await app.execute(`return document.getElementById('exportFormatJson').checked;`), true);
  await pressButton(app, 'typeOptionProject');

  const target = path.join(dir, 'whole');
  await app.queueDialogs([target]);
  await pressButton(app, 'btnConfirmExport');
  await until(async () => !(await modalOpen(app)), 'the dialog to close');
  const dialog = (await app.dialogs()).at(-1);
  assert.equal(dialog.defaultName, 'Untitled-export.json');
  assert.deepEqual(dialog.filters, [{ name: 'JSON Files', extensions: ['json'] }]);

  const text = await fsp.readFile(`${target}.json`, 'utf8');
  const json = JSON.parse(text);
  assert.deepEqual(Object.keys(json), ['exportedAt', 'generatedPrompt', 'project', 'type', 'version']);
  assert.deepEqual(Object.keys(json.project), ['metadata', 'settings', 'version', 'workspace']);
  assert.equal(json.generatedPrompt, prompt);
  assert.equal(json.type, 'project_export');
  assert.equal(json.project.metadata.name, 'Untitled');
  const state = await app.execute('return Blockly.serialization.workspaces.save(workspace);');
  assert.equal(json.project.workspace.blocks.blocks[0].fields.TEXT, state.blocks.blocks[0].fields.TEXT);
  assert.equal(JSON.stringify(json.project.workspace).includes('tovali_verb_summarize'), true);
  // An export is no save.
  assert.equal(await app.execute('return projectManager.hasUnsavedChanges();'), true);
});

appTest('a project export writes the work as it was asked for, and nothing into the open project', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  const prompt = await chainWithPrompt(app);
  const texts = (state) => [...JSON.stringify(state).matchAll(/"TEXT":("(?:[^"\\]|\\.)*")/g)].map((m) => JSON.parse(m[1]));
  const shown = texts(await app.execute('return Blockly.serialization.workspaces.save(workspace);'));
  const [later] = await writeProjects(dir, [['later.tovali', { name: 'Later', modifiedAt: '2025-01-01T00:00:00Z' }]]);

  // Ctrl+O on Later, whose file answers late; the unsaved work is let go.
  await app.holdFile(later);
  await ask(app, display, 'Ctrl+O', later, 'Later');
  await until(async () => (await held(app, 'read', later)) > 0, "the read of Later's file held");
  // Meanwhile the user exports the whole project, and Later lands while the file chooser is up.
  xdotool(display, 'key', 'ctrl+e');
  await until(() => modalOpen(app), 'the export dialog');
  await pointerClick(app, display, '#typeOptionProject');
  await until(() => app.execute(`return document.getElementById('exportTypeProject').checked;`), 'Full Project chosen');
  const target = path.join(dir, 'whole');
  const chooserHeld = async () => (await app.events()).filter((e) => e === 'dialog-held').length;
  const before = await chooserHeld();
  await app.holdDialogs();
  await app.queueDialogs([{ held: target }]);
  await pointerClick(app, display, '#btnConfirmExport');
  await until(async () => (await chooserHeld()) > before, 'the file chooser open');
  await app.releaseFile();
  await waitForTitle(app, 'Later - Tovali');
  const opened = await app.execute('return JSON.stringify(projectManager.getCurrentProject());');
  await app.releaseDialogs();
  await until(async () => !(await modalOpen(app)), 'the export done');

  // One project in the file, the one shown when the user pressed Export.
  assert.equal((await app.dialogs()).find((d) => d.kind === 'save').defaultName, 'Untitled-export.json');
  const json = await readJson(`${target}.json`);
  assert.deepEqual([json.project.metadata.name, json.generatedPrompt, texts(json.project.workspace)],
    ['Untitled', prompt, shown]);
  // The export only read the work.
  assert.equal(await app.execute('return JSON.stringify(projectManager.getCurrentProject());'), opened);
  assert.equal(await app.execute('return projectManager.hasUnsavedChanges();'), false);
}, { display, timeout: 120_000 });

appTest('backing out of an export writes nothing', async (app) => {
  await openEditor(app);
  const dir = await folder(app);

  // Nothing built: the preview says so, and Export asks for no file.
  await openExport(app);
  const noContent = 'エクスポートするプロンプトがありません。先にプロンプトを作成してください。';
  assert.equal(await previewText(app), noContent);
  const shown = (await app.dialogs()).length;
  await pressButton(app, 'btnConfirmExport');
  const alert = await until(async () => (await app.dialogs()).slice(shown).find((d) => d.kind === 'message'), 'the alert');
  assert.equal(alert.message, noContent);
  assert.equal((await app.dialogs()).some((d) => d.kind === 'save'), false);
  assert.equal(await modalOpen(app), true);

  await chainWithPrompt(app);
  const ways = [
    // [how the user backs out, the dialog stays open]
    ['cancels the native file dialog', true, async () => {
      await app.queueDialogs([null]);
      await pressButton(app, 'btnConfirmExport');
      await until(async () => (await app.dialogs()).at(-1).kind === 'save', 'the file dialog');
      await editorSettled(app);
    }],
    ['presses Cancel', false, () => pressButton(app, 'btnCancelExport')],
    ['presses the close button', false, () => pressButton(app, 'btnCloseExportModal')],
    ['presses Escape', false, () => press(app, ESCAPE)],
    ['clicks beside the dialog', false, () => app.request('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
        { type: 'pointerMove', x: 5, y: 5 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }],
    })],
  ];
  for (const [way, staysOpen, backOut] of ways) {
    if (!(await modalOpen(app))) await openExport(app);
    await backOut();
    await until(async () => (await modalOpen(app)) === staysOpen, `the dialog after the user ${way}`);
  }
  assert.deepEqual(await fsp.readdir(dir), []);
  assert.equal(await exists(path.join(dir, 'anything')), false);
});
