// CPU of the window process while a block is dragged (a benchmark, not a test). Each build
// given starts in a 1900 × 1025 window with one block in the editor; the real X pointer
// (xdotool, one process for the whole drag) presses on the block and moves it in circles
// for a fixed time, a move every 16 ms, then lets go. Reported per run: the CPU time
// (utime + stime from /proc/<pid>/stat) the window process and the web process used from the
// press to the release. The engine redraws the whole view for a drag; the partial redraws
// that GTK asks for when a popup over the view closes are measured next: the window
// process's CPU time for opening and closing the select's list DRAG_LISTS times (default
// 30). The builds take turns, which goes first alternating.
//
// Usage: bench/drag.sh <test-build> [<other-test-build>...]   (starts Xvfb and runs this file)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

import { startApp, until, webProcesses } from '../tests/e2e/lib/app.mjs';
import { buildChain, grabPointOf, openEditor, setWindowSize } from '../tests/e2e/page_helpers.mjs';
import { shownWindows } from '../tests/e2e/x_helpers.mjs';

const binaries = process.argv.slice(2);
const seconds = Number(process.env.DRAG_SECONDS || 14);
const runs = Number(process.env.DRAG_RUNS || 5);
const lists = Number(process.env.DRAG_LISTS || 30);
const TICK_MS = 16;
// Clock ticks a second of /proc/<pid>/stat's times.
const HERTZ = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// utime + stime of `pid`, in seconds. The name in parentheses may hold spaces: fields are
// counted after it.
function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / HERTZ;
}

// The xdotool commands of the drag: press at `from`, circles of 120 px around a point
// 200 px to the right of it, release.
function dragCommands(from) {
  const centre = { x: from.x + 200, y: from.y + 150 };
  const moves = Math.round((seconds * 1000) / TICK_MS);
  const commands = ['mousemove', String(from.x), String(from.y), 'mousedown', '1'];
  for (let i = 0; i < moves; i += 1) {
    const angle = (i / 90) * 2 * Math.PI;
    commands.push('mousemove', String(Math.round(centre.x + 120 * Math.cos(angle))),
      String(Math.round(centre.y + 120 * Math.sin(angle))), 'sleep', String(TICK_MS / 1000));
  }
  commands.push('mouseup', '1');
  return commands;
}

// The select's list (a GTK popup over the view) opened and closed `lists` times with the
// pointer: each close uncovers a part of the view, which GTK redraws alone. Answers the
// window process's CPU seconds.
async function openLists(app, pid) {
  const at = (selector) => app.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [Math.round(r.x + 6 + screenX), Math.round(r.y + r.height / 2 + screenY + outerHeight - innerHeight)];`, selector);
  const select = await at('#aiProviderSelect');
  const beside = await at('.app-footer > span');
  const display = process.env.DISPLAY;
  const before = cpuSeconds(pid);
  for (let i = 0; i < lists; i += 1) {
    execFileSync('xdotool', ['mousemove', ...select.map(String), 'mousedown', '1']);
    await until(() => shownWindows(display, '^tovali-xel').length > 0, 'the open list');
    execFileSync('xdotool', ['mouseup', '1', 'mousemove', ...beside.map(String), 'click', '1']);
    await until(() => shownWindows(display, '^tovali-xel').length === 0, 'the list to close');
  }
  return cpuSeconds(pid) - before;
}

async function measure(binary) {
  const app = await startApp({ binary });
  try {
    await openEditor(app);
    await setWindowSize(app, 1900, 1025);
    const [id] = await buildChain(app, [['tovali_noun', 'report']], 40, 40);
    const grab = await grabPointOf(app, id);
    const top = await app.execute('return { x: screenX, y: screenY + outerHeight - innerHeight };');
    const from = { x: Math.round(grab.x + top.x), y: Math.round(grab.y + top.y) };
    const pid = await app.pid();
    const [web] = webProcesses(pid);
    const before = { window: cpuSeconds(pid), web: cpuSeconds(web) };
    const started = Date.now();
    execFileSync('xdotool', dragCommands(from));
    const wall = (Date.now() - started) / 1000;
    const after = { window: cpuSeconds(pid), web: cpuSeconds(web) };
    const moved = await app.execute(`const xy = workspace.getBlockById(arguments[0]).getRelativeToSurfaceXY();
      return xy.x !== 40 || xy.y !== 40;`, id);
    if (!moved) throw new Error(`${binary}: the block did not move`);
    return { window: after.window - before.window, web: after.web - before.web, wall,
      lists: await openLists(app, pid) };
  } finally {
    await app.quit();
    await fs.promises.rm(app.profile, { recursive: true, force: true }).catch(() => {});
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const results = new Map(binaries.map((binary) => [binary, []]));
for (let run = 0; run < runs; run += 1) {
  const order = run % 2 ? [...binaries].reverse() : binaries;
  for (const binary of order) {
    const result = await measure(binary);
    results.get(binary).push(result);
    console.log(`run ${run + 1} ${binary}: drag: window ${result.window.toFixed(2)} s, web ${result.web.toFixed(2)} s of CPU in ${result.wall.toFixed(1)} s; `
      + `${lists} lists: window ${result.lists.toFixed(2)} s`);
  }
}
console.log(`\n${seconds} s drags at 1900 × 1025, ${runs} runs each; CPU seconds, median (lowest–highest):`);
for (const [binary, list] of results) {
  const window = list.map((r) => r.window);
  const web = list.map((r) => r.web);
  const shown = list.map((r) => r.lists);
  const spread = (values) => `${median(values).toFixed(2)} (${Math.min(...values).toFixed(2)}–${Math.max(...values).toFixed(2)})`;
  console.log(`${binary}: drag: window ${spread(window)}, web ${spread(web)}; ${lists} lists: window ${spread(shown)}`);
}
