// What the sidebar tests share: project files on disk, typing into the page's fields, and
// reading what the sidebar lists.
import fsp from 'node:fs/promises';
import path from 'node:path';

import { until } from './lib/app.mjs';
import { readJson } from './project_helpers.mjs';

// The text of a project file holding one noun block named like the project.
export function projectText({ name, description, tags = [], modifiedAt }) {
  const metadata = { name, createdAt: '2024-12-01T00:00:00Z', modifiedAt };
  if (description) metadata.description = description;
  if (tags.length > 0) metadata.tags = tags;
  return JSON.stringify({
    version: '1.0.0',
    metadata,
    workspace: {
      blocks: {
        languageVersion: 0,
        blocks: [{ type: 'tovali_noun', id: 'n1', x: 20, y: 20, fields: { TEXT: name } }],
      },
    },
    settings: { scrollX: 0, scrollY: 0, zoom: 1.0 },
  }, null, 2);
}

// Writes each [relative path, project] below `dir`; answers the full paths.
export async function writeProjects(dir, files) {
  const paths = [];
  for (const [relative, project] of files) {
    const file = path.join(dir, relative);
    await fsp.mkdir(path.dirname(file), { recursive: true });
    await fsp.writeFile(file, typeof project === 'string' ? project : projectText(project));
    paths.push(file);
  }
  return paths;
}

// Replaces the text of the field matched by `selector` as a user's typing does.
export async function typeInto(app, selector, text) {
  const found = await app.request('POST', '/element', { using: 'css selector', value: selector });
  const id = Object.values(found)[0];
  await app.request('POST', `/element/${id}/clear`, {});
  // The driver's clear fires no input event, which a user's deleting does.
  await app.execute(`document.querySelector(arguments[0]).dispatchEvent(new Event('input', { bubbles: true }));`, selector);
  if (text !== '') await app.request('POST', `/element/${id}/value`, { text });
}

// The names listed in the recent (or search) list and in the favourites, top to bottom.
export function listed(app) {
  return app.execute(`
    const names = (id) => [...document.querySelectorAll('#' + id + ' .project-item-name')].map((n) => n.textContent);
    const empty = document.querySelector('#recentProjectsList .sidebar-empty');
    const section = document.getElementById('favoritesSidebarSection');
    return {
      list: names('recentProjectsList'),
      empty: empty ? empty.textContent : null,
      favorites: section.style.display === 'none' ? null : names('favoriteProjectsList'),
    };`);
}

// The tag filter's chips: every tag, the active ones, and whether Clear is offered.
export function tagFilter(app) {
  return app.execute(`
    const chips = [...document.querySelectorAll('#tagFilterContainer .tag-chip')];
    return {
      tags: chips.map((c) => c.textContent),
      active: chips.filter((c) => c.classList.contains('active')).map((c) => c.textContent),
      clear: !!document.querySelector('#tagFilterContainer .tag-clear-btn'),
    };`);
}

// Centre of the project item named `name` in list `listId`, or of one of its buttons.
export function itemPoint(app, listId, name, part = '') {
  return until(() => app.execute(`
    const item = [...document.querySelectorAll('#' + arguments[0] + ' .project-item')]
      .find((i) => i.querySelector('.project-item-name').textContent === arguments[1]);
    if (!item) return null;
    const target = arguments[2] ? item.querySelector(arguments[2]) : item.querySelector('.project-item-name');
    const r = target.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`, listId, name, part), `the item ${name}`);
}

// Centre of the listed project at `file` (of its part `part`), scrolled into view.
export function projectPoint(app, file, part = '.project-item-name') {
  return until(() => app.execute(`
    const item = document.querySelector('#recentProjectsList .project-item[data-path="' + CSS.escape(arguments[0]) + '"]');
    const target = item && item.querySelector(arguments[1]);
    if (!target) return null;
    target.scrollIntoView({ block: 'center', behavior: 'instant' });
    const r = target.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`, file, part), `${file} in the list`);
}

// The tags of a project: in its file, in its index entry, and on its row in the list.
export const fileTags = async (file) => (await readJson(file)).metadata.tags ?? [];
export const entryTags = (app, file) => app.execute('const e = projectIndex.getProject(arguments[0]); return e && e.tags;', file);
export const rowTags = (app, file) => app.execute(`const item = document.querySelector('#recentProjectsList .project-item[data-path="'
  + CSS.escape(arguments[0]) + '"]');
  return item ? [...item.querySelectorAll('.project-tag')].map((t) => t.textContent) : null;`, file);

// Centre of the × of `tag` in the open tag editor.
export function tagRemovePoint(app, tag) {
  return until(() => app.execute(`
    const chip = [...document.querySelectorAll('#currentTagsList .tag-removable')].find((c) => c.firstChild.textContent === arguments[0]);
    const r = chip && chip.querySelector('.tag-remove-btn').getBoundingClientRect();
    return r ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`, tag), `the × of ${tag}`);
}

// Lets the window paint what the page changed before a picture is taken: every transition
// (the sidebar's width, the colours of a theme change) has ended, and two frames are drawn;
// endless animations (a busy spinner) do not count.
export async function painted(app) {
  await until(() => app.execute(`return document.getAnimations()
    .every((a) => a.effect && a.effect.getComputedTiming().endTime === Infinity);`), 'the transitions ended');
  return app.execute(`return new Promise((resolve) => requestAnimationFrame(() =>
    requestAnimationFrame(() => resolve(true))));`);
}
