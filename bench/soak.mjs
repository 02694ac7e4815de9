// Soak: the real Linux client through many rounds of what a day brings, under its own Xvfb
// display, private session bus and temporary home (the e2e harness's Session). Each round the
// site's page loads anew, shows notifications, changes its unread count and title; one of the
// notifications is clicked while the window is in the tray, which brings the window back and
// opens the next page. Every tenth round the site is down for a while (the start page shows,
// then returns to the site when the window is opened from the tray menu).
// Prints the client's own memory, descriptors and threads as the rounds go; figures only,
// never a verdict.
//
//   node bench/soak.mjs [--rounds 200] [--every 20] [--notifications 20]
//
// NORVO_CLIENT and NORVO_XCLOSE name the programs; the defaults are the linux preset's build.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
process.env.NORVO_CLIENT ||= path.join(ROOT, 'build', 'linux', 'src', 'platform', 'linux', 'norvo');
process.env.NORVO_XCLOSE ||= path.join(ROOT, 'build', 'linux', 'tests', 'linux', 'norvo_xclose');
const { Session, waitFor } = await import('../tests/e2e/harness.mjs');

function options(argv) {
  const opts = { rounds: 200, every: 20, notifications: 20 };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    const value = Number(argv[i + 1]);
    if (!(key in opts) || !Number.isInteger(value) || value < 1) {
      process.stderr.write('usage: node bench/soak.mjs [--rounds N] [--every N] [--notifications N]\n');
      process.exit(2);
    }
    opts[key] = value;
  }
  return opts;
}

// One round's page: its notifications, count and title, then word to the soak that it is done.
function page(round, count) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>Norvo</title></head>
<body><h1>Раунд ${round}</h1><p>${'Сообщение. '.repeat(200)}</p>
<script>
  var last = null;
  for (var i = 0; i < ${count}; i++) {
    last = new Notification('Анна ' + i, { body: 'Новое сообщение номер ' + i + ' в раунде ${round}',
                                            tag: 'chat-' + (i % 3) });
  }
  // The last one's click opens its chat: the next round's page.
  last.onclick = function () { window.location.assign('/app?from=${round}'); };
  window.__NORVO_IPC__.invoke('set_badge', { count: ${round % 7} }).then(function () {
    document.title = '(${round % 5}) Norvo';
    fetch('/done?r=${round}');
  });
</script></body></html>`;
}

function sample(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number((status.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm')) || [])[1] || 0);
  return {
    rss: field('VmRSS') / 1024,
    threads: field('Threads'),
    fds: fs.readdirSync(`/proc/${pid}/fd`).length,
  };
}

const opts = options(process.argv.slice(2));
const s = await Session.start({ demo: false });
let down = false;
let rounds = 0;  // pages of the site served
let finished = 0;  // the last round whose page said it was done
const site = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  const cors = { 'Access-Control-Allow-Origin': req.headers.origin || '*' };
  if (url.pathname === '/done') {
    finished = Math.max(finished, Number(url.searchParams.get('r')));
    res.writeHead(204, cors);
    return res.end();
  }
  if (url.pathname === '/app/ping') {
    res.writeHead(down ? 503 : 200, cors);
    return res.end(down ? 'down' : 'ok');
  }
  if (down) {
    res.writeHead(503, { 'Content-Type': 'text/html; charset=utf-8' });
    return res.end('<!doctype html><title>down</title>');
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(url.pathname === '/app' ? page(++rounds, opts.notifications) : '');
});
await new Promise((resolve, reject) => {
  site.once('error', reject);
  site.listen(25080, '127.0.0.1', resolve);
});

const rows = [];
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
try {
  const client = s.launch();
  const pid = client.child.pid;
  const tray = await s.trayItem(pid);
  const started = Date.now();
  await waitFor('the first page', () => finished >= 1, 60000);
  rows.push({ round: 0, seconds: 0, ...sample(pid) });
  const putAway = async () => {
    await s.closeWindow(await s.mainWindow());
    await waitFor('the window put away', async () => (await s.visibleWindows()).length === 0, 10000);
  };
  const clickLastNotification = () => {
    const chat = s.notifications.received.filter((n) => n.summary.startsWith('Анна')).pop();
    s.notifications.ActionInvoked(chat.id, 'default');
  };
  for (let round = 1; round <= opts.rounds; round++) {
    const before = finished;
    await putAway();
    if (round % 10 === 0) {
      // The site goes away: the chat the click opens meets a server error and the start page waits.
      down = true;
      clickLastNotification();
      await s.mainWindow();
      await pause(3000);
      down = false;
      await putAway();
      await s.chooseTrayItem(tray, 'Открыть Norvo');  // shown again: the start page looks at once
    } else {
      clickLastNotification();
    }
    await s.mainWindow();
    await waitFor(`round ${round}`, () => finished > before, 60000).catch((err) => {
      throw new Error(`${err.message}; pages served ${rounds}, done ${finished}`);
    });
    if (round % opts.every === 0 || round === opts.rounds) {
      const r = { round, seconds: (Date.now() - started) / 1000, ...sample(pid) };
      rows.push(r);
      console.log(`round ${r.round}: ${r.seconds.toFixed(0)} s, RSS ${r.rss.toFixed(1)} MiB, ` +
        `${r.fds} descriptors, ${r.threads} threads, ${s.notifications.received.length} notifications`);
    }
  }
} finally {
  site.closeAllConnections();
  await new Promise((r) => site.close(r));
  await s.close();
}
const first = rows[1] || rows[0];
const last = rows[rows.length - 1];
console.log(`\nclient process, round ${first.round} → ${last.round}: RSS ${first.rss.toFixed(1)} → ` +
  `${last.rss.toFixed(1)} MiB, descriptors ${first.fds} → ${last.fds}, threads ${first.threads} → ${last.threads}`);
