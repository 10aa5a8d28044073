// A loopback SMTP server that accepts every message and keeps it: plain TCP, no TLS, no
// authentication; EHLO/HELO, MAIL, RCPT, DATA, RSET, NOOP and QUIT, anything else 502.
import net from 'node:net';

// Starts the sink on 127.0.0.1 at a free port: { port, messages, close() }. Each message is
// { from, to: [address, ...], data } as received (the envelope without its angle brackets,
// the data with CRLF line ends and dot-stuffing undone, without the final ".").
export function startSmtpSink() {
  const messages = [];
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let buffered = '';
    let envelope = null;
    let data = null;  // the lines of a message under way, while in DATA
    const reply = (line) => socket.write(line + '\r\n');
    const address = (arg) => (arg.match(/<([^>]*)>/) || [null, arg.trim()])[1];
    reply('220 sink ESMTP');
    socket.on('data', (chunk) => {
      buffered += chunk.toString('latin1');
      let end;
      while ((end = buffered.indexOf('\r\n')) >= 0) {
        const line = buffered.slice(0, end);
        buffered = buffered.slice(end + 2);
        if (data) {
          if (line === '.') {
            messages.push({ ...envelope, data: data.map((l) => l + '\r\n').join('') });
            envelope = null;
            data = null;
            reply('250 stored');
          } else {
            data.push(line.startsWith('.') ? line.slice(1) : line);
          }
          continue;
        }
        const verb = line.slice(0, 4).toUpperCase();
        if (verb === 'EHLO' || verb === 'HELO') reply('250 sink');
        else if (verb === 'MAIL') {
          envelope = { from: address(line.slice(line.indexOf(':') + 1)), to: [] };
          reply('250 ok');
        } else if (verb === 'RCPT' && envelope) {
          envelope.to.push(address(line.slice(line.indexOf(':') + 1)));
          reply('250 ok');
        } else if (verb === 'DATA' && envelope && envelope.to.length) {
          data = [];
          reply('354 go on');
        } else if (verb === 'RSET') {
          envelope = null;
          reply('250 ok');
        } else if (verb === 'NOOP') reply('250 ok');
        else if (verb === 'QUIT') {
          reply('221 bye');
          socket.end();
        } else reply('502 not here');
      }
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({
      port: server.address().port,
      messages,
      close: () => new Promise((done) => {
        for (const s of sockets) s.destroy();
        server.close(done);
      }),
    }));
  });
}
