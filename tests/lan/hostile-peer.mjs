// A hostile host for the LAN tests: it speaks the transfer protocol by hand from an address
// of its own and reports what the receiver did, one JSON line per step on stdout.
//
//   node hostile-peer.mjs <from> <to> <port> hold <n>      n connections that say nothing
//   node hostile-peer.mjs <from> <to> <port> oversize      an offer of 13 bytes, and after
//                                                          Accept a frame announcing 50 MiB
//   node hostile-peer.mjs <from> <to> <port> flood <n>     an offer of 13 bytes, and after
//                                                          Accept a frame of n bytes, written
//                                                          as fast as the connection takes
//                                                          it until the connection fails
// Every connection stays open until stdin closes, then the process ends.
import crypto from 'node:crypto';
import { once } from 'node:events';
import net from 'node:net';

const [from, to, port, mode, count] = process.argv.slice(2);
const report = (line) => process.stdout.write(JSON.stringify(line) + '\n');

function connect() {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: to, port: Number(port), localAddress: from }, () => resolve(socket));
    socket.once('error', reject);
  });
}

// Frames as they arrive on `socket`; null once it is closed.
function reader(socket) {
  let buffer = Buffer.alloc(0);
  let closed = false;
  let wake = () => {};
  socket.on('data', (chunk) => { buffer = Buffer.concat([buffer, chunk]); wake(); });
  socket.on('close', () => { closed = true; wake(); });
  socket.on('error', () => {});
  return async () => {
    for (;;) {
      if (buffer.length >= 4 && buffer.length >= 4 + buffer.readUInt32BE(0)) {
        const length = buffer.readUInt32BE(0);
        const body = buffer.subarray(4, 4 + length).toString('utf8');
        buffer = buffer.subarray(4 + length);
        return JSON.parse(body);
      }
      if (closed) return null;
      await new Promise((resolve) => { wake = resolve; });
    }
  };
}

function frame(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  const prefix = Buffer.alloc(4);
  prefix.writeUInt32BE(body.length);
  return Buffer.concat([prefix, body]);
}

// Hello, HelloAck, FileOffer.
async function offer(id, content) {
  const socket = await connect();
  const read = reader(socket);
  socket.write(frame({ type: 'hello', peer_id: 'hostile', peer_name: 'hostile', version: '2.1.0' }));
  await read();
  const sha256 = crypto.createHash('sha256').update(content).digest('hex');
  socket.write(frame({ type: 'file_offer', transfer_id: id, file_name: 'x.tovali', file_size: content.length, file_type: 'project', sha256 }));
  return { socket, read };
}

const open = [];
if (mode === 'hold') {
  for (let i = 0; i < Number(count); i += 1) open.push(await connect());
  report({ held: open.length });
} else if (mode === 'oversize') {
  const made = await offer('hostile-oversize', '{"blocks":{}}');
  open.push(made.socket);
  report({ offered: true });
  const accept = await made.read();
  report({ accept });
  const prefix = Buffer.alloc(4);
  prefix.writeUInt32BE(52_428_800);
  made.socket.write(prefix);
  report({ answer: await made.read(), then: await made.read() });
} else if (mode === 'flood') {
  const made = await offer('hostile-flood', '{"blocks":{}}');
  open.push(made.socket);
  report({ offered: true });
  report({ accept: await made.read() });
  const size = Number(count);
  const ended = new Promise((resolve) => {
    made.socket.once('error', (error) => resolve(error.code));
    made.socket.once('close', () => resolve('closed'));
  });
  let over = false;
  ended.then(() => { over = true; });
  const prefix = Buffer.alloc(4);
  prefix.writeUInt32BE(size);
  made.socket.write(prefix);
  const chunk = Buffer.alloc(64 * 1024, 0x20);
  let written = 0;
  while (!over && written < size) {
    const piece = chunk.subarray(0, Math.min(chunk.length, size - written));
    written += piece.length;
    if (!made.socket.write(piece)) await Promise.race([once(made.socket, 'drain'), ended]);
  }
  report({ answer: await made.read(), wroteAll: written >= size, ended: await ended });
}
process.stdin.resume();
process.stdin.on('end', () => {
  for (const socket of open) socket.destroy();
  process.exit(0);
});
