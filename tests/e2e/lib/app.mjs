// Drives the real application for the end-to-end tests: each start gets its own profile,
// its own WebKitWebDriver (which launches the app with the profile's environment) and a
// WebDriver session spoken to over plain HTTP.
//
//   import { appTest } from './lib/app.mjs';
//   appTest('greets', async (app) => {
//     assert.deepEqual(await app.invoke('greet', { name: 'A' }), { ok: true, value: '...' });
//   });
//
// Needs DISPLAY (run.sh starts Xvfb) and TOVALI_APP, the test build of the application.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
const artifactsDir = path.join(repoRoot, 'test-artifacts');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How long a person keeps a call of the window waiting: a password prompt read and answered,
// a file on a slow network folder. A call the test build holds is let go no sooner, so that
// its answer lands as late as theirs would.
export const PERSON_MS = 15_000;

async function heldAsLongAsAPerson(since) {
  const rest = (since ?? 0) + PERSON_MS - Date.now();
  if (rest > 0) await sleep(rest);
}

// How many times slower than when idle this machine runs now: the load on each of its
// processors, at least 1 and at most 8. A long wait is given `room` in proportion, so that
// a busy machine is not taken for a fault while a wait for what never comes still ends.
export function slowness() {
  return Math.min(8, Math.max(1, os.loadavg()[0] / os.cpus().length));
}

// The room on this machine now for a wait of `ms` on an idle one.
export function room(ms) {
  return Math.round(ms * slowness());
}

// Polls `check` until it returns a truthy value. Gives up after a generous while (at least
// 600 polls, and 30 s with room for the machine's load), so a test that waits for something
// that never comes fails with its artifacts saved.
export async function until(check, what = 'the expected state') {
  const started = performance.now();
  for (let polls = 0; polls < 600 || performance.now() - started < room(30_000); polls++) {
    const result = await check();
    if (result) return result;
    await sleep(50);
  }
  throw new Error(`gave up waiting for ${what}`);
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A fresh HOME and XDG directories; pass the same profile to a second start to test what
// survives a restart.
export async function makeProfile() {
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), 'tovali-e2e-'));
  for (const dir of ['home', 'data', 'cache', 'config']) {
    await fsp.mkdir(path.join(root, dir));
  }
  return root;
}

class WebDriverError extends Error {}

class App {
  constructor(profile, runDir, driver, base, sessionId) {
    this.profile = profile;
    this.runDir = runDir; // this start's dialog script, dialog log, event log and output
    this.driver = driver;
    this.base = base;
    this.sessionId = sessionId;
  }

  async request(method, route, body) {
    const response = await fetch(`${this.base}/session/${this.sessionId}${route}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) {
      throw new WebDriverError(`${method} ${route}: ${JSON.stringify(json.value)}`);
    }
    return json.value;
  }

  // Runs `script` (a function body; `arguments` holds `args`) in the page; a returned
  // Promise is awaited.
  execute(script, ...args) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  // A command through the real bridge: { ok: true, value } or { ok: false, error }, where
  // error is exactly what the page's invoke rejected with.
  invoke(command, args) {
    return this.execute(
      `return window.__TOVALI_INTERNALS__.invoke(arguments[0], arguments[1]).then(
         (value) => ({ ok: true, value }),
         (error) => ({ ok: false, error }));`,
      command,
      args,
    );
  }

  // The page is loaded and its bridge is in place.
  waitForPage() {
    return until(() =>
      this.execute(
        `return document.readyState === 'complete' && !!window.__TOVALI_INTERNALS__;`,
      ),
    );
  }

  // Answers for the next native dialogs, first to last: "ok", "cancel", "escape", true,
  // false for message boxes; a path or null for file dialogs.
  async queueDialogs(answers) {
    await fsp.writeFile(path.join(this.runDir, 'dialogs.json'), JSON.stringify(answers));
  }

  // Every native dialog shown so far, oldest first, with the answer it got.
  async dialogs() {
    const text = await fsp.readFile(path.join(this.runDir, 'dialogs.log'), 'utf8').catch(() => '');
    return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  // The application's event log: "<ms> <event>" lines (started, load-finished, call ...).
  async events() {
    const text = await fsp.readFile(path.join(this.runDir, 'events.log'), 'utf8').catch(() => '');
    return text.split('\n').filter(Boolean).map((line) => line.slice(line.indexOf(' ') + 1));
  }

  async pid() {
    const started = await until(async () =>
      (await this.events()).find((event) => event.startsWith('started ')),
    );
    return Number(started.split(' ')[1]);
  }

  // What the window's close button does (test builds close on SIGHUP).
  async requestClose() {
    process.kill(await this.pid(), 'SIGHUP');
  }

  // A click on the window's menu item `item` ("Edit/Undo"), through the test build's hook;
  // resolves once the item has been activated.
  async clickMenu(item) {
    const count = async () => (await this.events()).filter((event) => event === `menu ${item}`).length;
    const before = await count();
    await fsp.writeFile(path.join(this.runDir, 'menu.txt'), `${item}\n`);
    process.kill(await this.pid(), 'SIGUSR2');
    await until(async () => {
      if ((await this.events()).includes(`menu-missing ${item}`)) throw new Error(`no menu item ${item}`);
      return (await count()) > before;
    }, `the menu item ${item}`);
  }

  // A load of `uri` that the shell starts itself, as it loads its page at start (the page
  // can neither reload nor leave itself); resolves once the shell has started it.
  async loadPage(uri) {
    const count = async () => (await this.events()).filter((event) => event === `load ${uri}`).length;
    const before = await count();
    await fsp.writeFile(path.join(this.runDir, 'menu.txt'), `load ${uri}\n`);
    process.kill(await this.pid(), 'SIGUSR2');
    await until(async () => (await count()) > before, `the load of ${uri}`);
  }

  // The test build's keyring answers no call from `holdKeyring` until `releaseKeyring`, as a
  // keyring that shows its password prompt; released no sooner than a person answers it.
  // Given an `account`, only the calls for that one wait (the keyring locks after the others).
  async holdKeyring(account = '') {
    this.keyringHeldAt = Date.now();
    await fsp.writeFile(path.join(this.runDir, 'keyring-hold'), account);
  }

  async releaseKeyring() {
    await heldAsLongAsAPerson(this.keyringHeldAt);
    await fsp.rm(path.join(this.runDir, 'keyring-hold'), { force: true });
  }

  // From `lockKeyring` until `unlockKeyring`, every call of the test build's keyring fails as
  // after a password prompt that the user dismissed, or, given a `sentence`, as a service that
  // fails in a way of its own, saying that sentence.
  async lockKeyring(sentence = '') {
    await fsp.writeFile(path.join(this.runDir, 'keyring-locked'), sentence);
  }

  async unlockKeyring() {
    await fsp.rm(path.join(this.runDir, 'keyring-locked'), { force: true });
  }

  // The test build answers no look-up, read or write of the files `files`, or of anything in
  // a folder among them (nor the file choosers' look at such a folder), from `holdFile` until `releaseFile` lets them go (the
  // file named, or all), as a slow disk or a network share that stops answering: each call
  // waits on the thread that makes it, as a stuck one does. Released no sooner than a person
  // would wait for it.
  async holdFile(...files) {
    this.fileHeldAt = Date.now();
    this.heldFiles = files;
    await this.writeHeldFiles();
  }

  async releaseFile(file = null) {
    await heldAsLongAsAPerson(this.fileHeldAt);
    this.heldFiles = file === null ? [] : this.heldFiles.filter((held) => held !== file);
    await this.writeHeldFiles();
  }

  async writeHeldFiles() {
    const hold = path.join(this.runDir, 'file-hold');
    if (this.heldFiles.length === 0) {
      await fsp.rm(hold, { force: true });
      return;
    }
    // Replaced whole, so that the window never reads half a list.
    await fsp.writeFile(`${hold}.tmp`, this.heldFiles.map((file) => `${file}\n`).join(''));
    await fsp.rename(`${hold}.tmp`, hold);
  }

  // A dialog whose queued answer is `{ held: answer }` stays open from `holdDialogs` until
  // `releaseDialogs`, as a person who has not answered yet, and then takes the answer; let
  // go no sooner than a person would answer.
  async holdDialogs() {
    this.dialogHeldAt = Date.now();
    await fsp.writeFile(path.join(this.runDir, 'dialog-hold'), '');
  }

  async releaseDialogs() {
    await heldAsLongAsAPerson(this.dialogHeldAt);
    await fsp.rm(path.join(this.runDir, 'dialog-hold'), { force: true });
  }

  async screenshot(file) {
    const png = await this.request('GET', '/screenshot');
    await fsp.mkdir(path.dirname(file), { recursive: true });
    await fsp.writeFile(file, Buffer.from(png, 'base64'));
  }

  // Ends the session (the driver closes the window, and the app exits) and the driver.
  // On a loaded machine the driver now and then answers the end of the session without
  // closing the window; the window's close button then still has to end the app.
  async quit() {
    if (this.sessionId) {
      const pid = await this.pid().catch(() => null);
      await fetch(`${this.base}/session/${this.sessionId}`, { method: 'DELETE' }).catch(() => {});
      this.sessionId = null;
      if (pid && !(await exited(pid, { kill: false }))) {
        console.error(`# the driver left pid ${pid} running; closing its window`);
        await this.queueDialogs(['ok', 'ok']);
        process.kill(pid, 'SIGHUP');
        await exited(pid);
      }
    }
    await stopDriver(this.driver);
  }
}

function isRunning(pid) {
  try {
    process.kill(pid, 0);
    // A zombie still answers signal 0; its state letter tells.
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

export { isRunning };

// The processes `pid` started, and theirs, with `pid` itself; `web` says whether each is a
// web process of the engine.
function familyOf(pid) {
  const processes = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      processes.push({ pid: Number(entry), parent: Number(fields[1]), web: stat.includes('(WebKitWebProces') });
    } catch {
      // gone meanwhile
    }
  }
  const family = new Set([pid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const p of processes) {
      if (family.has(p.parent) && !family.has(p.pid)) {
        family.add(p.pid);
        grown = true;
      }
    }
  }
  return processes.filter((p) => family.has(p.pid));
}

// The web processes the program `pid` has started (children, or grandchildren when the
// engine runs them in a sandbox).
export function webProcesses(pid) {
  return familyOf(pid).filter((p) => p.web).map((p) => p.pid);
}

// Kills `pid` and every process it started (the engine's helpers outlive a killed parent
// for a while, still writing into its profile), and waits until all are gone.
export async function killFamily(pid) {
  const family = familyOf(pid).map((p) => p.pid);
  for (const member of family) {
    try {
      process.kill(member, 'SIGKILL');
    } catch {
      // gone already
    }
  }
  await exited(pid, { kill: false }).catch(() => {});
  await until(() => family.every((member) => !isRunning(member)), 'the program and its helpers to end');
}

// Waits for the application to end after its window closed. One that is still there after
// a generous while is killed so the run goes on, and the test fails; with `kill: false` it
// is left running and the answer is false.
export async function exited(pid, { kill = true } = {}) {
  const started = performance.now();
  for (let polls = 0; polls < 400 || performance.now() - started < room(20_000); polls++) {
    if (!isRunning(pid)) return true;
    await sleep(50);
  }
  if (!kill) return false;
  process.kill(pid, 'SIGKILL');
  throw new Error(`the application (pid ${pid}) did not exit after its window closed`);
}

async function stopDriver(driver) {
  if (driver.exitCode !== null || driver.signalCode !== null) return;
  const exited = new Promise((resolve) => driver.once('exit', resolve));
  driver.kill('SIGTERM');
  await exited;
}

function appBinary() {
  const binary = process.env.TOVALI_APP;
  if (!binary) throw new Error('TOVALI_APP must name the test build of the application');
  return binary;
}

// The environment of one start: the profile's directories and this run's hook files, on
// `display` when given.
function appEnvironment(profile, runDir, display) {
  return {
    ...process.env,
    ...(display ? { DISPLAY: display } : {}),
    HOME: path.join(profile, 'home'),
    XDG_DATA_HOME: path.join(profile, 'data'),
    XDG_CACHE_HOME: path.join(profile, 'cache'),
    XDG_CONFIG_HOME: path.join(profile, 'config'),
    TOVALI_TEST_DIALOGS: path.join(runDir, 'dialogs.json'),
    TOVALI_TEST_DIALOG_LOG: path.join(runDir, 'dialogs.log'),
    TOVALI_TEST_EVENTS: path.join(runDir, 'events.log'),
    TOVALI_TEST_MENU: path.join(runDir, 'menu.txt'),
    TOVALI_TEST_KEYRING_HOLD: path.join(runDir, 'keyring-hold'),
    TOVALI_TEST_KEYRING_LOCKED: path.join(runDir, 'keyring-locked'),
    TOVALI_TEST_FILE_HOLD: path.join(runDir, 'file-hold'),
    TOVALI_TEST_DIALOG_HOLD: path.join(runDir, 'dialog-hold'),
  };
}

// A WebKitWebDriver of its own on a free local port; its output goes to app.log.
async function launchLocalDriver(env, runDir) {
  const port = await freePort();
  const log = fs.openSync(path.join(runDir, 'app.log'), 'a');
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env,
    stdio: ['ignore', log, log],
  });
  fs.closeSync(log);
  return { driver, base: `http://127.0.0.1:${port}` };
}

// Starts the application with `profile` (a fresh one when absent) under its own
// WebKitWebDriver and waits for its page. `launchDriver(env, runDir)` may start the driver
// elsewhere (the LAN tests run it inside a private network); it gives { driver, base }.
// The benchmarks start another program the same way: `binary` with `args`, ready once the
// page script `ready` answers true. With `nativeDialogs` the file dialogs are GTK's own,
// not answered from the test's script; `display` puts the window on another X display.
export async function startApp({
  profile, launchDriver = launchLocalDriver, binary, args = [], ready, nativeDialogs = false, display,
} = {}) {
  binary ??= appBinary();
  profile ??= await makeProfile();
  const runDir = await fsp.mkdtemp(path.join(profile, 'run-'));
  const env = appEnvironment(profile, runDir, display);
  if (nativeDialogs) delete env.TOVALI_TEST_DIALOGS;
  const { driver, base } = await launchDriver(env, runDir);
  try {
    await until(async () => {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited; see ${runDir}/app.log`);
      return fetch(`${base}/status`).then((r) => r.ok, () => false);
    });
    const response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
        },
      }),
    });
    const json = await response.json();
    if (!response.ok) throw new WebDriverError(`new session: ${JSON.stringify(json.value)}`);
    const app = new App(profile, runDir, driver, base, json.value.sessionId);
    if (ready) await until(() => app.execute(ready));
    else await app.waitForPage();
    return app;
  } catch (error) {
    await stopDriver(driver);
    throw error;
  }
}

// An X display of its own, for tests that need their window to have the keyboard (the
// engine draws focus only in the active window): on the shared display the window of a
// test running alongside may be in front. The window manager-less server gives the
// keyboard to the window under the pointer, which rests in the screen's middle. Stop it
// after the tests. Like run.sh's, it keeps its abstract socket, which keeps its number its own.
export async function startDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    server.once('exit', (code) => reject(new Error(`Xvfb exited (${code}) before it was ready`)));
    server.once('error', reject);
  });
  return {
    display: `:${number}`,
    stop: async () => {
      if (server.exitCode !== null || server.signalCode !== null) return;
      const gone = new Promise((resolve) => server.once('exit', resolve));
      server.kill('SIGTERM');
      await gone;
    },
  };
}

function artifactName(name) {
  return name.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-|-$/g, '');
}

// What the page's content-security policy refused, as the engine reported it.
export async function policyViolations(app) {
  const log = await fsp.readFile(path.join(app.runDir, 'app.log'), 'utf8').catch(() => '');
  return log.split('\n').filter((line) => line.includes('Content Security Policy'));
}

// One test with a freshly started application; on failure the window's picture and the
// application's output go to test-artifacts/. The page must work under its policy: a test
// fails when the policy refused anything, unless it provokes refusals on purpose. The
// `timeout` is for an idle machine; a busy one gets room in proportion.
export function appTest(name, fn, { timeout = 60_000, refusalsExpected = false, display } = {}) {
  test(name, { timeout: room(timeout) }, async (t) => {
    const app = await startApp({ display });
    let passed = false;
    try {
      await fn(app, t);
      if (!refusalsExpected) assert.deepEqual(await policyViolations(app), [], 'refused by the policy');
      passed = true;
    } catch (error) {
      await saveFailureArtifacts(name, app);
      throw error;
    } finally {
      await app.quit();
      // The engine's helper processes may still be writing their caches for a moment.
      if (passed) await fsp.rm(app.profile, { recursive: true, force: true }).catch(() => {});
    }
  });
}

// The window's picture and the application's output, for a failed test.
export async function saveFailureArtifacts(name, app) {
  const base = path.join(artifactsDir, artifactName(name));
  await app.screenshot(`${base}.png`).catch(() => {});
  await fsp.copyFile(path.join(app.runDir, 'app.log'), `${base}.log`).catch(() => {});
}
