// The client on the demo site's pages: notifications and their click, foreign links, and the
// start page while the site is down.
import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import http from 'node:http';
import { pathToFileURL } from 'node:url';
import { Session, waitFor, CLIENT, DEMO } from './harness.mjs';

const run = promisify(execFile);

// Where the demo site's /app page puts things in a 1200 x 800 window (its layout is fixed CSS).
const AT = {
  notify: [330, 179],      // the "Новое сообщение" button
  foreignLink: [330, 343], // "Чужой сайт" (https://example.com/)
  mailLink: [330, 409],    // "Написать в поддержку" (mailto:)
};
const ON_CHAT = { allChats: [92, 168] };  // /chat's "Ко всем чатам" (/app)

async function click(s, [x, y]) {
  const id = await s.mainWindow();
  await s.xdotool('mousemove', '--window', id, String(x), String(y), 'click', '1');
}

// Ends the engine's page processes under `pid` with SIGKILL, as a crash would; their count.
function killPageProcesses(pid) {
  const rows = execFileSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.trim().split(/\s+/));
  const family = new Set([String(pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [child, parent] of rows) {
      if (family.has(parent) && !family.has(child)) {
        family.add(child);
        grew = true;
      }
    }
  }
  const pages = rows.filter(([child, , name]) => family.has(child) && name.startsWith('WebKitWebProces'));
  for (const [child] of pages) process.kill(Number(child), 'SIGKILL');
  return pages.length;
}

describe('pages of the site', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  let client;
  const appLoads = () => s.requests.filter((r) => r.path === '/app').length;
  before(async () => {
    s = await Session.start();
    client = s.launch();
    await waitFor('the site /app page', () => s.sawRequest('/app'));
    await s.mainWindow();
  });
  after(async () => s && s.close());

  test('a foreign link and a mail link go to the default programs; the window stays', async () => {
    const loads = appLoads();
    await click(s, AT.foreignLink);
    await waitFor('the browser to get the link', () => s.opened().includes('https://example.com/'));
    await click(s, AT.mailLink);
    await waitFor('the mail program to get the link', () => s.opened().includes('mailto:support@example.com'));
    assert.deepEqual(s.opened(), ['https://example.com/', 'mailto:support@example.com']);
    assert.equal(appLoads(), loads);
    assert.equal((await s.visibleWindows()).length, 1);
  });

  test('a page notification is shown; its click brings the hidden window back on the chat', async () => {
    await click(s, AT.notify);
    const shown = await waitFor('the notification', () => s.notifications.received[0]);
    assert.equal(shown.appName, 'Norvo');
    assert.equal(shown.summary, 'Новое сообщение');
    assert.equal(shown.body, 'Сообщение №1');
    assert.ok(shown.actions.includes('default'));

    await s.closeWindow(await s.mainWindow());
    await waitFor('the window to hide', async () => (await s.visibleWindows()).length === 0);
    s.notifications.ActionInvoked(shown.id, 'default');
    await s.mainWindow();
    await waitFor('the chat the notification was about', () => s.sawRequest('/chat?chat=1'));
    assert.equal(client.child.exitCode, null);
  });

  test('when the page process dies, the page shown is loaded again', async () => {
    const before = s.requests.length;
    assert.ok(killPageProcesses(client.child.pid) > 0, 'a page process to end');
    await waitFor('the chat page loaded again', () =>
      s.requests.slice(before).some((r) => r.path === '/chat?chat=1'), 30000, 250);
    assert.equal(client.child.exitCode, null);
    assert.equal((await s.visibleWindows()).length, 1);
  });

  test('with the site down a page goes to the start page, which returns once the site is up', async () => {
    // The window shows /chat now; its link leads to /app, which the site answers with 503.
    await s.setDemoDown(true);
    const before = s.requests.length;
    await waitFor('the click on the chat page link', async () => {
      await click(s, ON_CHAT.allChats);  // again, until the page has painted
      return s.requests.slice(before).some((r) => r.path === '/app');
    }, 20000, 1000);
    // The failed page reports itself; the start page checks the site and keeps checking.
    await waitFor('the start page checking the site', () =>
      s.requests.slice(before).some((r) => r.path.startsWith('/app/ping')), 20000);
    await s.screenshot(path.join(s.dir, '..', 'norvo-e2e-site-down.png'));
    const pings = s.requests.length;
    await s.setDemoDown(false);
    await waitFor('the return to the failed page', () =>
      s.requests.slice(pings).some((r) => r.path === '/app'), 40000, 250);
  });
});

describe('a client started hidden', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  after(async () => s && s.close());

  test('shows the messages the site pushes to its page, with no window ever mapped', async () => {
    s = await Session.start();
    const maps = await s.watchMaps();
    const client = s.launch(['--minimized']);
    await waitFor("the page's event stream", () => s.sawRequest('/events'));
    for (const [chat, text] of [['2', 'Первое'], ['3', 'Второе «с кавычками»']]) {
      const res = await fetch(`${DEMO}/__demo/message?${new URLSearchParams({ chat, text })}`, { method: 'POST' });
      assert.deepEqual(await res.json(), { delivered: 1 });
      await waitFor(`the notification "${text}"`, () => s.notifications.received.some((n) => n.body === text));
    }
    assert.deepEqual(s.notifications.received.map((n) => [n.appName, n.summary, n.body]),
      [['Norvo', 'Новое сообщение', 'Первое'], ['Norvo', 'Новое сообщение', 'Второе «с кавычками»']]);
    assert.deepEqual(maps.mapped(), []);
    assert.deepEqual(await s.visibleWindows(), []);
    assert.equal(client.child.exitCode, null);
  });
});

// Another site on loopback, recording what it is asked for.
async function otherSite() {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    if (req.url === '/geo') {
      // A frame that asks where the user is and reports how that ended.
      res.end(`<p>Карта</p><script>navigator.geolocation.getCurrentPosition(
        () => fetch('/geo-result?code=0'), (err) => fetch('/geo-result?code=' + err.code));</script>`);
      return;
    }
    res.end('<p>Плеер</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { seen, origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

describe('other sites inside and after a site page', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  let other;
  before(async () => { other = await otherSite(); });
  after(async () => {
    if (s) await s.close();
    other.close();
  });

  test("another site's frame loads in place and nothing goes to the browser", async () => {
    s = await Session.start();
    s.demo.detour = `/media?frame=${encodeURIComponent(`${other.origin}/player`)}`;
    s.launch();
    await waitFor('the page with the frame', () => s.sawRequest('/media'));
    await waitFor('the frame to be loaded from its own site', () => other.seen.includes('/player'));
    assert.deepEqual(s.opened(), []);
    await s.close();
    s = null;
  });

  test("a page script's move to another site is cancelled and handed to the browser once", async () => {
    s = await Session.start();
    s.demo.detour = `/leave?to=${encodeURIComponent(`${other.origin}/away`)}`;
    s.launch();
    await waitFor('the address at the browser', () => s.opened().includes(`${other.origin}/away`));
    assert.deepEqual(s.opened(), [`${other.origin}/away`]);
    assert.equal((await s.visibleWindows()).length, 1);
  });
});

describe('a file the site offers', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  before(async () => {
    s = await Session.start();
    fs.mkdirSync(path.join(s.env.HOME, 'Downloads'));
    fs.writeFileSync(path.join(s.env.HOME, 'Downloads', 'отчёт.txt'), 'older');
    s.demo.detour = `/leave?to=${encodeURIComponent(`${DEMO}/files/report`)}`;
    s.launch();
  });
  after(async () => s && s.close());

  test('is saved in Downloads beside what is there, and the page stays', async () => {
    const folder = path.join(s.env.HOME, 'Downloads');
    const saved = path.join(folder, 'отчёт (2).txt');
    await waitFor('the file in Downloads', () => fs.existsSync(saved) && fs.readFileSync(saved, 'utf8') === 'Отчёт за неделю\n');
    assert.equal(fs.readFileSync(path.join(folder, 'отчёт.txt'), 'utf8'), 'older');
    await waitFor('the note of where it went', () =>
      s.notifications.received.some((n) => n.summary === 'Файл сохранён' && n.body === saved));
    // The watchdog does not take the download for a failed page: no start page checks the site.
    const after = s.requests.length;
    await assert.rejects(waitFor('the start page', () =>
      s.requests.slice(after).some((r) => r.path.startsWith('/app/ping')), 4000), /the start page/);
  });
});

describe('downloads', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  afterEach(async () => {
    if (s) await s.close();
    s = null;
  });

  test('of one name at the same time all land under their own names, each announced once', async () => {
    const count = 12;
    s = await Session.start();
    s.demo.detour = `/files/many?n=${count}`;
    s.launch();
    const folder = path.join(s.env.HOME, 'Downloads');
    const saved = () => s.notifications.received.filter((n) => n.summary === 'Файл сохранён');
    await waitFor('every download announced', () => saved().length >= count);
    const files = fs.readdirSync(folder).sort();
    assert.equal(files.length, count, files.join(', '));
    for (const file of files) assert.equal(fs.readFileSync(path.join(folder, file), 'utf8'), 'Отчёт за неделю\n');
    const announced = saved().map((n) => n.body).sort();
    assert.deepEqual(announced, files.map((f) => path.join(folder, f)).sort());
    assert.ok(saved().every((n) => n.appIcon !== ''), 'the notice carries the application icon');

    // A click on the notice shows the file in the file manager.
    const notice = saved()[0];
    s.notifications.ActionInvoked(notice.id, 'default');
    await waitFor('the file manager asked to show the file', () => s.fileManager.shown.length > 0);
    assert.deepEqual(s.fileManager.shown[0].uris, [pathToFileURL(notice.body).href]);
  });

  test('cut half-way leaves no file and says that it failed', async () => {
    s = await Session.start();
    s.demo.detour = `/leave?to=${encodeURIComponent(`${DEMO}/files/cut`)}`;
    s.launch();
    await waitFor('the failure notice', () =>
      s.notifications.received.some((n) => n.summary === 'Не удалось скачать archive.bin'));
    assert.ok(!s.notifications.received.some((n) => n.summary === 'Файл сохранён'));
    const folder = path.join(s.env.HOME, 'Downloads');
    assert.deepEqual(fs.existsSync(folder) ? fs.readdirSync(folder) : [], []);
  });
});

describe('the chat box', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  after(async () => s && s.close());

  // The engine marks misspelt words with a red wavy line; with spell checking off, none shows.
  test('underlines misspelt Russian and English words', async () => {
    s = await Session.start();
    s.demo.detour = '/chat?chat=1';
    s.launch();
    await waitFor('the chat page', () => s.sawRequest('/chat?chat=1'));
    const id = await s.mainWindow();
    const red = async (word) => {
      await s.xdotool('mousemove', '--window', id, '200', '222', 'click', '1');
      await s.xdotool('key', 'ctrl+a', 'BackSpace');
      await s.xdotool('type', '--delay', '20', `${word} `);
      const shot = path.join(s.dir, 'chat-box.png');
      return waitFor(`a red mark under "${word}"`, async () => {
        await run('import', ['-window', id, shot], { env: s.env });
        const { stdout } = await run('convert', [shot, '-crop', '380x50+38+196', '+repage', 'txt:-']);
        return [...stdout.matchAll(/#([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})/g)]
          .map((m) => m.slice(1).map((hex) => Number.parseInt(hex, 16)))
          .filter(([r, g, b]) => r > 200 && r - g > 50 && r - b > 50).length > 3;
      }, 10000, 250);
    };
    assert.ok(await red('превет'));
    assert.ok(await red('wrold'));
  });
});

// Pixels of a window's screenshot as [r, g, b] rows.
async function windowPixels(s, id, crop) {
  const shot = path.join(s.dir, `window-${Date.now()}.png`);
  await run('import', ['-window', id, shot], { env: s.env });
  const { stdout } = await run('convert', [shot, '-crop', crop, '+repage', 'txt:-'], { maxBuffer: 64 << 20 });
  return [...stdout.matchAll(/^(\d+),(\d+):.*?#([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})/gm)]
    .map((m) => ({ x: Number(m[1]), y: Number(m[2]), rgb: m.slice(3).map((h) => Number.parseInt(h, 16)) }));
}

describe("a browser's keys", { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  after(async () => s && s.close());

  // The demo page's header is a violet bar 46 px high at 100 %, 57 or 58 px at 125 %.
  const headerHeight = async (id) => (await windowPixels(s, id, '1x200+5+0'))
    .filter(({ rgb: [r, g, b] }) => b > 200 && r > 90 && r < 140 && g < 130).length;

  test('zoom is kept across starts; Ctrl+F finds text on the page; F5 reloads', async () => {
    s = await Session.start();
    let client = s.launch();
    await waitFor('the site', () => s.sawRequest('/app'));
    let id = await s.mainWindow();
    await waitFor('the page drawn', async () => (await headerHeight(id)) === 46);
    await s.xdotool('mousemove', '--window', id, '600', '700', 'click', '1');
    await s.xdotool('key', 'ctrl+plus', 'ctrl+plus');
    await waitFor('the page zoomed to 125 %', async () => (await headerHeight(id)) >= 57);

    await s.chooseTrayItem(await s.trayItem(client.child.pid), 'Выход');
    assert.equal(await client.exit, 0);
    const before = s.requests.length;
    client = s.launch();
    id = await waitFor('a new window', async () => (await s.visibleWindows()).find((w) => w !== id));
    // The site's page has run its script (it opens its event stream), so it is the one shown.
    await waitFor('the site again', () => s.requests.slice(before).some((r) => r.path === '/events'));
    await waitFor('the kept zoom', async () => (await headerHeight(id)) >= 57);

    // Found text is marked on the page in yellow, once the page has stopped changing.
    let last = '';
    await waitFor('the page to settle', async () => {
      const now = JSON.stringify(await windowPixels(s, id, '1200x500+0+0'));
      const same = now === last;
      last = now;
      return same;
    }, 15000, 700);
    await s.xdotool('mousemove', '--window', id, '600', '700', 'click', '1');
    await s.xdotool('key', 'ctrl+f');
    // The bar takes the top of the window (the page's violet header moves down) and the typing.
    await waitFor('the find bar', async () => {
      const [{ rgb: [r, g, b] }] = await windowPixels(s, id, '1x1+5+2');
      return !(b > 200 && r > 90 && r < 140 && g < 130);
    });
    await s.xdotool('type', '--delay', '40', 'window');
    // Enter finds the next match (and marks them again should the page have redrawn meanwhile).
    await waitFor('the match marked', async () => {
      const marked = (await windowPixels(s, id, '1200x500+0+0'))
        .filter(({ rgb: [r, g, b] }) => r > 200 && g > 200 && b < 100).length > 20;
      if (!marked) await s.xdotool('key', 'Return');
      return marked;
    }, 15000, 500);
    await s.xdotool('key', 'Escape');

    const loads = s.requests.filter((r) => r.path === '/app').length;
    await s.xdotool('mousemove', '--window', id, '600', '700', 'click', '1');
    await s.xdotool('key', 'F5');
    await waitFor('the page loaded again', () => s.requests.filter((r) => r.path === '/app').length > loads);
  });
});

describe('permissions', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  let other;
  before(async () => { other = await otherSite(); });
  after(async () => {
    if (s) await s.close();
    other.close();
  });

  const questions = async () => {
    const out = await s.xdotool('search', '--onlyvisible', '--name', '^Norvo — разрешение$');
    return out ? out.split('\n') : [];
  };

  test("the site's request is asked once; a refusal is kept across starts", async () => {
    s = await Session.start();
    s.demo.detour = '/geo';
    let client = s.launch();
    const question = await waitFor('the question', async () => (await questions())[0]);
    // Enter gives the default answer, refuse (pressed until the question, once drawn, takes it).
    await waitFor('the refusal reaching the page', async () => {
      if (s.sawRequest('/geo/result?code=1')) return true;
      if ((await questions()).includes(question)) {
        await s.xdotool('windowfocus', '--sync', question);
        await s.xdotool('key', 'Return');
      }
      return false;
    }, 15000, 500);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(s.appData, 'permissions.json'), 'utf8')), { geolocation: false });

    await s.chooseTrayItem(await s.trayItem(client.child.pid), 'Выход');
    assert.equal(await client.exit, 0);
    const before = s.requests.length;
    s.demo.detour = '/geo';
    client = s.launch();
    await waitFor('the kept refusal', () => s.requests.slice(before).some((r) => r.path === '/geo/result?code=1'));
    assert.deepEqual(await questions(), []);

    // Forgotten from the tray menu, the next request asks again.
    await s.chooseTrayItem(await s.trayItem(client.child.pid), 'Сбросить разрешения');
    await waitFor('the kept answers removed', () => !fs.existsSync(path.join(s.appData, 'permissions.json')));
    await s.chooseTrayItem(await s.trayItem(client.child.pid), 'Выход');
    assert.equal(await client.exit, 0);
    s.demo.detour = '/geo';
    s.launch();
    await waitFor('the question again', async () => (await questions())[0]);
  });

  test("another site's frame is refused without a question", async () => {
    fs.rmSync(path.join(s.appData, 'permissions.json'), { force: true });
    s.demo.detour = `/media?frame=${encodeURIComponent(`${other.origin}/geo`)}`;
    const client = s.clients.at(-1);
    await s.chooseTrayItem(await s.trayItem(client.child.pid), 'Выход');
    await client.exit;
    s.launch();
    await waitFor('the refusal reaching the frame', () => other.seen.includes('/geo-result?code=1'));
    assert.deepEqual(await questions(), []);
  });
});
