// Pop-ups and window.open floods, and notifications from a server that answers late.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { Session, waitFor, CLIENT, DEMO } from './harness.mjs';

const FLOODS = 500;

// Another site, for a frame in a site page: its button floods window.open with foreign
// addresses; every click it sees is reported to /clicked.
async function frameSite() {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<style>body{margin:0}button{width:300px;height:80px}</style>
<button id="f">frame</button><script>
document.getElementById('f').onclick = () => {
  fetch('/clicked');
  for (let i = 0; i < ${FLOODS}; i++) window.open('https://example.com/frame-' + i);
  fetch('/done');
};
fetch('/frame-loaded');
</script>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { seen, origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// A site page that floods at once, without a gesture, and once for each button click.
function floodPage(frameOrigin) {
  return `<!doctype html><html><head><title>Flood</title><style>
body{margin:0} button{position:absolute;left:20px;width:300px;height:60px}
#foreign{top:20px} #blank{top:100px} #own{top:180px} #sized{top:380px}
iframe{position:absolute;left:20px;top:260px;width:320px;height:100px;border:0}
</style></head><body>
<button id="foreign">foreign</button><button id="blank">blank</button><button id="own">own</button>
<button id="sized">sized</button>
<iframe src="${frameOrigin}/frame"></iframe>
<script>
for (let i = 0; i < ${FLOODS}; i++) {
  window.open('https://example.com/load-' + i);
  window.open('/popup?load=' + i);
}
// The end of a flood: a command's answer comes after the client has read every call before it.
const clicked = (name, flood) => document.getElementById(name).onclick = () => {
  fetch('/clicked?' + name);
  flood();
  window.__NORVO_IPC__.invoke('page_ready').catch(() => {}).finally(() => fetch('/done?' + name));
};
clicked('foreign', () => { for (let i = 0; i < ${FLOODS}; i++) window.open('https://example.com/click-' + i); });
clicked('own', () => { for (let i = 0; i < ${FLOODS}; i++) window.open('/popup?n=' + i); });
clicked('sized', () => { window.open('/sized', '_blank', 'width=600,height=400'); });
clicked('blank', () => { const w = window.open(''); if (w) w.location.href = 'https://example.org/blank'; });
fetch('/flood-loaded');
</script></body></html>`;
}

const AT = { foreign: [170, 50], blank: [170, 130], own: [170, 210], frame: [170, 300], sized: [170, 410] };

describe('window.open floods', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  let frame;
  let client;
  before(async () => {
    frame = await frameSite();
    s = await Session.start();
    s.demo.pages.set('/flood', floodPage(frame.origin));
    s.demo.pages.set('/popup', '<!doctype html><title>Sign-in popup</title><p>popup</p>');
    s.demo.pages.set('/sized', '<!doctype html><title>Sized popup</title><p>sized</p>');
    s.demo.detour = '/flood';
    client = s.launch();
    await waitFor('the flood page', () => s.sawRequest('/flood-loaded'));
    await waitFor('its frame', () => frame.seen.includes('/frame-loaded'));
  });
  after(async () => {
    if (s) await s.close();
    if (frame) frame.close();
  });

  const windows = async () => {
    const out = await s.xdotool('search', '--onlyvisible', '--class', '^ru\\.norvo\\.desktop$');
    return out ? out.split('\n') : [];
  };
  const clicks = (name) => s.requests.filter((r) => r.path === `/clicked?${name}`).length;
  const dones = (name) => s.requests.filter((r) => r.path === `/done?${name}`).length;
  const launches = (prefix) => s.opened().filter((a) => a.startsWith(prefix));
  // One click the page sees (again if the first came before it had painted), and the end of
  // the flood it starts (a click during a flood may be spent on it): the number of gestures.
  async function press(where, seen, done) {
    const id = await s.mainWindow();
    const before = seen();
    await waitFor('the page to see a click', async () => {
      await s.xdotool('mousemove', '--window', id, String(where[0]), String(where[1]), 'click', '1');
      return waitFor('the click', () => seen() > before, 3000).catch(() => false);
    }, 20000, 0);
    await waitFor('the end of the flood', () => done() === seen(), 60000);
    return seen();
  }
  // Waits for `expected` launches under `prefix`; the later checks see that no more came.
  const launched = (prefix, expected) =>
    waitFor(`${expected.length} launches of ${prefix}`, () => launches(prefix).length >= expected.length, 10000)
      .then(() => assert.deepEqual(launches(prefix), expected));

  test('without a gesture nothing opens; one click opens one address in the browser', async () => {
    const gestures = await press(AT.foreign, () => clicks('foreign'), () => dones('foreign'));
    await launched('https://example.com/click-', Array(gestures).fill('https://example.com/click-0'));
    assert.deepEqual(launches('https://example.com/load-'), []);
    assert.equal(s.requests.filter((r) => r.path.startsWith('/popup')).length, 0);
    assert.equal((await windows()).length, 1);
  });

  test("a click in another site's frame hands one address to the browser and builds no window", async () => {
    const gestures = await press(AT.frame, () => frame.seen.filter((p) => p === '/clicked').length,
      () => frame.seen.filter((p) => p === '/done').length);
    await launched('https://example.com/frame-', Array(gestures).fill('https://example.com/frame-0'));
    assert.equal((await windows()).length, 1);
  });

  test('a blank pop-up sent to another site closes; the address goes to the browser', async () => {
    const gestures = await press(AT.blank, () => clicks('blank'), () => dones('blank'));
    await launched('https://example.org/', Array(gestures).fill('https://example.org/blank'));
    await waitFor('only the main window left', async () => (await windows()).length === 1, 10000);
  });

  test("a click opens one same-site pop-up, titled with its page's title", async () => {
    const gestures = await press(AT.own, () => clicks('own'), () => dones('own'));
    const popup = await waitFor('the pop-up titled by its page', async () =>
      (await s.xdotool('search', '--onlyvisible', '--name', '^Sign-in popup$')) || null, 15000);
    assert.equal(popup.split('\n').length, gestures);
    assert.deepEqual(s.requests.filter((r) => r.path.startsWith('/popup')).map((r) => r.path),
      Array(gestures).fill('/popup?n=0'));
    assert.equal((await windows()).length, 1 + gestures);
    // Nothing that came before opened more, late.
    assert.equal(launches('https://').length, clicks('foreign') + clicks('blank') +
      frame.seen.filter((p) => p === '/clicked').length);
    assert.equal(client.child.exitCode, null);
  });

  // A pop-up takes the size its page asked for; one that named none the usual 520×640.
  test('a pop-up opens at the size window.open asked for', async () => {
    const size = async (id) => {
      const out = await s.xdotool('getwindowgeometry', id);
      return out.match(/Geometry: (\d+x\d+)/)[1];
    };
    const plain = (await s.xdotool('search', '--onlyvisible', '--name', '^Sign-in popup$')).split('\n');
    assert.equal(await size(plain[0]), '520x640');
    // Out of the way of the next click (no window manager places them apart).
    for (const id of plain) await s.closeWindow(id);
    await waitFor('the pop-ups closed', async () => (await windows()).length === 1, 10000);
    await press(AT.sized, () => clicks('sized'), () => dones('sized'));
    const sized = await waitFor('the sized pop-up', async () =>
      (await s.xdotool('search', '--onlyvisible', '--name', '^Sized popup$')) || null, 15000);
    assert.equal(await size(sized.split('\n')[0]), '600x400');
  });
});

describe('a notification server that answers late', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  after(async () => s && s.close());

  test('keeps the window and tray responsive; the notifications show and their click works', async () => {
    s = await Session.start();
    const client = s.launch();
    await waitFor("the page's event stream", () => s.sawRequest('/events'));
    const tray = await s.trayItem(client.child.pid);
    const DELAY = 6000;
    s.notifications.replyDelay = DELAY;
    for (const text of ['один', 'два', 'три']) {
      await fetch(`${DEMO}/__demo/message?${new URLSearchParams({ chat: '4', text })}`, { method: 'POST' });
    }
    await waitFor('the server to get all three', () => s.notifications.received.length === 3, 20000);
    // While the server sits on its answers, the client's main loop answers the tray at once.
    let slowest = 0;
    const until = Date.now() + DELAY / 2;
    while (Date.now() < until) {
      const start = Date.now();
      await s.trayMenu(tray);
      slowest = Math.max(slowest, Date.now() - start);
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(s.notifications.received.some((n) => !n.answered), 'measured while answers were pending');
    assert.ok(slowest < 1000, `the tray answered within ${slowest} ms`);
    assert.deepEqual(s.notifications.received.map((n) => n.body), ['один', 'два', 'три']);

    await waitFor('the late answers', () => s.notifications.received.every((n) => n.answered), 20000);
    s.notifications.replyDelay = 0;
    await s.closeWindow(await s.mainWindow());
    await waitFor('the window to hide', async () => (await s.visibleWindows()).length === 0);
    s.notifications.ActionInvoked(s.notifications.received[2].id, 'default');
    await s.mainWindow();
    await waitFor('the chat the notification was about', () => s.sawRequest('/chat?chat=4'));
    console.log(`slowest tray answer while the server held three notifications: ${slowest} ms`);
  });
});
