// Pictures of the project sidebar and the tag editor for a person to look at: light and
// dark, in a large and in the smallest window.
import path from 'node:path';

import { appTest, repoRoot, until } from './lib/app.mjs';
import { openEditor } from './page_helpers.mjs';
import { folder } from './project_helpers.mjs';
import { painted, writeProjects } from './sidebar_helpers.mjs';

const shots = path.join(repoRoot, 'test-artifacts', 'sidebar');

appTest('screenshots of the sidebar and the tag editor', async (app) => {
  await openEditor(app);
  const dir = await folder(app);
  await writeProjects(dir, [
    ['a.tovali', { name: 'Quarterly report for the board of directors', description: 'Numbers, risks and the plan for next year', tags: ['work', 'urgent'], modifiedAt: '2025-03-01T00:00:00Z' }],
    ['b.tovali', { name: 'Beta', tags: ['work'], modifiedAt: '2025-02-01T00:00:00Z' }],
    ['c.tovali', { name: 'レシピの要約', description: '週末の料理', tags: ['家', 'a-rather-long-tag-name'], modifiedAt: '2025-01-01T00:00:00Z' }],
    ['d.tovali', { name: 'Letter <to> "Ann"', modifiedAt: '2024-12-01T00:00:00Z' }],
  ]);
  await app.queueDialogs([dir]);
  await app.execute('projectSidebar.scanFolder();');
  await until(() => app.execute('return projectIndex.getStats().totalProjects === 4;'));
  await app.execute(`const paths = Object.keys(projectIndex.index.projects);
    projectIndex.toggleFavorite(paths.find((p) => p.endsWith('b.tovali')));
    for (const p of paths.slice(0, 2)) projectIndex.addToIndex({ metadata: projectIndex.getProject(p) }, p);
    projectSidebar.onTagFilter('work');
    projectSidebar.render();`);

  for (const [width, height] of [[1920, 1000], [800, 600]]) {
    await app.request('POST', '/window/rect', { width, height });
    // A narrow window shows the strip until the user opens the sidebar.
    await until(() => app.execute(`return document.body.classList.contains('layout-narrow') === (arguments[0] < 1400);`, width));
    await app.execute('if (!projectSidebar.isShownOpen()) projectSidebar.toggle();');
    for (const mode of ['light', 'dark']) {
      await app.execute(`if (document.documentElement.getAttribute('data-theme') !== arguments[0]) toggleTheme();`, mode);
      await painted(app);
      await app.screenshot(path.join(shots, `sidebar-${width}x${height}-${mode}.png`));
      await app.execute(`projectSidebar.showTagEditor(Object.keys(projectIndex.index.projects).find((p) => p.endsWith('c.tovali')));`);
      await painted(app);
      await app.screenshot(path.join(shots, `tag-editor-${width}x${height}-${mode}.png`));
      await app.execute('projectSidebar.hideTagEditor();');
    }
  }
  await app.execute('projectSidebar.toggle();');
  await painted(app);
  await new Promise((resolve) => setTimeout(resolve, 400));
  await app.screenshot(path.join(shots, 'sidebar-strip-800x600-dark.png'));
}, { timeout: 120_000 });
