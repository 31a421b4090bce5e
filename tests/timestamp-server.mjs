// A time-stamp authority (RFC 3161) on this machine's loopback, for the
// signed release's test: each request posted to it is answered by
// openssl ts -reply with the configuration given, which names the
// authority's certificate and key. It prints its address once it listens,
// and ends when its standard input closes, as when the test that started it
// ends.
//   node tests/timestamp-server.mjs CONFIG
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const [config] = process.argv.slice(2);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'imgwiden-tsa-'));
let served = 0;
const server = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    served += 1;
    const query = path.join(folder, `${served}.tsq`);
    const reply = path.join(folder, `${served}.tsr`);
    fs.writeFileSync(query, Buffer.concat(chunks));
    const run = spawnSync('openssl', ['ts', '-reply', '-config', config, '-queryfile', query, '-out', reply], { encoding: 'utf8' });
    if (run.status !== 0) {
      console.error(`timestamp-server: openssl ts -reply failed: ${run.stderr}`);
      response.writeHead(500);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/timestamp-reply' });
    response.end(fs.readFileSync(reply));
  });
});
server.listen(0, '127.0.0.1', () => console.log(`http://127.0.0.1:${server.address().port}/`));
process.stdin.on('end', () => {
  server.close();
  fs.rmSync(folder, { recursive: true, force: true });
  process.exit(0);
});
process.stdin.resume();
