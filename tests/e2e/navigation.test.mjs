// The main window on what is not a web page of the site: documents the engine shows itself,
// downloads, a sign-in page that cannot be loaded, and a page process that keeps ending.
import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { Session, waitFor, CLIENT, DEMO } from './harness.mjs';

const skip = !CLIENT && 'NORVO_CLIENT is not set';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A page of the site whose one link, filling the window, leads to a sign-in provider.
const SIGN_IN_PAGE = `<!doctype html><title>Вход</title><style>a{position:fixed;inset:0;display:block}</style>
<a href="https://oauth.yandex.ru/authorize?response_type=token&amp;client_id=demo">Войти через Яндекс</a>
<script>fetch('/signin-shown')</script>`;

// The processes under `pid` as [pid, ppid, name].
function family(pid) {
  const rows = execFileSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.trim().split(/\s+/));
  const members = new Set([String(pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [child, parent] of rows) {
      if (members.has(parent) && !members.has(child)) {
        members.add(child);
        grew = true;
      }
    }
  }
  return rows.filter(([child]) => members.has(child));
}

// Seconds since the process started.
function age(pid) {
  try {
    const started = Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[19]) / 100;
    return Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]) - started;
  } catch {
    return 0;
  }
}

// Ends the engine's page processes under `pid` that are older than `seconds` with SIGKILL, as
// a crash would; their count. One still starting is left alone: the engine gives up on its
// whole program when a page process ends before it has said who it is.
function killPageProcesses(pid, seconds) {
  const pages = family(pid).filter(([child, , name]) => name.startsWith('WebKitWebProces') && age(child) > seconds);
  for (const [child] of pages) {
    try {
      process.kill(Number(child), 'SIGKILL');
    } catch { /* already gone */ }
  }
  return pages.length;
}

// CPU seconds the process has used, with its children that have ended.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  const ticks = (i) => Number(fields[i - 3]);  // the fields after "pid (comm)", numbered from 1
  return { own: (ticks(14) + ticks(15)) / 100, withChildren: (ticks(14) + ticks(15) + ticks(16) + ticks(17)) / 100 };
}

describe('documents of the site', { skip }, () => {
  let s;
  afterEach(async () => {
    if (s) await s.close();
    s = null;
  });

  // [what, address, saved in Downloads as]
  const cases = [
    ['a PDF the engine shows', '/files/doc.pdf', null],
    ['a PDF offered as an attachment', '/files/doc.pdf?attachment=1', 'doc.pdf'],
  ];
  for (const [what, address, saved] of cases) {
    test(`${what}, reached from a page of the site, never brings the start page`, async () => {
      s = await Session.start();
      if (saved) fs.mkdirSync(path.join(s.env.HOME, 'Downloads'));
      s.demo.detour = `/leave?to=${encodeURIComponent(`${DEMO}${address}`)}`;
      s.launch();
      await waitFor('the document', () => s.sawRequest(address.split('?')[0]));
      if (saved) await waitFor('the file in Downloads', () => fs.existsSync(path.join(s.env.HOME, 'Downloads', saved)));
      const after = s.requests.length;
      // The watchdog judges a load 2.5 s after it finished: the start page would check the
      // site, then return to the document.
      await assert.rejects(waitFor('the start page', () =>
        s.requests.slice(after).some((r) => r.path.startsWith('/app/ping') || r.path.startsWith('/files/')), 6000),
      /the start page/);
    });
  }
});

describe('a sign-in page that cannot be loaded', { skip }, () => {
  let s;
  afterEach(async () => s && s.close());

  test('brings the window back to the page of the site it came from', async () => {
    s = await Session.start();
    // Every https connection goes through a proxy that refuses it; the demo site goes direct.
    Object.assign(s.env, {
      GIO_USE_PROXY_RESOLVER: 'libproxy', https_proxy: 'http://127.0.0.1:9', no_proxy: 'localhost,127.0.0.1',
    });
    s.demo.pages.set('/signin', SIGN_IN_PAGE);
    s.demo.detour = '/signin';
    s.launch();
    await waitFor('the page with the sign-in link', () => s.sawRequest('/signin-shown'));
    const id = await s.mainWindow();
    const loads = () => s.requests.filter((r) => r.path === '/signin').length;
    const before = { loads: loads(), requests: s.requests.length };
    // Clicked again until the page, once drawn, takes the click.
    let clicked = 0;
    await waitFor('the window back on the page', async () => {
      if (loads() > before.loads) return true;
      if (Date.now() - clicked > 5000) {
        clicked = Date.now();
        await s.xdotool('mousemove', '--window', id, '300', '300', 'click', '1');
      }
      return false;
    }, 30000, 100);
    console.log(`back on the site ${((Date.now() - clicked) / 1000).toFixed(1)} s after the click`);
    // It went straight back, not by way of the start page.
    assert.ok(!s.requests.slice(before.requests).some((r) => r.path.startsWith('/app/ping')));
    assert.equal((await s.visibleWindows()).length, 1);
  });
});

describe('a page process that keeps ending', { skip }, () => {
  let s;
  afterEach(async () => s && s.close());

  test('is started again less and less often, and the page comes back once it stops', async () => {
    s = await Session.start();
    const client = s.launch();
    await waitFor("the site's page", () => s.sawRequest('/events'));
    const seen = [];  // [path, when]
    s.demo.prependListener('request', (req) => seen.push([req.url, Date.now()]));
    const cpu = cpuSeconds(client.child.pid);
    const started = Date.now();
    const window = 40000;
    let lastEnd = 0;
    // Every page process ends once it is 4 s old (here a page takes about 2.5 s to come back).
    while (Date.now() - started < window) {
      if (killPageProcesses(client.child.pid, 4) > 0) lastEnd = Date.now();
      await sleep(250);
      assert.equal(client.child.signalCode ?? client.child.exitCode, null, client.output());
    }
    const restarts = seen.filter(([p]) => p === '/app').length;
    const used = cpuSeconds(client.child.pid);
    const share = (k) => (((used[k] - cpu[k]) * 1000) / (Date.now() - started) * 100).toFixed(1);
    console.log(`page processes ended at 4 s old for ${window / 1000} s: ${restarts} loads of the page; ` +
      `CPU ${share('own')} % of a core (with the ended page processes ${share('withChildren')} %)`);
    // At once, then 1, 2, 4 and 8 s after each end; loaded again at every end, about ten.
    assert.ok(restarts >= 3 && restarts <= 6, `${restarts} loads`);

    // The page's script runs again after the last end.
    await waitFor('the page again', () => seen.some(([p, at]) => p === '/events' && at > lastEnd), 70000, 250);
    const back = seen.find(([p, at]) => p === '/events' && at > lastEnd)[1];
    console.log(`the page back ${((back - lastEnd) / 1000).toFixed(1)} s after the last end`);
    assert.equal((await s.visibleWindows()).length, 1);
  });
});
