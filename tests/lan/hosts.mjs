// Two private hosts for the LAN tests (see netns.sh): each its own network namespace with
// its own D-Bus system bus and avahi-daemon, joined by one virtual cable.
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const netns = path.join(here, 'netns.sh');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Creates the namespaces, or throws with the reason: a run that cannot make them must fail,
// not pass without having tested anything. `name` tells apart the networks of one test.
export function makeNetwork(name = '') {
  const tag = `tvx${process.pid}${name}`;
  const up = spawnSync(netns, ['up', tag], { encoding: 'utf8' });
  if (up.status !== 0) {
    throw new Error(`cannot create the private networks for the LAN tests: ${up.stderr || up.error}`);
  }
  return {
    a: { ns: `${tag}-a`, address: '10.231.0.1' },
    b: { ns: `${tag}-b`, address: '10.231.0.2' },
    down: () => spawnSync(netns, ['down', tag]),
  };
}

// [command, args] that run `command` in the network namespace `ns` alone, with the machine's
// mounts and processes: for a tool that needs only the network (an address, a qdisc, a
// raw peer). Entered with nsenter as netns.sh does, never `ip netns exec` or `ip -n`,
// which remount `/` and fail where it is not a mount point.
export function inNetwork(ns, command, args = []) {
  return ['nsenter', [`--net=/run/netns/${ns}`, command, ...args]];
}

// Runs `command` in `ns` and throws with its error output when it fails.
function runInNetwork(ns, command, args) {
  const run = spawnSync(...inNetwork(ns, command, args), { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`${command} ${args.join(' ')} failed in ${ns}: ${run.stderr || run.error}`);
}

// Limits the cable of `network` to `bytesPerSecond` in each direction: a token bucket on
// both of its ends, whose queue holds a fifth of a second.
export function limitRate(network, bytesPerSecond) {
  for (const host of [network.a, network.b]) {
    runInNetwork(host.ns, 'tc', ['qdisc', 'add', 'dev', 'veth0', 'root', 'tbf',
      'rate', `${bytesPerSecond * 8}bit`, 'burst', '4096', 'latency', '200ms']);
  }
}

// A hostile host on beta's side of the cable, at an address of its own.
export const HOSTILE_ADDRESS = '10.231.0.3';

export function addHostileHost(network) {
  runInNetwork(network.b.ns, 'ip', ['addr', 'add', `${HOSTILE_ADDRESS}/24`, 'dev', 'veth0']);
}

// Starts the hostile host (hostile-peer.mjs) against alpha; `next()` gives its next report,
// `end()` lets it close its connections and waits for it, `kill()` ends it at once.
export function startHostile(network, ...args) {
  const child = spawn(...inNetwork(network.b.ns, process.execPath, [path.join(here, 'hostile-peer.mjs'),
    HOSTILE_ADDRESS, network.a.address, '19750', ...args]), { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let wake = () => {};
  readline.createInterface({ input: child.stdout }).on('line', (line) => { lines.push(JSON.parse(line)); wake(); });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    async next() {
      while (!lines.length) {
        await Promise.race([new Promise((resolve) => { wake = resolve; }), exited]);
        if (!lines.length && child.exitCode !== null) throw new Error('the hostile host ended early');
      }
      return lines.shift();
    },
    async end() {
      child.stdin.end();
      await exited;
    },
    kill: () => child.kill(),
  };
}

// Runs `command` as a host inside `ns`; the host and everything it started end with it.
export function runInHost(ns, hostname, command, args, options = {}) {
  return spawn(netns, ['run', ns, hostname, '--', command, ...args], options);
}

// tovali-host inside a private host: one JSON request per line, answers in order.
export class HeadlessCopy {
  constructor(ns, hostname) {
    const binary = process.env.TOVALI_HOST;
    if (!binary) throw new Error('TOVALI_HOST must name build/tovali-host');
    this.stderr = '';
    this.process = runInHost(ns, hostname, binary, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.process.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.waiting = [];
    readline.createInterface({ input: this.process.stdout }).on('line', (line) => {
      const next = this.waiting.shift();
      if (next) next(JSON.parse(line));
    });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
  }

  // Sends a request now; the promise gives its answer ({ ok } or { error }).
  call(cmd, args = {}) {
    const answer = new Promise((resolve) => this.waiting.push(resolve));
    this.process.stdin.write(JSON.stringify({ cmd, args }) + '\n');
    return answer;
  }

  async close() {
    this.process.stdin.end();
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 20_000);
    await this.exited;
    clearTimeout(timer);
  }
}

// Polls `check` until it gives a truthy value, for at most `limit` ms.
export async function until(check, what, limit = 20_000) {
  const end = Date.now() + limit;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}
