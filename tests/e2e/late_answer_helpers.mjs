// What the tests of late answers share: a watch on the page's calls, waiting until they are
// answered, clicks with the real pointer, and the ways a user asks for a project or a new
// one, each on an X display of the test's own (`display`).
import { until } from './lib/app.mjs';
import { pointerClick } from './pointer_helpers.mjs';
import { itemPoint, projectPoint, tagRemovePoint } from './sidebar_helpers.mjs';
import { onScreen, xdotool } from './x_helpers.mjs';

// Watches the page's calls as they pass to the bridge: how many are unanswered, how many of
// each command and path have been answered, and how many clicks the page has handled.
export const WATCH = `if (!window.watch) {
  const real = window.__TOVALI_INTERNALS__.invoke;
  window.watch = { busy: 0, answered: {}, clicks: 0 };
  document.addEventListener('click', () => { watch.clicks += 1; }, true);
  window.invoke = (command, args) => {
    const key = command + ' ' + (args && args.path);
    watch.busy += 1;
    return real(command, args).finally(() => {
      watch.busy -= 1;
      watch.answered[key] = (watch.answered[key] || 0) + 1;
    });
  };
}`;

// Every call the page has made is answered but `held` of them, twice over a round trip of
// the bridge: work that an answer started has made its next call by then.
export async function quiet(app, what, held = 0) {
  const still = () => app.execute(`return watch.busy === arguments[0]
    && window.__TOVALI_INTERNALS__.invoke('get_lan_sharing_status', {}).then(() => watch.busy === arguments[0]);`, held);
  await until(async () => (await still()) && still(), what);
}

export const answered = (app, command, file) => app.execute('return watch.answered[arguments[0]] || 0;', `${command} ${file}`);
export const clicks = (app) => app.execute('return watch.clicks;');
// How many times a `read` or a `write` of `file` has been held by the test build (app.holdFile).
export const held = async (app, operation, file) => (await app.events()).filter((e) => e === `file-held ${operation} ${file}`).length;

export async function pointerAt(app, display, point) {
  const { x, y } = await onScreen(app, point);
  xdotool(display, 'mousemove', String(x), String(y));
}

// A click with the real pointer at the page's `point`; answers once the page has handled it.
export async function clickAt(app, display, point, repeat = 1) {
  const before = await clicks(app);
  await pointerAt(app, display, point);
  xdotool(display, 'click', '--repeat', String(repeat), '1');
  await until(async () => (await clicks(app)) >= before + repeat, 'the click');
}

// Removes `tag` from the listed `file` in the tag editor, with the pointer, and closes it.
export async function removeTag(app, display, file, tag) {
  await clickAt(app, display, await projectPoint(app, file, '.project-item-tags-btn'));
  await clickAt(app, display, await tagRemovePoint(app, tag));
  xdotool(display, 'key', 'Escape');
  await until(() => app.execute(`return !document.getElementById('tagEditorModal').classList.contains('modal-visible');`),
    'the tag editor closed');
}

// The ways a user asks for a project (`name`, listed in the sidebar) or for a new one; those
// that show the file chooser have `chooses`.
export const routes = (display) => ({
  "the toolbar's Open": { chooses: true, act: (app) => pointerClick(app, display, '#btnOpen') },
  'Ctrl+O': { chooses: true, act: () => xdotool(display, 'key', 'ctrl+o') },
  'a click on its Recent row': { act: async (app, name) => clickAt(app, display, await itemPoint(app, 'recentProjectsList', name)) },
  'a double-click on its Recent row': {
    act: async (app, name) => clickAt(app, display, await itemPoint(app, 'recentProjectsList', name), 2),
  },
  'a click on its Favorites row': { act: async (app, name) => clickAt(app, display, await itemPoint(app, 'favoriteProjectsList', name)) },
  'Enter on its Recent row': {
    act: async (app, name) => {
      await app.execute(`[...document.querySelectorAll('#recentProjectsList .project-item')]
        .find((i) => i.querySelector('.project-item-name').textContent === arguments[0]).focus();`, name);
      xdotool(display, 'key', 'Return');
    },
  },
  "the toolbar's New": { act: (app) => pointerClick(app, display, '#btnNew') },
  'Ctrl+N': { act: () => xdotool(display, 'key', 'ctrl+n') },
});

// Asks for `file` (or a new project) by `route` on `display`, answering the unsaved-changes
// question, if any, with OK and the file chooser with `file`; `later` are the answers for
// the dialogs after those.
export async function ask(app, display, route, file, name, later = []) {
  const dirty = await app.execute('return projectManager.hasUnsavedChanges();');
  const way = routes(display)[route];
  await app.queueDialogs([...(dirty ? ['ok'] : []), ...(way.chooses ? [file] : []), ...later]);
  await way.act(app, name);
}

export const dialogsSince = async (app, mark) => (await app.dialogs()).slice(mark).map((d) => [d.kind, d.answer]);
