import { appTest, until } from './lib/app.mjs';
import { buildChain, openEditor, setWindowSize } from './page_helpers.mjs';
import { editorSettled } from './project_helpers.mjs';
appTest('scratch: open', async (app) => {
  await openEditor(app);
  await setWindowSize(app, 800, 600);
  await buildChain(app, [['tovali_noun', 'top'], ['tovali_particle_wo', null], ['tovali_verb_summarize', null]], 0, 0);
  await buildChain(app, [['tovali_noun', 'bottom'], ['tovali_particle_ga', null]], 500, 640);
  const state = await app.execute('return Blockly.serialization.workspaces.save(workspace);');
  await app.execute('workspace.clear(); workspace.setScale(1); workspace.scroll(0, 0);');
  console.log(await app.execute(`projectManager.loadWorkspaceState(arguments[0]); return [workspace.scale, workspace.scrollX, workspace.scrollY, typeof blockEdits.showBlocks, workspace.getTopBlocks(false).length];`, state));
  await editorSettled(app);
  console.log(await app.execute(`return [workspace.scale, workspace.scrollX, workspace.scrollY];`));
});
