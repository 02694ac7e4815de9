// The command channel from inside pages: only the top frame's document reaches it. A
// cross-origin frame inside a site page must not be able to speak as the site, nor see the
// engine's message handler; its own navigation stays in the frame.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { Session, waitFor, CLIENT } from './harness.mjs';

const FRAME_SCRIPT = `
  var report = function (key, value) {
    return fetch('/report?' + new URLSearchParams({ key: key, value: String(value) }));
  };
  var call = { url: 'http://localhost:25080/app', command: 'show_notification',
               args: JSON.stringify({ id: 2, title: 'from the frame', body: '', tag: '' }) };
  var attempts = [];
  attempts.push(report('ipc', typeof window.__NORVO_IPC__));
  attempts.push(report('handlers', typeof (window.webkit && window.webkit.messageHandlers &&
                                          window.webkit.messageHandlers.norvo)));
  try {
    window.webkit.messageHandlers.norvo.postMessage(call);
    attempts.push(report('post', 'sent'));
  } catch (err) {
    attempts.push(report('post', 'threw'));
  }
  try {
    window.top.dispatchEvent(new CustomEvent('norvo-ipc-request', {
      detail: JSON.stringify({ id: 1, command: call.command, args: call.args }) }));
    attempts.push(report('dispatch', 'sent'));
  } catch (err) {
    attempts.push(report('dispatch', 'threw'));
  }
  Promise.all(attempts).then(function () { window.top.postMessage('frame-done', '*'); });
`;

function sitePage() {
  return `<!doctype html><html><body><h1>site</h1>
<script>
  var ipc = window.__NORVO_IPC__;
  var notify = function (title, body) {
    return ipc.invoke('show_notification', { id: 1, title: title, body: String(body), tag: '' });
  };
  notify('from the site', typeof (window.webkit && window.webkit.messageHandlers &&
                                  window.webkit.messageHandlers.norvo));
  // Once the frame has made its attempts, a last call: anything the frame got through
  // would have arrived before it.
  window.addEventListener('message', function (event) {
    if (event.data === 'frame-done') notify('sentinel', '');
  });
</script>
<iframe src="http://www.localhost:25080/frame" width="400" height="200"></iframe>
</body></html>`;
}

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server.address().port));
  });
}

describe('the command channel', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  let site;
  const reports = {};
  before(async () => {
    s = await Session.start({ demo: false });
    // One server plays the site (localhost:25080) and, under its "www." name, the frame: a
    // different origin that the navigation policy still lets load inside the window.
    site = http.createServer((req, res) => {
      const url = new URL(req.url, 'http://localhost');
      if (url.pathname === '/app/ping') {
        res.writeHead(200, { 'Access-Control-Allow-Origin': req.headers.origin || '*' });
        return res.end('ok');
      }
      if (url.pathname === '/report') reports[url.searchParams.get('key')] = url.searchParams.get('value');
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      if (url.pathname === '/frame') return res.end(`<!doctype html><script>${FRAME_SCRIPT}</script>`);
      res.end(url.pathname === '/app' ? sitePage() : '');
    });
    await listen(site, 25080);
    s.launch();
  });
  after(async () => {
    if (s) await s.close();
    for (const server of [site]) {
      if (!server) continue;
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
    }
  });

  test('reaches the handler from the top frame only', async () => {
    await waitFor('the sentinel call', () =>
      s.notifications.received.some((n) => n.summary === 'sentinel'), 30000);
    const titles = s.notifications.received.map((n) => n.summary);
    assert.deepEqual(titles, ['from the site', 'sentinel']);
    // The page's own world does not see the engine's handler either.
    assert.equal(s.notifications.received[0].body, 'undefined');
    assert.deepEqual(reports, { ipc: 'undefined', handlers: 'undefined', post: 'threw', dispatch: 'threw' });

  });
});
