// The page bridge script in headless Chromium against the demo site.
import { describe, it, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  startDemo, renderWeb, initScript, ipcStandIn, launchBrowser, newContext, until, LOCAL_HOST,
} from './helpers.mjs';

let demo;
let web;
let browser;
let context;
let page;

before(async () => {
  demo = await startDemo();
  web = renderWeb(demo.base);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await demo?.stop();
});

async function openPage(path = '/app', { ipc = 'record', extra = '' } = {}) {
  context = await newContext(browser);
  await context.addInitScript(ipcStandIn(ipc) + extra);
  await context.addInitScript(initScript(web, demo.base, `http://${LOCAL_HOST}/index.html`));
  page = await context.newPage();
  await page.goto(demo.base + path);
  return page;
}

afterEach(async () => {
  await context?.close();
  context = null;
});

const opened = (p) => p.evaluate(() =>
  window.__calls.filter((c) => c.command === 'open_external').map((c) => c.args.url));

// Every unhandled rejection is reported before this marker's, so none before it means none at all.
async function unhandledRejections(p) {
  await p.evaluate(() => { Promise.reject(new Error('marker')); });
  await until(() => p.evaluate(() => window.__unhandled.includes('marker')), { message: 'marker rejection' });
  return p.evaluate(() => window.__unhandled.filter((m) => m !== 'marker'));
}

describe('installation guard', () => {
  it('a second run in the same document changes nothing', async () => {
    await openPage();
    const result = await page.evaluate((bridge) => {
      const before = { Notification: window.Notification, open: window.open, click: window.__norvoNotificationClick };
      new Notification('a');
      (0, eval)(bridge);
      new Notification('b');
      return {
        same: window.Notification === before.Notification && window.open === before.open &&
          window.__norvoNotificationClick === before.click,
        ids: window.__calls.filter((c) => c.command === 'show_notification').map((c) => c.args.id),
        ready: window.__calls.filter((c) => c.command === 'page_ready').length,
      };
    }, web.bridge);
    assert.deepEqual(result, { same: true, ids: [1, 2], ready: 1 });
  });

  it('does not install inside an iframe', async () => {
    await openPage();
    await page.evaluate((src) => new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.onload = resolve;
      frame.src = src;
      document.body.appendChild(frame);
    }), '/chat?chat=1');
    const frame = page.frames().find((f) => f !== page.mainFrame());
    const inside = await frame.evaluate(() => ({
      installed: window.__norvoBridgeInstalled === true,
      click: typeof window.__norvoNotificationClick,
      calls: window.__calls.length,
    }));
    assert.deepEqual(inside, { installed: false, click: 'undefined', calls: 0 });
  });
});

describe('notifications', () => {
  it('builds notifications with defaults and per-document ids', async () => {
    await openPage();
    const result = await page.evaluate(() => {
      const bad = { toString() { throw new Error('no'); } };
      const a = new Notification('x');
      const b = new Notification(42, { body: 'привет', tag: 'chat-1', icon: 'i.png', silent: true });
      const c = new Notification(null, { body: bad, tag: 0 });
      return {
        sent: window.__calls.filter((x) => x.command === 'show_notification').map((x) => x.args),
        fields: [a.title, a.body, a.tag, a.onclick, a.onclose, a._id],
        permission: Notification.permission,
        cIsNotification: c instanceof Notification,
      };
    });
    assert.deepEqual(result.sent, [
      { id: 1, title: 'x', body: '', tag: '' },
      { id: 2, title: '42', body: 'привет', tag: 'chat-1' },
      { id: 3, title: '', body: '', tag: '' },
    ]);
    assert.deepEqual(result.fields, ['x', '', '', null, null, 1]);
    assert.equal(result.permission, 'granted');
    assert.equal(result.cIsNotification, true);

    // Ids start again after a page load.
    await page.reload();
    const ids = await page.evaluate(() => { new Notification('y'); return window.__calls.map((x) => x.args?.id); });
    assert.deepEqual(ids.filter(Boolean), [1]);
  });

  // [title, body, tag] as the page passes them, and what must be sent, as UTF-16 code units
  // (a lone surrogate would not survive the trip out of the browser as a string).
  const wellFormedCases = [
    ['Ann \uD83D', 'x\uDE00y', 'chat-\uDBFF', 'Ann \uFFFD', 'x\uFFFDy', 'chat-\uFFFD'],
    ['\uDE00\uD83D', '\uD83D\uD83D\uDE00', '\uD83D\uDE00', '\uFFFD\uFFFD', '\uFFFD\uD83D\uDE00', '\uD83D\uDE00'],
    ['plain', 'привет', '', 'plain', 'привет', ''],
  ];
  const codes = (text) => Array.from(text, (_, i) => text.charCodeAt(i));

  for (const [label, extra] of [
    ['with String.prototype.toWellFormed', ''],
    ['without it', 'delete String.prototype.toWellFormed;'],
  ]) {
    it(`sends well-formed title, body and tag (${label})`, async () => {
      await openPage('/app', { extra });
      const sent = await page.evaluate((cases) => {
        const units = (t) => Array.from(t, (_, i) => t.charCodeAt(i));
        return cases.map(([title, body, tag]) => {
          const n = new Notification(title, { body, tag });
          const args = window.__calls.at(-1).args;
          return {
            sent: [args.title, args.body, args.tag].map(units),
            kept: n.title === title && n.body === body && n.tag === tag,
            native: typeof String.prototype.toWellFormed === 'function',
          };
        });
      }, wellFormedCases);
      sent.forEach((row, i) => {
        assert.deepEqual(row.sent, wellFormedCases[i].slice(3).map(codes), `row ${i}`);
        assert.equal(row.kept, true, 'the notification object keeps what the page gave');
        assert.equal(row.native, extra === '');
      });
    });
  }

  it('requestPermission calls the callback before its promise settles', async () => {
    await openPage();
    const order = await page.evaluate(async () => {
      const seen = [];
      const promise = Notification.requestPermission((p) => seen.push('callback ' + p));
      seen.push('returned');
      seen.push('promise ' + await promise);
      Notification.permission = 'denied';
      seen.push(Notification.permission);
      return seen;
    });
    assert.deepEqual(order, ['callback granted', 'returned', 'promise granted', 'granted']);
  });

  it('routes a click to onclick, or by tag when there is none', async () => {
    await openPage();
    const handled = await page.evaluate(() => {
      const seen = [];
      const a = new Notification('a', { tag: 'chat-7' });
      a.onclick = (e) => seen.push(['onclick', e.target === a]);
      const b = new Notification('b', { tag: 'chat-8' });
      b.addEventListener('click', () => seen.push('first'));
      b.addEventListener('click', () => seen.push('second'));
      b.addEventListener('close', () => seen.push('close'));
      const c = new Notification('c', { tag: 'chat-9' });
      c.onclick = () => { seen.push('throws'); throw new Error('page bug'); };
      window.__norvoNotificationClick(1, 'chat-7');
      window.__norvoNotificationClick(2, 'chat-8');
      window.__norvoNotificationClick(3, 'chat-9');
      window.__norvoNotificationClick(1, 'chat-7');
      return seen;
    });
    // The throwing handler counts as handled: no tag navigation follows.
    assert.deepEqual(handled, [['onclick', true], 'second', 'throws', ['onclick', true]]);
    assert.equal(new URL(page.url()).pathname, '/app');

    const tagRoutes = [
      ['chat-42', '/chat?chat=42'],
      ['chat-', '/chat?chat='],
      ['chat-a b&c', '/chat?chat=a%20b%26c'],
    ];
    for (const [tag, expected] of tagRoutes) {
      await page.goto(demo.base + '/app');
      await Promise.all([
        page.waitForURL((u) => u.pathname === '/chat'),
        page.evaluate((t) => {
          const n = new Notification('m', { tag: t });
          n.onclick = () => { throw new Error('closed notifications are not asked'); };
          n.close();
          window.__norvoNotificationClick(n._id, t);
        }, tag),
      ]);
      const url = new URL(page.url());
      assert.equal(url.pathname + url.search, expected, tag);
    }
  });

  it('ignores clicks it cannot route', async () => {
    await openPage();
    const left = await page.evaluate(() => {
      for (const [id, tag] of [[99, 'other'], [99, ''], [99, undefined], [99, 'Chat-1'], ['constructor', ''],
        [99, 'chat-\uD800']]) {
        window.__norvoNotificationClick(id, tag);
      }
      return location.pathname;
    });
    assert.equal(left, '/app');
    // A navigation would have replaced the document and its marker.
    await page.evaluate(() => { window.__still = true; });
    assert.equal(await page.evaluate(() => window.__still), true);
  });
});

describe('link interception', () => {
  // A bubbling listener, last in line, records what reached it and keeps the page in place.
  const recorder = `window.addEventListener('click', (e) => {
    window.__clicks = (window.__clicks || []).concat([{ prevented: e.defaultPrevented }]);
    e.preventDefault();
  });`;

  it('sends foreign new-window, mail and phone links to the default programs', async () => {
    await openPage('/app', { extra: recorder });
    const base = demo.base;
    const port = demo.port;
    const cases = [
      // [href, target, intercepted?]
      ['/chat?chat=1', '_blank', false],
      [`http://www.localhost:${port}/chat`, '_blank', false],
      [`https://localhost:9/elsewhere`, '_blank', false],
      ['https://oauth.yandex.ru/authorize?x=1', '_blank', false],
      ['https://id.telegram.org/auth', '_blank', false],
      ['https://deep.sub.passport.yandex.ru/', '_blank', false],
      ['https://notya.ru/', '_blank', true],
      ['https://ya.ru.evil.example/', '_blank', true],
      ['HTTPS://Example.COM/a b?q=1#f', '_blank', true],
      ['https://example.com/', null, false],
      ['https://example.com/', '_self', false],
      ['mailto:support@example.com', null, true],
      ['tel:+74950000000', null, true],
      ['javascript:void(0)', '_blank', false],
      ['ftp://example.com/file', '_blank', false],
      ['http://[broken/', '_blank', false],
    ];
    for (const [href, target, intercepted] of cases) {
      const got = await page.evaluate(([h, t]) => {
        window.__calls.length = 0;
        window.__clicks = [];
        document.getElementById('case')?.remove();
        const a = document.createElement('a');
        a.id = 'case';
        a.setAttribute('href', h);
        if (t) a.setAttribute('target', t);
        a.innerHTML = '<span>ссылка</span>';
        document.body.prepend(a);
      }, [href, target]);
      await page.click('#case span');
      const result = await page.evaluate(() => ({ calls: window.__calls, clicks: window.__clicks }));
      const expectedCalls = intercepted
        ? [{ command: 'open_external', args: { url: new URL(href, base + '/app').href } }] : [];
      assert.deepEqual(result.calls, expectedCalls, href);
      assert.deepEqual(result.clicks, [{ prevented: intercepted }], href);
    }
  });

  it('leaves a click alone that the page already cancelled', async () => {
    await openPage('/app', { extra: recorder });
    await page.evaluate(() => window.addEventListener('click', (e) => e.preventDefault(), true));
    await page.click('#link-mailto');
    assert.deepEqual(await opened(page), []);
  });

  it('uses the demo page links as a user would click them', async () => {
    await openPage('/app', { extra: recorder });
    for (const id of ['#link-same', '#link-www', '#link-foreign', '#link-blank-same', '#link-signin']) {
      await page.click(id);
    }
    await page.click('#link-blank-foreign');
    await page.click('#link-tel');
    assert.deepEqual(await opened(page), ['https://example.org/page', 'tel:+74950000000']);
  });
});

describe('window.open', () => {
  // A recording stand-in for the engine's own window.open, installed before the bridge saves it.
  const nativeOpen = `window.__opened = [];
    window.open = function () { window.__opened.push(Array.from(arguments)); return 'native'; };`;

  it('keeps in-app and sign-in pop-ups, sends foreign ones out', async () => {
    await openPage('/app', { extra: nativeOpen });
    const result = await page.evaluate(() => [
      window.open(),
      window.open('', '_blank'),
      window.open('/chat?chat=3', 'chat', 'width=400'),
      window.open('https://oauth.yandex.com/authorize', 'signin'),
      window.open('javascript:void(0)'),
      window.open('https://example.org/x y'),
    ]);
    await page.mouse.click(1, 1);  // a new press: one more may go out
    result.push(await page.evaluate(() => window.open(new URL('mailto:a@example.com'))));
    assert.deepEqual(result, ['native', 'native', 'native', 'native', 'native', null, null]);
    assert.deepEqual(await page.evaluate(() => window.__opened), [
      [], ['', '_blank'], ['/chat?chat=3', 'chat', 'width=400'], ['https://oauth.yandex.com/authorize', 'signin'],
      ['javascript:void(0)'],
    ]);
    assert.deepEqual(await opened(page), ['https://example.org/x%20y', 'mailto:a@example.com']);
  });

  it('opens one foreign address for each press of the user, none without', async () => {
    await openPage('/app', { extra: nativeOpen });
    await page.evaluate(() => {
      for (let i = 0; i < 50; ++i) window.open('https://example.org/flood');
    });
    await page.mouse.click(1, 1);
    await page.evaluate(() => {
      for (let i = 0; i < 50; ++i) window.open('https://example.org/after-press');
    });
    // No further press: nothing more goes out.
    await page.evaluate(() => window.open('https://example.org/no-press'));
    const sent = await opened(page);
    assert.deepEqual(sent, ['https://example.org/flood', 'https://example.org/after-press']);
  });

  it('the demo page buttons', async () => {
    await openPage('/app', { extra: nativeOpen });
    await page.click('#open-foreign');
    await page.click('#open-own');
    assert.deepEqual(await page.evaluate(() => window.__opened), [['/chat?chat=3']]);
    assert.deepEqual(await opened(page), ['https://example.net/']);
  });
});

describe('page-load report', () => {
  const reports = (p) => p.evaluate(() => window.__calls.filter((c) => c.command.startsWith('page_')));

  // Notes the document's state at each command call.
  const readyStates = `const invoke = window.__NORVO_IPC__.invoke;
    window.__states = [];
    window.__NORVO_IPC__.invoke = function () {
      window.__states.push(document.readyState);
      return invoke.apply(this, arguments);
    };`;

  it('reports a loaded page once, after parsing, without an argument object', async () => {
    await openPage('/app', { extra: readyStates });
    assert.deepEqual(await reports(page), [{ command: 'page_ready' }]);
    assert.deepEqual(await page.evaluate(() => window.__states), ['interactive']);
  });

  it('reports a server error at once and never as ready', async () => {
    await openPage('/fail', { extra: readyStates });
    assert.deepEqual(await reports(page), [{ command: 'page_failed', args: { url: `${demo.base}/fail` } }]);
    assert.deepEqual(await page.evaluate(() => window.__states), ['loading']);

    await demo.control('down');
    try {
      await page.goto(`${demo.base}/chat?chat=5#x`);
      assert.deepEqual(await reports(page), [{ command: 'page_failed', args: { url: `${demo.base}/chat?chat=5#x` } }]);
    } finally {
      await demo.control('up');
    }
  });

  it('a 404 page, or a navigation entry without a status, counts as loaded', async () => {
    await openPage('/missing');
    assert.deepEqual(await reports(page), [{ command: 'page_ready' }]);
    await context.close();
    // An engine whose navigation entries carry no responseStatus.
    await openPage('/fail', { extra: 'performance.getEntriesByType = () => [{ name: location.href }];' });
    assert.deepEqual(await reports(page), [{ command: 'page_ready' }]);
  });

  it('the start page installs notifications and links but sends no report', async () => {
    context = await newContext(browser);
    await context.addInitScript(ipcStandIn('record') + 'window.__NORVO_BASE__ = "http://127.0.0.1:9";');
    await context.addInitScript(web.bridge);
    const start = `http://${LOCAL_HOST}:${demo.port}/index.html`;
    await context.route(`http://${LOCAL_HOST}:${demo.port}/**`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: web.index }));
    page = await context.newPage();
    await page.goto(start);
    const result = await page.evaluate(() => {
      new Notification('x');
      const a = document.createElement('a');
      a.href = 'mailto:a@example.com';
      document.body.append(a);
      a.click();
      return { installed: window.__norvoBridgeInstalled, calls: window.__calls.map((c) => c.command) };
    });
    assert.deepEqual(result, { installed: true, calls: ['show_notification', 'open_external'] });
  });
});

describe('unread count', () => {
  const badges = (p) => p.evaluate(() =>
    window.__calls.filter((c) => c.command === 'set_badge').map((c) => c.args.count));
  // Whether the bridge put its own Badging API on this document's navigator.
  const ours = (p) => p.evaluate(() => Object.getOwnPropertyDescriptor(navigator, 'setAppBadge') !== undefined);

  it("the site's pages state it through the Badging API", async () => {
    await openPage('/app');
    const outcomes = await page.evaluate(async () => {
      const settle = (f) => f().then((v) => ['resolved', v], (e) => ['rejected', e.name]);
      const out = [];
      for (const value of [3, 0, 2.7, '5', undefined, -1, NaN, Infinity, 2 ** 53, Symbol('x')]) {
        out.push(await settle(() => navigator.setAppBadge(value)));
      }
      out.push(await settle(() => navigator.clearAppBadge()));
      return out;
    });
    assert.deepEqual(outcomes, [
      ...Array(5).fill(['resolved', undefined]),
      ...Array(5).fill(['rejected', 'TypeError']),
      ['resolved', undefined],
    ]);
    assert.deepEqual(await badges(page), [3, 0, 2, 5, 0]);
  });

  it('a refusing or missing native side still resolves', async () => {
    for (const ipc of ['reject', 'none']) {
      await openPage('/app', { ipc });
      assert.equal(await page.evaluate(() => navigator.setAppBadge(1)), undefined);
      assert.deepEqual(await unhandledRejections(page), []);
      await context.close();
    }
  });

  it('is not ours in frames, pop-ups, other sites or the start page', async () => {
    const frameOrigin = `http://127.0.0.1:${demo.port}`;
    await openPage(`/media?frame=${encodeURIComponent(frameOrigin + '/app')}`);
    const frame = page.frames().find((f) => f.url().startsWith(frameOrigin));
    assert.ok(frame, 'the foreign frame loaded');
    assert.equal(await ours(frame), false);
    await frame.evaluate(() => navigator.setAppBadge && navigator.setAppBadge(4).catch(() => {}));
    assert.deepEqual(await badges(frame), []);

    await page.goto(demo.base + '/app');
    assert.equal(await ours(page), true);
    const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('#open-own')]);
    await popup.waitForLoadState('domcontentloaded');
    assert.equal(await ours(popup), false);
    assert.deepEqual(await badges(popup), []);

    await page.goto(frameOrigin + '/app');  // the demo under another host: not the site
    assert.equal(await ours(page), false);
    await context.close();

    context = await newContext(browser);
    await context.addInitScript(ipcStandIn('record'));
    await context.addInitScript(initScript(web, demo.base, `http://${LOCAL_HOST}/index.html`));
    await context.route(`http://${LOCAL_HOST}:${demo.port}/**`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: web.index }));
    await context.route((url) => url.pathname === '/app/ping', () => {});  // the start page stays
    page = await context.newPage();
    await page.goto(`http://${LOCAL_HOST}:${demo.port}/index.html`);
    assert.equal(await ours(page), false);
  });
});

describe('command failures', () => {
  for (const ipc of ['none', 'reject']) {
    it(`are swallowed when the bridge is ${ipc === 'none' ? 'missing' : 'refusing'}`, async () => {
      await openPage('/app', { ipc, extra: 'window.open = () => null;' });
      await page.evaluate(() => {
        new Notification('x', { tag: 'chat-1' });
        window.open('https://example.org/');
      });
      await page.click('#link-mailto');
      assert.deepEqual(await unhandledRejections(page), []);
    });
  }

  it('a bridge that throws does not break the constructor', async () => {
    await openPage('/app', { extra: `window.__NORVO_IPC__ = { invoke() { throw new Error('boom'); } };` });
    const built = await page.evaluate(() => new Notification('x')._id);
    assert.equal(built, 1);
    assert.deepEqual(await unhandledRejections(page), []);
  });
});
