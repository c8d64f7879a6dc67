// GTK's own file choosers, which the other tests answer from a script: a path typed at once,
// as fast as a tool types, into the QR import's and the folder scan's chooser is taken, and
// GTK prints no assertion on the way. The keys go through xdotool to whichever window has
// the focus, so the application gets an X display of its own, where no other test's window
// can take it. Typed paths are ASCII: xdotool types other letters through a key it remaps
// for the moment, which a fast typist's next key can overtake.
import assert from 'node:assert/strict';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { room, saveFailureArtifacts, startApp, startDisplay, until } from './lib/app.mjs';
import { openEditor } from './page_helpers.mjs';
import { folder, pressButton } from './project_helpers.mjs';
import { openQrDialog, payloadPng, pressInDialog, previewInfo, showTab } from './qr_helpers.mjs';
import { writeProjects } from './sidebar_helpers.mjs';
import { shownWindows, xdotool } from './x_helpers.mjs';

// Waits for the chooser titled `title` to be shown, then types `text` and Enter, 10 ms a
// key, as the keyboard does: into whichever window has the focus.
async function typeIntoChooser(display, title, text) {
  await until(() => shownWindows(display, `^${title}$`).length > 0, `the chooser "${title}"`);
  xdotool(display, 'type', '--delay', '10', text);
  xdotool(display, 'key', 'Return');
}

async function gtkComplaints(app) {
  const log = await fsp.readFile(path.join(app.runDir, 'app.log'), 'utf8');
  return log.split('\n').filter((line) => /Gtk-(CRITICAL|WARNING)/.test(line));
}

test('a path typed fast into the QR import and folder scan choosers is taken without GTK assertions', { timeout: room(60_000) }, async () => {
  const { display, stop } = await startDisplay();
  const app = await startApp({ nativeDialogs: true, display });
  let passed = false;
  try {
    await openEditor(app);
    const dir = await folder(app);

    // QR import: the image's record shows in the dialog.
    const image = payloadPng(path.join(dir, 'shared code.png'), { v: 1, name: 'Partagé', dsl: '_N:rapport', locale: 'fr' });
    await openQrDialog(app);
    await showTab(app, 'import');
    await pressInDialog(app, 'btnImportQr');
    await typeIntoChooser(display, 'Open QR Code Image', image);
    await until(async () => (await previewInfo(app)).shown, 'the imported record');
    assert.equal((await previewInfo(app)).dsl, '_N:rapport');
    await app.execute('qrShareManager.hideModal();');

    // Folder scan: the folder's project goes into the index.
    const [project] = await writeProjects(path.join(dir, 'scan me'), [
      ['rapport.tovali', { name: 'Rapport', modifiedAt: '2025-03-01T00:00:00Z' }],
    ]);
    await pressButton(app, 'btnScanFolder');
    await typeIntoChooser(display, 'Select Folder to Scan', path.dirname(project));
    await until(() => app.execute('return !!projectIndex.getProject(arguments[0]);', project), 'the scanned project');

    assert.deepEqual(await gtkComplaints(app), []);
    passed = true;
  } catch (error) {
    await saveFailureArtifacts('native file choosers', app);
    throw error;
  } finally {
    await app.quit();
    await stop();
    if (passed) await fsp.rm(app.profile, { recursive: true, force: true }).catch(() => {});
  }
});
