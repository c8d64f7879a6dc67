// Carries connections from one socket to another, byte for byte: the tests speak to a
// WebDriver inside a private network through a socket file, since no TCP port of that
// network is reachable from outside it.
//
//   node relay.mjs <listen> <connect>      e.g. unix:/tmp/x.sock tcp:127.0.0.1:4444
import net from 'node:net';
import { fileURLToPath } from 'node:url';

function address(spec) {
  const [kind, ...rest] = spec.split(':');
  if (kind === 'unix') return { path: rest.join(':') };
  if (kind === 'tcp') return { host: rest[0], port: Number(rest[1]) };
  throw new Error(`not a socket address: ${spec}`);
}

// Listens on `listen` and joins each connection to a new one to `connect`. Resolves with
// the server once it listens (for tcp:host:0, server.address().port is the port).
export function relay(listen, connect) {
  const target = address(connect);
  const server = net.createServer((incoming) => {
    const outgoing = net.connect(target);
    incoming.pipe(outgoing).pipe(incoming);
    const end = () => { incoming.destroy(); outgoing.destroy(); };
    incoming.on('error', end);
    outgoing.on('error', end);
    incoming.on('close', end);
    outgoing.on('close', end);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(address(listen), () => resolve(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await relay(process.argv[2], process.argv[3]);
}
