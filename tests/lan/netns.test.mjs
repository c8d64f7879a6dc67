// The private networks leave nothing behind: a set-up that fails half way removes the
// namespaces it made, a host that fails to start ends what it started, and `down` ends
// every process still inside before it removes them.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { test } from 'node:test';

import { netns } from './hosts.mjs';

let count = 0;
const newTag = () => `tvx${process.pid}n${count++}`;
const left = (tag) => (fs.existsSync('/run/netns') ? fs.readdirSync('/run/netns') : [])
  .filter((name) => name.startsWith(`${tag}-`));
const pidsIn = (ns) => spawnSync('ip', ['netns', 'pids', ns], { encoding: 'utf8' }).stdout.trim();

// An environment whose `tool` fails when its arguments hold `words`, and otherwise is the
// real one.
function failing(tool, words) {
  const real = spawnSync('bash', ['-c', `command -v ${tool}`], { encoding: 'utf8' }).stdout.trim();
  assert.ok(real, `${tool} is installed`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tvx-failing-'));
  fs.writeFileSync(path.join(dir, tool), `#!/bin/bash
[[ " $* " == *" ${words} "* ]] && { echo "${tool}: made to fail" >&2; exit 1; }
exec ${real} "$@"
`, { mode: 0o755 });
  return { env: { ...process.env, PATH: `${dir}:${process.env.PATH}` }, dir };
}

const upFailures = [
  ['the second namespace', 'ip', 'netns add TAG-b'],
  ['the cable', 'ip', 'link add veth0'],
  ['the last link', 'ip', 'link set veth0 up'],
];

for (const [step, tool, words] of upFailures) {
  test(`a set-up that fails at ${step} leaves no namespace behind`, { timeout: 30_000 }, () => {
    const tag = newTag();
    const { env, dir } = failing(tool, words.replace('TAG', tag));
    try {
      const up = spawnSync(netns, ['up', tag], { encoding: 'utf8', env });
      assert.notEqual(up.status, 0);
      assert.match(up.stderr, /made to fail/);
      assert.deepEqual(left(tag), []);
    } finally {
      spawnSync(netns, ['down', tag]);
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

test('a host whose avahi-daemon does not start ends its D-Bus too', { timeout: 30_000 }, () => {
  const tag = newTag();
  const { env, dir } = failing('avahi-daemon', '-D');
  try {
    assert.equal(spawnSync(netns, ['up', tag]).status, 0);
    const run = spawnSync(netns, ['run', `${tag}-a`, 'alpha', '--', 'true'], { encoding: 'utf8', env });
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /avahi-daemon did not start/);
    assert.equal(pidsIn(`${tag}-a`), '');
  } finally {
    spawnSync(netns, ['down', tag]);
    fs.rmSync(dir, { recursive: true, force: true });
  }
  assert.deepEqual(left(tag), []);
});

test('down ends the hosts still running and removes their namespaces', { timeout: 30_000 }, async () => {
  const tag = newTag();
  assert.equal(spawnSync(netns, ['up', tag]).status, 0);
  const host = spawn(netns, ['run', `${tag}-a`, 'alpha', '--', 'bash', '-c', 'hostname; exec sleep infinity'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => host.once('exit', resolve));
  try {
    const [name] = await once(readline.createInterface({ input: host.stdout }), 'line');
    assert.equal(name, 'alpha');
    assert.notEqual(pidsIn(`${tag}-a`), '');
  } finally {
    assert.equal(spawnSync(netns, ['down', tag]).status, 0);
  }
  await exited;
  assert.deepEqual(left(tag), []);
});
