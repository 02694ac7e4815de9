// The unread count on the Linux desktop: messages that arrive while the window is hidden
// show on the launcher (com.canonical.Unity.LauncherEntry) and on the tray icon; opening the
// chat clears both.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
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
