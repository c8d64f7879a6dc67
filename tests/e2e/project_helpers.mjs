// What the project and export tests share: the title, the native dialogs shown, and waiting
// until the editor has reported its changes.
import fsp from 'node:fs/promises';
import path from 'node:path';

import { until } from './lib/app.mjs';
import { centreOf, click } from './page_helpers.mjs';

export const title = (app) => app.execute('return document.title;');

export async function waitForTitle(app, expected) {
  await until(async () => (await title(app)) === expected, `the title ${expected}`);
}

// How many times the page has asked the window for a new title.
export async function titleCommands(app) {
  return (await app.events()).filter((event) => event === 'call set_window_title').length;
}

export async function pressButton(app, id) {
  await click(app, await centreOf(app, `#${id}`));
}

// Blockly reports changes on the next frame; the editor marks a new block 150 ms after it
// last moved. Past both, a project that is still clean stays clean.
export async function editorSettled(app) {
  await app.execute(`return new Promise((resolve) => requestAnimationFrame(() =>
    setTimeout(() => requestAnimationFrame(() => setTimeout(() => resolve(true), 400)), 0)));`);
}

export async function folder(app) {
  const dir = path.join(app.profile, 'home', 'projects');
  await fsp.mkdir(dir, { recursive: true });
  return dir;
}

export const readJson = async (file) => JSON.parse(await fsp.readFile(file, 'utf8'));

export const exists = (file) => fsp.access(file).then(() => true, () => false);

// The text of every TEXT field in the editor, top to bottom.
export function fieldTexts(app) {
  return app.execute(`return workspace.getAllBlocks(true)
    .map((b) => b.getField('TEXT') ? b.getFieldValue('TEXT') : null).filter((t) => t !== null);`);
}
