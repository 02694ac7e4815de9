// The real client against the demo site: start-up, the window, the tray, single instance,
// autostart and the window state.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { Session, waitFor, CLIENT, IDENTIFIER } from './harness.mjs';

// The user agent the build fixed, read from the generated identity header beside the client.
function builtUserAgent() {
  const header = path.join(path.dirname(CLIENT), '..', '..', '..', 'generated', 'norvo', 'identity.h');
  return fs.readFileSync(header, 'utf8').match(/user_agent = "([^"]*)"/)[1];
}

describe('a first start', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  let client;
  before(async () => {
    s = await Session.start();
    client = s.launch();
  });
  after(async () => s && s.close());

  test('opens on the start page, which goes on to the site with the product user agent', async () => {
    const ping = await waitFor('the start page pinging the site', () => s.sawRequest('/app/ping'));
    assert.equal(ping.userAgent, builtUserAgent());
    const app = await waitFor('the site /app page', () => s.sawRequest('/app'));
    assert.equal(app.userAgent, builtUserAgent());
    assert.ok(s.requests.indexOf(ping) < s.requests.indexOf(app), 'ping comes before /app');
  });

  test('shows one window of 1200 x 800 titled Norvo', async () => {
    const id = await s.mainWindow();
    const geometry = await s.xdotool('getwindowgeometry', id);
    assert.match(geometry, /Geometry: 1200x800/);
    assert.equal((await s.visibleWindows()).length, 1);
    // The window's class is the application's identifier, as the desktop entry's StartupWMClass.
    assert.deepEqual(await s.windowClass(await s.mainWindow()), [IDENTIFIER, IDENTIFIER]);
    await s.screenshot(path.join(s.dir, '..', 'norvo-e2e-first-start.png'));
  });

  test('enables start with the session once, with the program path and --minimized', async () => {
    const entry = path.join(s.paths.config, 'autostart', `${IDENTIFIER}.desktop`);
    const text = await waitFor('the autostart entry', () => fs.existsSync(entry) && fs.readFileSync(entry, 'utf8'));
    assert.match(text, /^Type=Application$/m);
    assert.ok(text.includes(`\nExec="${CLIENT}" --minimized\n`), text);
    assert.ok(text.includes(`\nTryExec=${CLIENT}\n`), text);
    assert.equal(fs.readFileSync(path.join(s.appData, 'autostart-initialized'), 'utf8'), '1');
  });

  test('closing the window hides it and keeps the program running', async () => {
    const id = await s.mainWindow();
    await s.closeWindow(id);
    await waitFor('the window to hide', async () => (await s.visibleWindows()).length === 0);
    assert.equal(client.child.exitCode, null);
  });

  test('a second start hands over, exits 0 and brings the window back', async () => {
    const second = s.launch(['--minimized', 'extra']);
    assert.equal(await second.exit, 0);
    await s.mainWindow();
    assert.equal((await s.visibleWindows()).length, 1);
    assert.equal(client.child.exitCode, null);
  });

  test('the tray menu lists its entries; autostart toggles; quit ends with 0 and saves the window', async () => {
    const tray = await s.trayItem(client.child.pid);
    const labels = (await s.trayMenu(tray)).map((e) => e.label ?? e.type);
    assert.deepEqual(labels, ['Открыть Norvo', 'Запускать при входе в систему', 'Сбросить разрешения', 'separator', 'Выход']);
    const mark = async () => (await s.trayMenu(tray)).find((e) => e.label === 'Запускать при входе в систему').toggleState;
    assert.equal(await mark(), 1);

    const entry = path.join(s.paths.config, 'autostart', `${IDENTIFIER}.desktop`);
    await s.chooseTrayItem(tray, 'Запускать при входе в систему');
    await waitFor('the entry to go', async () => !fs.existsSync(entry) && (await mark()) === 0);
    await s.chooseTrayItem(tray, 'Запускать при входе в систему');
    await waitFor('the entry to return', async () => fs.existsSync(entry) && (await mark()) === 1);

    const quitAt = Date.now();
    await s.chooseTrayItem(tray, 'Выход');
    assert.equal(await client.exit, 0);
    console.log(`quit took ${Date.now() - quitAt} ms`);
    const saved = JSON.parse(fs.readFileSync(path.join(s.appData, '.window-state.json'), 'utf8'));
    assert.equal(saved.main.width, 1200);
    assert.equal(saved.main.height, 800);
  });
});

describe('a start with --minimized', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  let client;
  before(async () => {
    s = await Session.start();
    client = s.launch(['--minimized']);
  });
  after(async () => s && s.close());

  test('loads the site with no window on screen', async () => {
    await waitFor('the site /app page', () => s.sawRequest('/app'));
    await s.trayItem(client.child.pid);
    assert.deepEqual(await s.visibleWindows(), []);
  });

  // A StatusNotifier host's left click (Activate) shows the window; its middle click
  // (SecondaryActivate) does not.
  test("the tray icon's primary activation shows the window, the secondary does not", async () => {
    const tray = await s.trayItem(client.child.pid);
    await tray.click('SecondaryActivate');
    await assert.rejects(waitFor('a window after the middle click', async () =>
      (await s.visibleWindows()).length > 0, 1500), /a window after the middle click/);
    await tray.click('Activate');
    await s.mainWindow();
  });
});

describe('a start with a saved window state', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  before(async () => {
    s = await Session.start();
    fs.mkdirSync(s.appData, { recursive: true });
    const record = { width: 900, height: 640, x: 120, y: 80, prev_x: 120, prev_y: 80,
                     maximized: false, visible: true, decorated: true, fullscreen: false };
    fs.writeFileSync(path.join(s.appData, '.window-state.json'), JSON.stringify({ main: record }, null, 2));
    s.launch();
  });
  after(async () => s && s.close());

  test('opens the window where and as large as it was', async () => {
    const id = await s.mainWindow();
    const geometry = await waitFor('the restored geometry', async () => {
      const g = await s.xdotool('getwindowgeometry', id);
      return /Position: 120,80/.test(g) && /Geometry: 900x640/.test(g) && g;
    }, 10000);
    assert.ok(geometry);
  });
});

describe('a start with an absurd saved size', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  before(async () => {
    s = await Session.start();
    fs.mkdirSync(s.appData, { recursive: true });
    const record = { width: 65536, height: 32767, x: 0, y: 0, prev_x: 0, prev_y: 0,
                     maximized: false, visible: true, decorated: true, fullscreen: false };
    fs.writeFileSync(path.join(s.appData, '.window-state.json'), JSON.stringify({ main: record }, null, 2));
    s.launch();
  });
  after(async () => s && s.close());

  test('opens within the screen and shows the site', async () => {
    const id = await s.mainWindow();
    await waitFor('the site /app page', () => s.sawRequest('/app'));
    const g = await s.xdotool('getwindowgeometry', id);
    const [, width, height] = /Geometry: (\d+)x(\d+)/.exec(g);
    assert.ok(Number(width) <= 1600 && Number(height) <= 1000, g);  // the display is 1600 x 1000
    assert.ok(Number(width) >= 420 && Number(height) >= 500, g);
  });
});

describe('a start whose cache folder cannot be written', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  let client;
  before(async () => {
    s = await Session.start();
    const blocker = path.join(s.dir, 'not-a-folder');
    fs.writeFileSync(blocker, '');
    s.env.XDG_CACHE_HOME = blocker;  // nothing can be created under a file
    client = s.launch();
  });
  after(async () => s && s.close());

  test('still has its tray icon and shows the site', async () => {
    await waitFor('the site /app page', () => s.sawRequest('/app'));
    await s.trayItem(client.child.pid);
    assert.equal(client.child.exitCode, null);
  });
});

describe('files the client replaces', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  before(async () => { s = await Session.start(); });
  after(async () => s && s.close());

  // A power loss right after a rename must not leave an empty file: each new file reaches the
  // disk before it takes the old one's name. Seen from outside, through the system calls.
  test('are pushed to the disk before they are renamed into place', async () => {
    const log = path.join(s.dir, 'calls.txt');
    const tracer = spawn('strace', ['-f', '-y', '-qq', '-e', 'trace=fsync,fdatasync,rename,renameat,renameat2',
                                    '-o', log, CLIENT], { env: s.env, stdio: 'ignore' });
    const ended = new Promise((resolve) => tracer.on('exit', resolve));
    await waitFor('the site /app page', () => s.sawRequest('/app'));
    await waitFor('the first-run marker', () => fs.existsSync(path.join(s.appData, 'autostart-initialized')));
    execFileSync('pkill', ['-TERM', '-P', String(tracer.pid)]);  // the client, not its tracer
    await ended;
    const calls = fs.readFileSync(log, 'utf8').split('\n');
    for (const name of ['.window-state.json', 'autostart-initialized', `${IDENTIFIER}.desktop`]) {
      const renamed = calls.findIndex((l) => /rename/.test(l) && l.includes(`/${name}.tmp-`) && l.includes(`/${name}"`));
      assert.ok(renamed >= 0, `${name} was written`);
      const temp = calls[renamed].match(/"([^"]*\.tmp-[0-9a-f]{16})"/)[1];
      const synced = calls.findIndex((l) => /fsync|fdatasync/.test(l) && l.includes(temp));
      assert.ok(synced >= 0 && synced < renamed, `${name} reached the disk before its rename`);
    }
  });
});

describe('a desktop without a tray host', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  after(async () => s && s.close());
  const asHex = (id) => `0x${Number(id).toString(16)}`;

  test('--minimized starts minimised; closing minimises until a host appears, then hides', async () => {
    s = await Session.start({ trayHost: false });
    const maps = await s.watchMaps();
    const client = s.launch(['--minimized']);
    const id = await s.mainWindow();  // mapped, so it can be brought back from the taskbar
    await waitFor('the window asked to be minimised', () => maps.iconifyRequests().includes(asHex(id)));
    const asked = maps.iconifyRequests().length;

    await s.closeWindow(id);
    await waitFor('a second request to minimise', () => maps.iconifyRequests().length > asked);
    assert.deepEqual(await s.visibleWindows(), [id], 'the window stays mapped');
    await waitFor('the first close explained', () => s.notifications.received.some((n) =>
      n.body === 'Norvo продолжает работать: окно свёрнуто, значка в области уведомлений на этом рабочем столе нет'));

    // A status-notifier host appears: the icon is there now, and closing hides to it.
    await s.startTrayHost();
    const tray = await s.trayItem(client.child.pid);
    await s.closeWindow(id);
    await waitFor('the window to hide', async () => (await s.visibleWindows()).length === 0);
    await tray.click('Activate');
    await s.mainWindow();
    assert.equal(s.notifications.received.filter((n) => n.body.startsWith('Norvo продолжает работать')).length, 1,
      'the close is explained once');
  });
});
