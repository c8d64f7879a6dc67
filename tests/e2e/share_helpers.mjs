// A folder on a share that stops answering, as a hung NFS, SMB or sshfs mount does: the FUSE
// pass-through tests/share/stopping_share.c (TOVALI_SHARE_PROGRAM, set by run.sh) of a local
// source folder, mounted where a user's network mount sits. While it is stopped every call
// on it waits in the kernel, so the test itself never touches the mount then: it reads the
// source folder. In every ending, a failure, a time-out or the test process exiting, the
// share answers again and is unmounted, so that nothing is left hung.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

import { room } from './lib/app.mjs';

const program = process.env.TOVALI_SHARE_PROGRAM;
const mounted = new Set();

// /proc/mounts writes a space in a path as \040.
function isMounted(mountPoint) {
  const escaped = mountPoint.replace(/[ \t\n\\]/g, (c) => `\\${c.charCodeAt(0).toString(8).padStart(3, '0')}`);
  return fs.readFileSync('/proc/mounts', 'utf8').split('\n').some((line) => line.split(' ')[1] === escaped);
}

// Lets the share answer, and unmounts it: fusermount3 as for any FUSE mount, or a lazy
// unmount when something still holds it. Synchronous, for the process's last moment too.
function release(share) {
  share.resume();
  for (const [command, args] of [['fusermount3', ['-u', share.mountPoint]], ['umount', ['-l', share.mountPoint]]]) {
    if (!isMounted(share.mountPoint)) break;
    try {
      execFileSync(command, args, { stdio: 'ignore', timeout: 10_000 });
    } catch {
      // the next way, or nothing more to do
    }
  }
  mounted.delete(share);
}

function releaseAll() {
  for (const share of [...mounted]) {
    release(share);
    share.child.kill('SIGTERM');
  }
}

let guarded = false;

// The process's own endings: its exit, and the signals that end it (raised again once the
// shares are released, so that the process still ends as it would have).
function guardEndings() {
  if (guarded) return;
  guarded = true;
  process.on('exit', releaseAll);
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.once(signal, () => {
      releaseAll();
      process.kill(process.pid, signal);
    });
  }
}

// Mounts the share of `source` at `mountPoint` (both made when missing): { mountPoint,
// source, stop(), resume(), held(), waiting(), renamesOnto(name), unmount() }. Throws what
// kept the mount from being made.
export async function mountShare(source, mountPoint) {
  if (!program) throw new Error('TOVALI_SHARE_PROGRAM must name the stopping share program');
  await fsp.mkdir(source, { recursive: true });
  await fsp.mkdir(mountPoint, { recursive: true });
  const control = `${source}.stopped`;
  await fsp.rm(control, { force: true });
  guardEndings();
  const child = spawn(program, [source, mountPoint, control], { stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  let complaint = '';
  child.stderr.on('data', (chunk) => { complaint += chunk; });
  const share = {
    mountPoint,
    source,
    child,
    // From `stop` until `resume` every call on the share waits.
    stop: () => fs.writeFileSync(control, ''),
    resume: () => fs.rmSync(control, { force: true }),
    // How many calls have waited on the share, and how many wait now.
    held: () => lines.filter((line) => line.startsWith('held ')).length,
    waiting: () => share.held() - lines.filter((line) => line.startsWith('answered ')).length,
    // How many renames have put a file in place as `name` (in the share's top folder).
    renamesOnto: (name) => lines.filter((line) => line.startsWith('renamed ') && line.endsWith(` /${name}`)).length,
    unmount: async () => {
      release(share);
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((resolve) => child.once('exit', resolve));
      const timer = setTimeout(() => child.kill('SIGKILL'), room(10_000));
      child.kill('SIGTERM');
      await gone;
      clearTimeout(timer);
    },
  };
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the share at ${mountPoint} was not mounted within ${room(10_000)} ms`));
    }, room(10_000));
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line);
      if (line.startsWith('mounted ')) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(complaint.trim() || `the share program ended (${signal ?? code}) before mounting`));
    });
  });
  mounted.add(share);
  // A share left mounted keeps the test process from ending no longer than its last moment,
  // which unmounts it.
  child.unref();
  child.stdout.unref();
  child.stderr.unref();
  return share;
}

// Every share still mounted answers again and is unmounted.
export async function unmountAll() {
  for (const share of [...mounted]) await share.unmount();
}

// Why no share can be mounted on this machine, in plain words, or null when one can: a
// share is mounted and unmounted again to find out.
export async function whyNoShare() {
  if (!program || !fs.existsSync(program)) {
    return `the stopping share program ${program ? `${program} was not built` : 'is not named (TOVALI_SHARE_PROGRAM)'}: `
      + 'pkg-config found no fuse3 (scripts/setup.sh installs fuse3 and libfuse3-dev)';
  }
  if (!fs.existsSync('/dev/fuse')) return 'there is no /dev/fuse: FUSE folders cannot be mounted on this machine';
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'tovali-share-probe-'));
  try {
    const share = await mountShare(path.join(dir, 'source'), path.join(dir, 'mount'));
    await share.unmount();
    return null;
  } catch (error) {
    return `a FUSE folder cannot be mounted here (${process.getuid() === 0 ? 'as root' : 'not root'}): ${error.message}`;
  } finally {
    if (!isMounted(path.join(dir, 'mount'))) await fsp.rm(dir, { recursive: true, force: true });
  }
}
