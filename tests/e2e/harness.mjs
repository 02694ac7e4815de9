// End-to-end harness: the real Linux client under its own Xvfb display and private D-Bus
// session bus, with a temporary home, the demo site on port 25080, and fixtures that speak
// the real protocols (freedesktop notifications, StatusNotifier + dbusmenu, XDG default
// handlers). Every process started here is ended by `close()`.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import dbus from 'dbus-next';
import { createDemoServer } from '../../demo/server.mjs';

const run = promisify(execFile);
const { Interface } = dbus.interface;

export const CLIENT = process.env.NORVO_CLIENT;
export const XCLOSE = process.env.NORVO_XCLOSE;
export const IDENTIFIER = 'ru.norvo.desktop';
export const DEMO = 'http://localhost:25080';

// Polls `probe` until it returns a truthy value; fails with `what` after `ms`.
export async function waitFor(what, probe, ms = 30000, every = 100) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((r) => setTimeout(r, every));
  }
}

function readLine(stream, pattern) {
  return new Promise((resolve, reject) => {
    let text = '';
    const onData = (chunk) => {
      text += chunk.toString();
      const match = text.match(pattern);
      if (match) {
        stream.off('data', onData);
        resolve(match);
      }
    };
    stream.on('data', onData);
    stream.on('end', () => reject(new Error(`stream ended before ${pattern}: ${text}`)));
  });
}

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve(child.exitCode);
    else child.once('exit', (code) => resolve(code));
  });
}

async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited(child);
  clearTimeout(timer);
}

// --- Fixtures on the session bus -------------------------------------------------------

class Notifications extends Interface {
  constructor() {
    super('org.freedesktop.Notifications');
    this.received = [];
    this.nextId = 1;
    this.replyDelay = 0;  // ms before Notify answers, as a busy server would
  }
  GetCapabilities() { return ['actions', 'body']; }
  GetServerInformation() { return ['norvo-e2e', 'norvo', '1', '1.2']; }
  Notify(appName, replacesId, appIcon, summary, body, actions, hints, timeout) {
    const id = this.nextId++;
    this.received.push({ id, appName, appIcon, summary, body, actions, hints, timeout, answered: !this.replyDelay });
    if (!this.replyDelay) return id;
    const entry = this.received[this.received.length - 1];
    return new Promise((resolve) => setTimeout(() => { entry.answered = true; resolve(id); }, this.replyDelay));
  }
  CloseNotification(id) { this.NotificationClosed(id, 3); }
  ActionInvoked(id, key) { return [id, key]; }
  NotificationClosed(id, reason) { return [id, reason]; }
}
Notifications.configureMembers({
  methods: {
    GetCapabilities: { inSignature: '', outSignature: 'as' },
    GetServerInformation: { inSignature: '', outSignature: 'ssss' },
    Notify: { inSignature: 'susssasa{sv}i', outSignature: 'u' },
    CloseNotification: { inSignature: 'u', outSignature: '' },
  },
  signals: {
    ActionInvoked: { signature: 'us' },
    NotificationClosed: { signature: 'uu' },
  },
});

class Watcher extends Interface {
  constructor() {
    super('org.kde.StatusNotifierWatcher');
    this.items = [];
  }
  RegisterStatusNotifierItem(service) {
    this.items.push(service);
    this.StatusNotifierItemRegistered(service);
  }
  RegisterStatusNotifierHost() {}
  get RegisteredStatusNotifierItems() { return this.items; }
  get IsStatusNotifierHostRegistered() { return true; }
  get ProtocolVersion() { return 0; }
  StatusNotifierItemRegistered(service) { return service; }
  StatusNotifierHostRegistered() { return undefined; }
}
Watcher.configureMembers({
  methods: {
    RegisterStatusNotifierItem: { inSignature: 's', outSignature: '' },
    RegisterStatusNotifierHost: { inSignature: 's', outSignature: '' },
  },
  properties: {
    RegisteredStatusNotifierItems: { signature: 'as', access: 'read' },
    IsStatusNotifierHostRegistered: { signature: 'b', access: 'read' },
    ProtocolVersion: { signature: 'i', access: 'read' },
  },
  signals: {
    StatusNotifierItemRegistered: { signature: 's' },
    StatusNotifierHostRegistered: { signature: '' },
  },
});

// The desktop's file manager as a client asks it to show a file.
class FileManager extends Interface {
  constructor() {
    super('org.freedesktop.FileManager1');
    this.shown = [];
  }
  ShowItems(uris, startupId) { this.shown.push({ uris, startupId }); }
  ShowFolders() {}
  ShowItemProperties() {}
}
FileManager.configureMembers({
  methods: {
    ShowItems: { inSignature: 'ass', outSignature: '' },
    ShowFolders: { inSignature: 'ass', outSignature: '' },
    ShowItemProperties: { inSignature: 'ass', outSignature: '' },
  },
});

const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// --- The session ------------------------------------------------------------------------

export class Session {
  // `trayHost: false` starts with no status-notifier watcher on the bus (startTrayHost adds it).
  static async start({ demo = true, trayHost = true } = {}) {
    const s = new Session();
    try {
      await s.#start(demo, trayHost);
    } catch (err) {
      await s.close();
      throw err;
    }
    return s;
  }

  constructor() {
    this.children = [];
    this.clients = [];
    this.requests = [];  // { path, userAgent } seen by the demo site
  }

  async #start(withDemo, withTrayHost) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'norvo-e2e-'));
    const d = (...p) => path.join(this.dir, ...p);
    for (const sub of ['home', 'config', 'data', 'cache', 'run']) fs.mkdirSync(d(sub), { mode: 0o700 });
    this.paths = { config: d('config'), data: d('data'), cache: d('cache'), opened: d('opened.txt') };
    this.appData = path.join(this.paths.data, IDENTIFIER);

    // The default handler for http, https, mailto and tel: appends each address it gets.
    const recorder = d('recorder.sh');
    fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.paths.opened}'\n`, { mode: 0o755 });
    fs.mkdirSync(d('data', 'applications'), { recursive: true });
    const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`);
    fs.writeFileSync(d('data', 'applications', 'norvo-recorder.desktop'),
      `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nNoDisplay=true\nMimeType=${schemes.join(';')};\n`);
    fs.writeFileSync(d('config', 'mimeapps.list'),
      `[Default Applications]\n${schemes.map((s) => `${s}=norvo-recorder.desktop`).join('\n')}\n`);

    // Display.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    this.children.push(xvfb);
    const [, display] = await readLine(xvfb.stdio[3], /(\d+)\n/);
    this.display = `:${display}`;

    // Session bus.
    fs.writeFileSync(d('bus.conf'), BUS_CONFIG);
    const bus = spawn('dbus-daemon', ['--config-file', d('bus.conf'), '--nofork', '--print-address=1'],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    this.children.push(bus);
    const [, address] = await readLine(bus.stdout, /^(\S+)\n/m);
    this.busAddress = address;

    this.env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: d('home'),
      XDG_CONFIG_HOME: this.paths.config,
      XDG_DATA_HOME: this.paths.data,
      XDG_CACHE_HOME: this.paths.cache,
      XDG_RUNTIME_DIR: d('run'),
      XDG_DATA_DIRS: '/usr/local/share:/usr/share',
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      // Xvfb has no GL: draw without the compositor so screenshots show the page.
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    };

    this.bus = dbus.sessionBus({ busAddress: this.busAddress });
    this.notifications = new Notifications();
    this.bus.export('/org/freedesktop/Notifications', this.notifications);
    await this.bus.requestName('org.freedesktop.Notifications', 0);
    this.watcher = new Watcher();
    if (withTrayHost) await this.startTrayHost();
    this.fileManager = new FileManager();
    this.bus.export('/org/freedesktop/FileManager1', this.fileManager);
    await this.bus.requestName('org.freedesktop.FileManager1', 0);

    if (withDemo) await this.startDemo();
  }

  async startTrayHost() {
    this.bus.export('/StatusNotifierWatcher', this.watcher);
    await this.bus.requestName('org.kde.StatusNotifierWatcher', 0);
  }

  async startDemo() {
    this.demo = createDemoServer();
    this.demo.prependListener('request', (req) => {
      this.requests.push({ path: req.url, userAgent: req.headers['user-agent'] });
    });
    await new Promise((resolve, reject) => {
      this.demo.once('error', reject);
      this.demo.listen(25080, '127.0.0.1', resolve);
    });
  }

  async setDemoDown(down) {
    const res = await fetch(`${DEMO}/__demo/${down ? 'down' : 'up'}`, { method: 'POST' });
    if (!res.ok) throw new Error(`demo toggle: ${res.status}`);
  }

  // Starts the client; returns { child, output(), exit }.
  launch(args = []) {
    const child = spawn(CLIENT, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (c) => { output += c; });
    child.stderr.on('data', (c) => { output += c; });
    const client = { child, output: () => output, exit: exited(child) };
    this.clients.push(client);
    return client;
  }

  sawRequest(prefix) {  // the path, with or without a query
    return this.requests.find((r) => r.path === prefix || r.path.startsWith(`${prefix}?`));
  }

  async xdotool(...args) {
    try {
      const { stdout } = await run('xdotool', args, { env: this.env });
      return stdout.trim();
    } catch (err) {
      if (err.code === 1) return '';  // search found nothing
      throw err;
    }
  }

  async visibleWindows() {
    const out = await this.xdotool('search', '--onlyvisible', '--name', '^Norvo$');
    return out ? out.split('\n') : [];
  }

  async mainWindow() {
    return waitFor('a visible Norvo window', async () => (await this.visibleWindows())[0]);
  }

  // Records every top-level window mapped on the display from now on; `mapped()` lists their
  // ids. Ready once xev has seen a marker property set on the root window after it started.
  async watchMaps() {
    const xev = spawn('xev', ['-root', '-event', 'substructure', '-event', 'property'],
      { env: this.env, stdio: ['ignore', 'pipe', 'ignore'] });
    this.children.push(xev);
    let text = '';
    xev.stdout.on('data', (chunk) => { text += chunk; });
    await waitFor('xev to watch the display', async () => {
      await run('xprop', ['-root', '-f', 'NORVO_E2E_MARK', '8s', '-set', 'NORVO_E2E_MARK', '1'], { env: this.env });
      return text.includes('NORVO_E2E_MARK');
    }, 10000, 200);
    return {
      mapped: () => [...text.matchAll(/^MapNotify event.*\n\s+event \S+, window (0x[0-9a-f]+)/gm)].map((m) => m[1]),
      // Windows whose client asked the window manager to iconify them (WM_CHANGE_STATE).
      iconifyRequests: () => [...text.matchAll(/^ClientMessage event, .*window (0x[0-9a-f]+),\n\s+message_type \S+ \(WM_CHANGE_STATE\)/gm)].map((m) => m[1]),
    };
  }

  // The window's WM_CLASS as [instance, class].
  async windowClass(id) {
    const { stdout } = await run('xprop', ['-id', id, 'WM_CLASS'], { env: this.env });
    return [...stdout.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
  }

  async closeWindow(id) {
    await run(XCLOSE, [id], { env: this.env });
  }

  async screenshot(file) {
    await run('import', ['-window', 'root', file], { env: this.env });
  }

  opened() {
    return fs.existsSync(this.paths.opened)
      ? fs.readFileSync(this.paths.opened, 'utf8').split('\n').filter(Boolean) : [];
  }

  // --- The tray icon as a StatusNotifier host sees it ---

  async trayItem(pid) {
    await waitFor('the tray icon', () => this.watcher.items.length > 0);
    const dbusObj = await this.bus.getProxyObject('org.freedesktop.DBus', '/org/freedesktop/DBus');
    const busIface = dbusObj.getInterface('org.freedesktop.DBus');
    const service = this.watcher.items[0];
    let name = service.startsWith('/') ? null : service.split('/')[0];
    const objectPath = service.startsWith('/') ? service : '/StatusNotifierItem';
    if (!name) {
      for (const candidate of await busIface.ListNames()) {
        if (!candidate.startsWith(':')) continue;
        try {
          if (await busIface.GetConnectionUnixProcessID(candidate) === pid) name = candidate;
        } catch { /* gone */ }
      }
    }
    const item = await this.bus.getProxyObject(name, objectPath);
    const props = item.getInterface('org.freedesktop.DBus.Properties');
    const menuPath = (await props.Get('org.kde.StatusNotifierItem', 'Menu')).value;
    const menuObj = await this.bus.getProxyObject(name, menuPath);
    // What a host sends on a click, whether or not the item declares the method.
    const click = async (member) => {
      const message = new dbus.Message({
        destination: name, path: objectPath, interface: 'org.kde.StatusNotifierItem',
        member, signature: 'ii', body: [0, 0],
      });
      try {
        await this.bus.call(message);
      } catch { /* an item may answer that it has no such method */ }
    };
    return {
      click,
      props,
      item: item.getInterface('org.kde.StatusNotifierItem'),
      menu: menuObj.getInterface('com.canonical.dbusmenu'),
    };
  }

  // Entries of the tray menu: [{ id, label, type, toggleState }].
  async trayMenu(tray) {
    const [, layout] = await tray.menu.GetLayout(0, -1, []);
    const [, , children] = layout;
    return children.map((child) => {
      const [id, props] = child.value;
      const get = (k) => (props[k] ? props[k].value : undefined);
      return { id, label: get('label'), type: get('type'), toggleState: get('toggle-state') };
    });
  }

  async chooseTrayItem(tray, label) {
    const entry = (await this.trayMenu(tray)).find((e) => e.label === label);
    if (!entry) throw new Error(`no tray entry ${label}`);
    await tray.menu.Event(entry.id, 'clicked', new dbus.Variant('s', ''), 0);
  }

  async close() {
    for (const client of this.clients) await stop(client.child);
    if (this.demo) {
      this.demo.closeAllConnections();
      await new Promise((r) => this.demo.close(r));
    }
    if (this.bus) this.bus.disconnect();
    for (const child of this.children.reverse()) await stop(child);
    if (this.dir) fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
