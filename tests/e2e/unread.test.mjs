// The unread count on the Linux desktop: messages that arrive while the window is hidden
// show on the launcher (com.canonical.Unity.LauncherEntry) and on the tray icon; opening the
// chat clears both.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import dbus from 'dbus-next';
import { Session, waitFor, CLIENT, DEMO, IDENTIFIER } from './harness.mjs';

const LAUNCHER = 'com.canonical.Unity.LauncherEntry';

// Every LauncherEntry Update signal on the bus, as [application, count, visible].
async function launcherUpdates(s) {
  const updates = [];
  await s.bus.call(new dbus.Message({
    destination: 'org.freedesktop.DBus', path: '/org/freedesktop/DBus', interface: 'org.freedesktop.DBus',
    member: 'AddMatch', signature: 's', body: [`type='signal',interface='${LAUNCHER}',member='Update'`],
  }));
  s.bus.on('message', (msg) => {
    if (msg.interface !== LAUNCHER || msg.member !== 'Update') return;
    const [app, props] = msg.body;
    updates.push([app, Number(props.count?.value), props['count-visible']?.value]);
  });
  return updates;
}

async function message(chat, text) {
  const res = await fetch(`${DEMO}/__demo/message?${new URLSearchParams({ chat, text })}`, { method: 'POST' });
  assert.deepEqual(await res.json(), { delivered: 1 });
}

describe('the unread count', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  after(async () => s && s.close());

  test('messages while hidden raise it on the launcher and the tray; opening the chat clears it', async () => {
    s = await Session.start();
    const updates = await launcherUpdates(s);
    const client = s.launch(['--minimized']);
    await waitFor("the page's event stream", () => s.sawRequest('/events'));
    const tray = await s.trayItem(client.child.pid);
    const icon = async () => (await tray.props.Get('org.kde.StatusNotifierItem', 'IconName')).value;
    const plain = await icon();

    const entry = `application://${IDENTIFIER}.desktop`;
    await message('2', 'Первое');
    await message('3', 'Второе');
    await waitFor('the launcher count 2', () => updates.some(([, count]) => count === 2));
    assert.deepEqual(updates.filter(([, count]) => count > 0), [[entry, 1, true], [entry, 2, true]]);
    const badged = await waitFor('the badged tray icon', async () => (await icon()).endsWith('icon-unread-2.png'));
    assert.ok(badged);
    assert.notEqual(await icon(), plain);
    assert.equal((await tray.props.Get('org.kde.StatusNotifierItem', 'Title')).value, 'Norvo — 2 непрочитанных');

    // The second notification's click opens its chat in the window.
    const shown = await waitFor('both notifications', () => s.notifications.received[1]);
    s.notifications.ActionInvoked(shown.id, 'default');
    await waitFor('the chat', () => s.sawRequest('/chat?chat=3'));
    await waitFor('the launcher count cleared', () => updates.at(-1)[1] === 0);
    assert.deepEqual(updates.at(-1), [entry, 0, false]);
    await waitFor('the plain tray icon', async () => (await icon()) === plain);
    assert.equal((await tray.props.Get('org.kde.StatusNotifierItem', 'Title')).value, 'Norvo');
    assert.equal(client.child.exitCode, null);
  });
});

// logind on a system bus of the test's own: what a desktop's logind says around sleep.
class Login1 extends dbus.interface.Interface {
  constructor() { super('org.freedesktop.login1.Manager'); }
  PrepareForSleep(going) { return going; }
}
Login1.configureMembers({ signals: { PrepareForSleep: { signature: 'b' } } });

async function systemBus(s) {
  const daemon = spawn('dbus-daemon', ['--config-file', path.join(s.dir, 'bus.conf'), '--nofork', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  s.children.push(daemon);
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (c) => {
      text += c;
      const m = /^(\S+)\n/m.exec(text);
      if (m) resolve(m[1]);
    });
    daemon.once('exit', () => reject(new Error('the system bus did not start')));
  });
  const bus = dbus.sessionBus({ busAddress: address });
  const login1 = new Login1();
  bus.export('/org/freedesktop/login1', login1);
  await bus.requestName('org.freedesktop.login1', 0);
  const names = async () => (await (await bus.getProxyObject('org.freedesktop.DBus', '/org/freedesktop/DBus'))
    .getInterface('org.freedesktop.DBus').ListNames()).filter((n) => n.startsWith(':'));
  return { address, bus, login1, names };
}

describe('back at once', { skip: !CLIENT && 'NORVO_CLIENT is not set' }, () => {
  let s;
  let system;
  after(async () => {
    system?.bus.disconnect();
    if (s) await s.close();
  });

  // The start page waits for the site; the site comes back and `trigger` says so: the window
  // is on the site long before the start page's own next check (15 s).
  async function backOnTheSite(trigger) {
    await s.setDemoDown(true);
    const from = s.requests.length;
    await waitFor('the start page asking the site', () => s.requests.slice(from).some((r) => r.path.startsWith('/app/ping')));
    await waitFor('the start page done asking', async () => {
      await new Promise((r) => setTimeout(r, 300));
      return true;
    });
    await s.setDemoDown(false);
    const start = performance.now();
    const at = s.requests.length;
    await trigger();
    await waitFor('the site', () => s.requests.slice(at).some((r) => r.path === '/app'), 10000, 20);
    return performance.now() - start;
  }

  test('after sleep or shown from the tray, a start page checks the site at once', async (t) => {
    s = await Session.start();
    system = await systemBus(s);
    s.env.DBUS_SYSTEM_BUS_ADDRESS = system.address;
    await s.setDemoDown(true);
    const client = s.launch(['--minimized']);
    await waitFor('the client on the system bus', async () => (await system.names()).length > 1);
    const tray = await s.trayItem(client.child.pid);

    const woke = await backOnTheSite(async () => {
      system.login1.PrepareForSleep(true);
      system.login1.PrepareForSleep(false);
    });
    t.diagnostic(`awake -> site: ${woke.toFixed(0)} ms`);
    assert.ok(woke < 10000);

    // On the site, a start page is made again by a failed load: the site goes down and
    // the page is loaded again (F5 while hidden is not possible: the tray's open shows it).
    await s.setDemoDown(true);
    await tray.click('Activate');
    const win = await s.mainWindow();
    await s.xdotool('key', '--window', win, 'F5');
    await waitFor('the start page again', () => s.requests.some((r, i) => r.path.startsWith('/app/ping') &&
      i > s.requests.findLastIndex((q) => q.path === '/app')), 30000);
    await s.closeWindow(win);
    await waitFor('the window to hide', async () => (await s.visibleWindows()).length === 0);
    const shown = await backOnTheSite(() => tray.click('Activate'));
    t.diagnostic(`shown from the tray -> site: ${shown.toFixed(0)} ms`);
    assert.equal(client.child.exitCode, null);
  });
});
