// What both browser suites share: raw requests, tree search, and how Debian's chromium starts.
import http from 'node:http';

// Debian's chromium, headless, with nothing that reaches out to the network by itself.
export const chromiumOptions = {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run'],
};

// A raw request to the server on `port`, so the test controls every header (Host included).
export function request(port, method, path, headers = {}, body = null) {
  // The server refuses a body of undeclared length (node would send it chunked).
  if (body !== null && !Object.keys(headers).some((k) => k.toLowerCase() === 'content-length')) {
    headers = { ...headers, 'Content-Length': Buffer.byteLength(body) };
  }
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers }, (res) => {
      let data = '';
      res.on('data', (c) => (data += c));
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('error', reject);
    if (body !== null) req.write(body);
    req.end();
  });
}

// The first node of a serialized tree (depth first) that satisfies `predicate`, or null.
export function findNode(node, predicate) {
  if (!node || typeof node !== 'object') return null;
  if (predicate(node)) return node;
  for (const value of Object.values(node)) {
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child === 'object') {
        const found = findNode(child, predicate);
        if (found) return found;
      }
    }
  }
  return null;
}
