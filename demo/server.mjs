// Demo of the service's site on loopback: the default site for running the client and the
// fixture of the page and end-to-end tests. No dependencies beyond Node's standard library.
//
//   node demo/server.mjs [--port 25080] [--log]   (port 0 picks a free port; --log prints
//                                                  each request's method and path)
//
// Prints "Norvo demo site: http://localhost:<port>" once it listens (on 127.0.0.1 only).
// POST /__demo/down and /__demo/up (loopback peers only) take the site down and up.
// POST /__demo/message?chat=<id>&text=<text> (loopback peers only) sends a chat message to
// every open /app page over its event stream (GET /events), as the service's chat pushes
// new messages; the page shows it as a notification. Answers { delivered: <pages> }.
// Messages that arrive while the page is hidden count as unread: the page's title starts
// with the count ("(2) Norvo — чаты") and the Badging API is told; opening a chat clears it.
import http from 'node:http';
import { fileURLToPath } from 'node:url';

const LOCAL_HOST = 'norvo.localhost';
const LOCAL_SCHEMES = new Set(['http:', 'norvo:']);

export function parsePort(argv) {
  const i = argv.indexOf('--port');
  if (i < 0) return 25080;
  const value = argv[i + 1];
  if (value === undefined || !/^\d{1,5}$/.test(value) || Number(value) > 65535) return null;
  return Number(value);
}

function isLoopback(address) {
  return typeof address === 'string' &&
    (address.startsWith('127.') || address === '::1' || address.startsWith('::ffff:127.'));
}

// The origins allowed to read /app/ping: the client's local origin (any port, http or the
// custom scheme) and the demo site itself.
export function allowedOrigin(origin, ownPort) {
  if (typeof origin !== 'string' || origin === '' || origin === 'null') return null;
  let url;
  try {
    url = new URL(origin);
  } catch {
    return null;
  }
  if (url.username || url.password || url.pathname.replace(/^\/$/, '') !== '' || url.search || url.hash) {
    return null;
  }
  if (url.hostname === LOCAL_HOST && LOCAL_SCHEMES.has(url.protocol)) return origin;
  const isOwnHost = url.hostname === 'localhost' || url.hostname === '127.0.0.1' ||
    url.hostname === 'www.localhost';
  if (url.protocol === 'http:' && isOwnHost && url.port === String(ownPort)) return origin;
  return null;
}

// An http(s) address given to a demo page, or null.
function httpAddress(value) {
  try {
    const url = new URL(value ?? '');
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

function escapeHtml(value) {
  return String(value).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

const STYLE = `
  :root { color-scheme: light dark; --brand: #7269ef; --bg: #f8fafc; --text: #1e293b; --muted: #64748b; --card: #fff; }
  @media (prefers-color-scheme: dark) { :root { --bg: #0f172a; --text: #e2e8f0; --muted: #94a3b8; --card: #1e293b; } }
  body { margin: 0; font: 15px/1.5 "Segoe UI", system-ui, sans-serif; background: var(--bg); color: var(--text); }
  header { background: var(--brand); color: #fff; padding: 12px 20px; font-weight: 600; }
  main { display: grid; grid-template-columns: 220px 1fr; gap: 20px; padding: 20px; max-width: 960px; }
  section { background: var(--card); border-radius: 10px; padding: 16px; }
  h2 { font-size: 16px; margin: 0 0 8px; }
  ul { margin: 0; padding-left: 18px; }
  .muted { color: var(--muted); }
  button { background: var(--brand); color: #fff; border: 0; border-radius: 8px; padding: 6px 14px; margin: 4px 4px 4px 0; cursor: pointer; font: inherit; }
  #log li { color: var(--muted); }
`;

function page(title, body) {
  return `<!doctype html>
<html lang="ru">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title><style>${STYLE}</style></head>
<body>
${body}
</body>
</html>
`;
}

function appPage(host) {
  const self = `http://${host}`;
  const www = `http://www.${host}`;
  return page('Norvo — чаты', `<header>Norvo</header>
<main>
  <section>
    <h2>Чаты</h2>
    <ul id="chats">
      <li><a id="chat-1" href="/chat?chat=1">Анна</a></li>
      <li><a id="chat-2" href="/chat?chat=2">Рабочий чат</a></li>
      <li><a id="chat-3" href="/chat?chat=3">Семья</a></li>
    </ul>
  </section>
  <section>
    <h2>Сообщения</h2>
    <p class="muted">Демонстрационная страница: уведомления, ссылки и всплывающие окна.</p>
    <p>
      <button id="notify" type="button">Новое сообщение</button>
      <button id="notify-chat" type="button" data-chat="2">Сообщение в «Рабочий чат»</button>
      <button id="open-foreign" type="button">window.open: чужой сайт</button>
      <button id="open-own" type="button">window.open: свой сайт</button>
    </p>
    <h2>Ссылки</h2>
    <ul id="links">
      <li><a id="link-same" href="/chat?chat=1">Свой сайт</a></li>
      <li><a id="link-www" href="${escapeHtml(www)}/chat?chat=2">Свой сайт с www.</a></li>
      <li><a id="link-foreign" href="https://example.com/">Чужой сайт</a></li>
      <li><a id="link-blank-same" href="${escapeHtml(self)}/chat?chat=3" target="_blank">Свой сайт в новой вкладке</a></li>
      <li><a id="link-blank-foreign" href="https://example.org/page" target="_blank">Чужой сайт в новой вкладке</a></li>
      <li><a id="link-mailto" href="mailto:support@example.com">Написать в поддержку</a></li>
      <li><a id="link-tel" href="tel:+74950000000">Позвонить</a></li>
      <li><a id="link-signin" href="https://oauth.yandex.ru/authorize?response_type=token&amp;client_id=demo">Войти через Яндекс</a></li>
    </ul>
    <h2>Журнал</h2>
    <ul id="log"></ul>
  </section>
</main>
<script>
(function () {
  var counter = 0;
  ${UNREAD_SCRIPT}
  var unread = readUnread();
  function showUnread() {
    document.title = (unread > 0 ? '(' + unread + ') ' : '') + 'Norvo — чаты';
    storeUnread(unread);
    badge(unread);
  }
  function log(text) {
    var li = document.createElement('li');
    li.textContent = text;
    document.getElementById('log').appendChild(li);
  }
  // Creates a notification the way the web chat does: tag "chat-<id>" and a click handler.
  window.demoNotify = function (chat, message) {
    counter += 1;
    var n = new Notification('Новое сообщение', { body: message || ('Сообщение №' + counter), tag: 'chat-' + chat });
    n.onclick = function () {
      log('Открыт чат ' + chat + ' из уведомления');
      window.location.href = '/chat?chat=' + encodeURIComponent(chat);
    };
    log('Уведомление для чата ' + chat);
    return n;
  };
  document.getElementById('notify').addEventListener('click', function () { window.demoNotify('1'); });
  document.getElementById('notify-chat').addEventListener('click', function (e) {
    window.demoNotify(e.target.getAttribute('data-chat'));
  });
  // Messages the site pushes while the page is open, even when nobody looks at it.
  if (window.EventSource) {
    new EventSource('/events').addEventListener('message', function (e) {
      var message;
      try { message = JSON.parse(e.data); } catch (err) { return; }
      if (document.visibilityState === 'hidden') {
        unread += 1;
        showUnread();
      }
      window.demoNotify(String(message.chat), String(message.text));
    });
  }
  if (unread > 0) showUnread();  // the count kept over a reload
  document.getElementById('open-foreign').addEventListener('click', function () {
    log('window.open вернул ' + String(window.open('https://example.net/')));
  });
  document.getElementById('open-own').addEventListener('click', function () {
    var w = window.open('/chat?chat=3');
    log('window.open вернул ' + (w ? 'окно' : String(w)));
  });
})();
</script>`);
}

// The unread count's storage and badge, shared by the chat list and a chat.
const UNREAD_SCRIPT = `
  function readUnread() {
    try { return Number(window.sessionStorage.getItem('demo.unread')) || 0; } catch (err) { return 0; }
  }
  function storeUnread(value) {
    try { window.sessionStorage.setItem('demo.unread', String(value)); } catch (err) { /* no storage */ }
  }
  function badge(value) {
    try {
      var done = value > 0 ? navigator.setAppBadge(value) : navigator.clearAppBadge();
      if (done && done.catch) done.catch(function () {});
    } catch (err) { /* no Badging API here */ }
  }`;

function chatPage(id) {
  return page(`Norvo — чат ${id}`, `<header>Norvo</header>
<main><section><h2>Чат</h2><p>Открыт чат: <b id="chat-id">${escapeHtml(id)}</b></p>
<p><a href="/app">Ко всем чатам</a></p>
<p><textarea id="compose" rows="3" cols="48" placeholder="Сообщение" spellcheck="true"></textarea></p></section></main>
<script>
(function () {
  ${UNREAD_SCRIPT}
  // The chat is read: nothing unread is left.
  if (readUnread() > 0) {
    storeUnread(0);
    badge(0);
  }
})();
</script>`);
}

// A one-page PDF that says `text`, its cross-reference offsets computed.
function pdfDocument(text) {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = `BT /F1 24 Tf 40 70 Td (${text}) Tj ET`;
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let body = '%PDF-1.4\n';
  const offsets = objects.map((object, i) => {
    const at = body.length;
    body += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) body += `${String(at).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, 'latin1');
}

export function createDemoServer() {
  let down = false;
  const streams = new Set();  // open /events responses

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const path = url.pathname;
    const port = server.address()?.port;

    const send = (status, type, body, headers = {}) => {
      res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
      res.end(req.method === 'HEAD' ? undefined : body);
    };

    if (path.startsWith('/__demo/')) {
      if (!isLoopback(req.socket.remoteAddress)) {
        return send(403, 'text/plain; charset=utf-8', 'forbidden\n');
      }
      if (path === '/__demo/state') {
        if (req.method !== 'GET') return send(405, 'text/plain; charset=utf-8', 'method not allowed\n', { Allow: 'GET' });
        return send(200, 'application/json', JSON.stringify({ down }) + '\n');
      }
      if (path !== '/__demo/down' && path !== '/__demo/up' && path !== '/__demo/message') {
        return send(404, 'text/plain; charset=utf-8', 'not found\n');
      }
      if (req.method !== 'POST') {
        return send(405, 'text/plain; charset=utf-8', 'method not allowed\n', { Allow: 'POST' });
      }
      req.resume();
      if (path === '/__demo/message') {
        const chat = url.searchParams.get('chat');
        const text = url.searchParams.get('text');
        if (!chat || text === null) return send(400, 'text/plain; charset=utf-8', 'chat and text wanted\n');
        const event = `data: ${JSON.stringify({ chat, text })}\n\n`;
        for (const stream of streams) stream.write(event);
        return send(200, 'application/json', JSON.stringify({ delivered: streams.size }) + '\n');
      }
      down = path === '/__demo/down';
      if (down) for (const stream of streams) stream.end();  // a site that is down drops its pages
      return send(200, 'application/json', JSON.stringify({ down }) + '\n');
    }

    if (req.method !== 'GET' && req.method !== 'HEAD' && req.method !== 'OPTIONS') {
      return send(405, 'text/plain; charset=utf-8', 'method not allowed\n', { Allow: 'GET, HEAD' });
    }

    if (down) {
      return send(503, 'text/html; charset=utf-8', page('Norvo — 503', '<p>Сервис временно недоступен.</p>'));
    }

    if (path === '/app/ping') {
      const allowed = allowedOrigin(req.headers.origin, port);
      const cors = allowed ? { 'Access-Control-Allow-Origin': allowed, Vary: 'Origin' } : { Vary: 'Origin' };
      if (req.method === 'OPTIONS') {
        return send(204, 'text/plain', '', { ...cors, 'Access-Control-Allow-Methods': 'GET' });
      }
      return send(200, 'text/plain; charset=utf-8', 'ok\n', cors);
    }
    if (path === '/events' && req.method === 'GET') {
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
      res.write(': open\n\n');
      streams.add(res);
      res.on('close', () => streams.delete(res));
      return undefined;
    }
    if (path === '/') {
      return send(302, 'text/plain; charset=utf-8', '', { Location: '/app' });
    }
    if (req.method === 'GET' && server.pages.has(path)) {
      return send(200, 'text/html; charset=utf-8', server.pages.get(path));
    }
    if (path === '/app' && server.detour) {
      const to = server.detour;
      server.detour = null;
      return send(302, 'text/plain; charset=utf-8', '', { Location: to });
    }
    if (path === '/app') {
      return send(200, 'text/html; charset=utf-8', appPage(req.headers.host || `localhost:${port}`));
    }
    if (path === '/chat') {
      return send(200, 'text/html; charset=utf-8', chatPage(url.searchParams.get('chat') ?? ''));
    }
    if (path === '/media') {
      // A page that embeds another site's player.
      const frame = httpAddress(url.searchParams.get('frame'));
      if (!frame) return send(400, 'text/html; charset=utf-8', page('Norvo — 400', '<p>Нет адреса плеера.</p>'));
      return send(200, 'text/html; charset=utf-8', page('Norvo — видео', `<header>Norvo</header>
<main><section><h2>Видео</h2><iframe id="player" src="${escapeHtml(frame)}" width="480" height="270"></iframe></section></main>`));
    }
    if (path === '/leave') {
      // A page whose script sends the window on to another address.
      const to = httpAddress(url.searchParams.get('to'));
      if (!to) return send(400, 'text/html; charset=utf-8', page('Norvo — 400', '<p>Нет адреса.</p>'));
      const literal = JSON.stringify(to).replace(/</g, '\\u003c');
      return send(200, 'text/html; charset=utf-8', page('Norvo — переход', `<header>Norvo</header>
<main><section><p>Переход…</p></section></main><script>location.href = ${literal};</script>`));
    }
    if (path === '/files/report') {
      // An attachment: the chat's export.
      return send(200, 'text/plain; charset=utf-8', 'Отчёт за неделю\n', {
        'Content-Disposition': `attachment; filename="report.txt"; filename*=UTF-8''${encodeURIComponent('отчёт.txt')}`,
      });
    }
    if (path === '/geo') {
      // A page that asks where the user is and reports how that ended (tests).
      return send(200, 'text/html; charset=utf-8', page('Norvo — место', `<header>Norvo</header>
<main><section><p>Где вы?</p></section></main><script>
navigator.geolocation.getCurrentPosition(
  () => fetch('/geo/result?code=0'),
  (err) => fetch('/geo/result?code=' + err.code));
</script>`));
    }
    if (path === '/geo/result') {
      return send(204, 'text/plain; charset=utf-8', '');
    }
    if (path === '/files/many') {
      // A page that fetches the same export several times at once (tests).
      const count = Math.min(Math.max(Number.parseInt(url.searchParams.get('n') ?? '2', 10) || 2, 1), 50);
      const frames = Array.from({ length: count }, (_, i) =>
        `<iframe src="/files/report?copy=${i}" width="1" height="1"></iframe>`).join('');
      return send(200, 'text/html; charset=utf-8', page('Norvo — файлы', `<header>Norvo</header>
<main><section><p>Файлы…</p>${frames}</section></main>`));
    }
    if (path === '/files/cut') {
      // An attachment whose connection ends half-way (tests).
      res.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        'Content-Length': '65536',
        'Content-Disposition': 'attachment; filename="archive.bin"',
      });
      res.write(Buffer.alloc(4096, 0x61));
      setTimeout(() => res.destroy(), 200);
      return undefined;
    }
    if (path === '/files/doc.pdf') {
      // A document the browser shows itself, or with ?attachment=1 offers to save (tests).
      const saved = url.searchParams.get('attachment') === '1';
      return send(200, 'application/pdf', pdfDocument('Norvo'),
        saved ? { 'Content-Disposition': 'attachment; filename="doc.pdf"' } : {});
    }
    if (path === '/fail') {
      return send(503, 'text/html; charset=utf-8', page('Norvo — 503', '<p>Ошибка сервера (503).</p>'));
    }
    return send(404, 'text/html; charset=utf-8', page('Norvo — 404', '<p>Страница не найдена.</p>'));
  });

  server.detour = null;  // set: the next request for /app is sent there instead (tests)
  server.pages = new Map();  // path -> HTML the site serves there (tests)
  return server;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const port = parsePort(process.argv.slice(2));
  if (port === null) {
    process.stderr.write('usage: node demo/server.mjs [--port N]   (0 <= N <= 65535)\n');
    process.exit(2);
  }
  const server = createDemoServer();
  if (process.argv.includes('--log')) {
    server.prependListener('request', (req) => process.stdout.write(`${req.method} ${req.url}\n`));
  }
  server.on('error', (err) => {
    process.stderr.write(`demo site: ${err.message}\n`);
    process.exit(1);
  });
  server.listen(port, '127.0.0.1', () => {
    process.stdout.write(`Norvo demo site: http://localhost:${server.address().port}\n`);
  });
  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
