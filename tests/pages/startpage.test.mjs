// The start page in headless Chromium: served as the local origin would serve it, checking
// the demo site, with the public probes answered by routes and time under the page clock.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  startDemo, renderWeb, initScript, ipcStandIn, launchBrowser, newContext, until,
  LOCAL_HOST, RETRY_MS, TIMEOUT_MS,
} from './helpers.mjs';

const PROBE_URLS = [
  'https://www.msftconnecttest.com/connecttest.txt',
  'https://www.google.com/generate_204',
  'https://1.1.1.1/cdn-cgi/trace',
];
const T0 = Date.UTC(2025, 0, 1);
// The start page is served by interception, outside any address space Chromium knows, and
// the demo site is on loopback: Chromium asks before such a page may reach loopback.
const START_CONTEXT = { permissions: ['local-network-access'] };

const TEXTS = {
  siteDown: {
    title: 'Norvo временно не отвечает',
    text: 'Интернет у вас есть, а сайт Norvo сейчас недоступен. Мы уже разбираемся — сообщения не потеряются.',
  },
  noInternet: {
    title: 'Нет подключения к интернету',
    text: 'Проверьте Wi-Fi или кабель — все сообщения сохранятся.',
  },
};
const HINT_WAITING = 'Подключимся сами, как только связь появится';

let demo;
let web;
let browser;
let context;
let page;
let origin;

before(async () => {
  demo = await startDemo();
  web = renderWeb(demo.base);
  browser = await launchBrowser();
  origin = `http://${LOCAL_HOST}:${demo.port}`;
});

after(async () => {
  await browser?.close();
  await demo?.stop();
});

afterEach(async () => {
  await context?.close();
  context = null;
  await demo.control('up');
});

// How the network answers: the ping ('demo' = the real demo site; 'abort'; 'hang'; a status,
// readable by the page; 'no-cors', a 200 the page may not read) and each of the three probes
// ('ok', 'abort', 'hang'). net.requests logs what was asked.
function network(ping = 'demo', probes = ['abort', 'abort', 'abort']) {
  return { ping, probes: [...probes], requests: [] };
}

async function answer(route, how, headers = {}) {
  if (how === 'hang') return; // never answered
  if (how === 'abort') return route.abort('internetdisconnected');
  if (how === 'ok') return route.fulfill({ status: 204 });
  if (how === 'demo') return route.fallback();
  if (how === 'no-cors') {
    return route.fulfill({ status: 200, headers: { 'Access-Control-Allow-Origin': 'https://elsewhere.example' }, body: 'ok' });
  }
  return route.fulfill({ status: how, headers, body: 'ping' });
}

// Records every fetch the page makes, synchronously, with its options.
const fetchSpy = `window.__fetches = [];
  const realFetch = window.fetch;
  window.fetch = function (url, init) {
    window.__fetches.push([String(url), init]);
    return realFetch.apply(this, arguments);
  };`;

async function openStart(net, { base = demo.base, query = '', clock = true, extra = '' } = {}) {
  if (!context) {
    context = await newContext(browser, START_CONTEXT);
    await context.addInitScript(ipcStandIn('record') + extra);
    await context.addInitScript(initScript(web, base, `${origin}/index.html`));
    page = await context.newPage();
    await page.route(`${origin}/**`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: web.index }));
    await page.route((url) => url.pathname === '/app/ping', (route) => {
      net.requests.push(route.request().url());
      return answer(route, net.ping, { 'Access-Control-Allow-Origin': origin });
    });
    for (let i = 0; i < PROBE_URLS.length; i++) {
      await page.route((url) => url.href.startsWith(PROBE_URLS[i] + '?'), (route) => {
        net.requests.push(route.request().url());
        return answer(route, net.probes[i]);
      });
    }
    if (clock) {
      await page.clock.install({ time: T0 });
      await page.clock.pauseAt(T0 + 1000);
    }
  }
  await page.goto(`${origin}/index.html${query}`);
  return page;
}

const pings = (net) => net.requests.filter((u) => new URL(u).pathname === '/app/ping').length;
const probesSent = (net) => net.requests.filter((u) => PROBE_URLS.some((p) => u.startsWith(p))).length;

function screen(p) {
  return p.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      connecting: !$('connecting').hidden,
      offline: !$('offline').hidden,
      title: $('title').textContent,
      text: $('text').textContent,
      hint: $('hint').textContent,
      retryEnabled: !$('retry').disabled,
    };
  });
}

const waitScreen = (p, title) =>
  until(async () => { const s = await screen(p); return s.offline && s.title === title && s.retryEnabled && s; },
    { message: `screen "${title}"` });

const waitUrl = (p, url) => until(() => p.url() === url, { message: `address ${url}` });

describe('reaching the site', () => {
  it('replaces itself with the site without a history entry', async () => {
    context = await newContext(browser, START_CONTEXT);
    await context.addInitScript(ipcStandIn('record'));
    await context.addInitScript(initScript(web, demo.base, `${origin}/index.html`));
    page = await context.newPage();
    await page.route(`${origin}/**`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: web.index }));
    await page.goto(`${demo.base}/chat?chat=0`);
    await page.goto(`${origin}/index.html`);
    await waitUrl(page, `${demo.base}/app`);
    // page_ready comes once the document is parsed, after the address changes.
    await until(() => page.evaluate(() => window.__calls?.length > 0).catch(() => false), { message: 'report' });
    assert.deepEqual(await page.evaluate(() => window.__calls), [{ command: 'page_ready' }]);
    await page.goBack();
    assert.equal(page.url(), `${demo.base}/chat?chat=0`);
  });

  it('shows the product texts and asks the site with one no-store request', async () => {
    const net = network('hang');
    await openStart(net, { extra: fetchSpy });
    const first = await page.evaluate(() => ({
      title: document.title,
      logo: document.querySelector('.logo').textContent,
      connecting: document.getElementById('connecting').innerText,
      offlineHidden: document.getElementById('offline').hidden,
      fetches: window.__fetches,
    }));
    assert.deepEqual(first, {
      title: 'Norvo', logo: 'N', connecting: 'Подключаемся к Norvo…', offlineHidden: true,
      fetches: [[`${demo.base}/app/ping?t=${T0 + 1000}`, { cache: 'no-store' }]],
    });
    await page.clock.runFor(TIMEOUT_MS);
    await until(() => page.evaluate(() => window.__fetches.length === 4), { message: 'probes' });
    const probes = await page.evaluate(() => window.__fetches.slice(1));
    assert.deepEqual(probes, PROBE_URLS.map((u) => [`${u}?t=${T0 + 1000 + TIMEOUT_MS}`, { mode: 'no-cors', cache: 'no-store' }]));
  });

  it('removes every trailing slash of the base, and falls back to the built-in one', async () => {
    for (const base of [`${demo.base}///`, '']) {
      const net = network('demo');
      await openStart(net, { base, clock: false });
      await waitUrl(page, `${demo.base}/app`);
      await context.close();
      context = null;
    }
    const net = network(503);
    await openStart(net, { base: `${demo.base}//` });
    await until(() => pings(net) === 1, { message: 'ping' });
    assert.equal(net.requests[0], `${demo.base}/app/ping?t=${T0 + 1000}`);
  });
});

describe('the return address', () => {
  it('goes back to a page of the base origin, exactly as given', async () => {
    const back = `${demo.base}/chat?chat=7&x=%20y#part`;
    await openStart(network('demo'), { query: `?return=${encodeURIComponent(back)}`, clock: false });
    await waitUrl(page, back);
  });

  it('is not checked or left while the program holds the page', async () => {
    const net = network('demo');
    const back = `${demo.base}/chat?chat=7`;
    await openStart(net, { query: `?return=${encodeURIComponent(back)}&hold=1` });
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await page.clock.runFor(RETRY_MS * 3);
    assert.equal(pings(net), 0);
    assert.ok(page.url().startsWith(`${origin}/index.html`));
    assert.equal(await page.isVisible('#connecting'), true);
  });

  it('ignores other origins and malformed values', async () => {
    const refused = [
      `http://www.localhost:${demo.port}/chat?chat=1`,
      `http://localhost:${demo.port + 1}/chat?chat=1`,
      `https://localhost:${demo.port}/chat?chat=1`,
      '/chat?chat=1',
      'http://[broken',
      'javascript:alert(1)',
      '',
    ];
    for (const value of refused) {
      await openStart(network('demo'), { query: `?return=${encodeURIComponent(value)}`, clock: false });
      await waitUrl(page, `${demo.base}/app`);
    }
  });
});

describe('when the site does not answer', () => {
  const cases = [
    // [why, ping, probes, screen]
    ['site down, one probe answers', 'demo-down', ['abort', 'abort', 'ok'], 'siteDown'],
    ['ping refused a cross-origin read', 'no-cors', ['ok', 'abort', 'abort'], 'siteDown'],
    ['ping 503, probes unreachable', 503, ['abort', 'abort', 'abort'], 'noInternet'],
    ['no network at all', 'abort', ['abort', 'abort', 'abort'], 'noInternet'],
  ];
  for (const [why, ping, probes, expected] of cases) {
    it(why, async () => {
      if (ping === 'demo-down') await demo.control('down');
      const net = network(ping === 'demo-down' ? 'demo' : ping, probes);
      await openStart(net);
      const s = await waitScreen(page, TEXTS[expected].title);
      assert.deepEqual(s, {
        connecting: false, offline: true, ...TEXTS[expected], hint: HINT_WAITING, retryEnabled: true,
      });
      assert.equal(probesSent(net), 3);
      assert.equal(new URL(page.url()).host, `${LOCAL_HOST}:${demo.port}`);
    });
  }

  it('shows the no-internet screen at the time limits, not later', async () => {
    const net = network('hang', ['hang', 'hang', 'hang']);
    await openStart(net);
    await page.clock.runFor(TIMEOUT_MS - 1);
    assert.equal(probesSent(net), 0);
    await page.clock.runFor(1);
    await until(() => probesSent(net) === 3, { message: 'probes' });
    await page.clock.runFor(TIMEOUT_MS - 1);
    assert.equal((await screen(page)).connecting, true);
    await page.clock.runFor(1);
    await waitScreen(page, TEXTS.noInternet.title);
  });

  it('offline: sends no probe; the online event checks at once', async () => {
    const net = network('hang');
    await openStart(net);
    await context.setOffline(true);
    await page.clock.runFor(TIMEOUT_MS);
    await waitScreen(page, TEXTS.noInternet.title);
    assert.equal(probesSent(net), 0);

    net.ping = 'demo';
    await context.setOffline(false);
    await waitUrl(page, `${demo.base}/app`);
    assert.equal(pings(net), 2);
  });
});

describe('retrying', () => {
  it('retries 15 s after each failed check; the button checks at once and restarts the wait', async () => {
    const net = network('abort');
    await openStart(net);
    await waitScreen(page, TEXTS.noInternet.title);
    assert.equal(pings(net), 1);

    await page.clock.runFor(RETRY_MS - 1);
    assert.equal(pings(net), 1);
    await page.clock.runFor(1);
    await until(() => pings(net) === 2, { message: 'timer check' });
    await waitScreen(page, TEXTS.noInternet.title);

    await page.clock.runFor(10000);
    await page.click('#retry');
    await until(() => pings(net) === 3, { message: 'button check' });
    await waitScreen(page, TEXTS.noInternet.title);
    await page.clock.runFor(RETRY_MS - 1);
    assert.equal(pings(net), 3);
    await page.clock.runFor(1);
    await until(() => pings(net) === 4, { message: 'restarted timer' });
  });

  it('drops the button while a check runs; the online event then checks once more right after it', async () => {
    const net = network('abort');
    await openStart(net, { extra: fetchSpy });
    await waitScreen(page, TEXTS.noInternet.title);
    net.ping = 'hang';
    await page.click('#retry');
    await until(() => pings(net) === 2, { message: 'second check' });
    const during = await page.evaluate(() => {
      const retry = document.getElementById('retry');
      const state = { disabled: retry.disabled, hint: document.getElementById('hint').textContent };
      const before = window.__fetches.length;
      retry.disabled = false; // even a forced click is dropped while busy
      retry.click();
      window.dispatchEvent(new Event('online'));
      window.dispatchEvent(new Event('online'));
      window.__norvoCheckNow();
      return { ...state, newRequests: window.__fetches.length - before };
    });
    assert.deepEqual(during, { disabled: true, hint: 'Подключаемся…', newRequests: 0 });
    // The network is back by the time the hanging check gives up: the next check goes at once.
    net.ping = 'demo';
    await page.clock.runFor(TIMEOUT_MS);
    await waitUrl(page, `${demo.base}/app`);
    assert.equal(pings(net), 3);
  });

  // The page clock stands still: only the trigger itself can make the check.
  const triggers = {
    'the online event': () => window.dispatchEvent(new Event('online')),
    "the program's word (shown again, awake again)": () => window.__norvoCheckNow(),
  };
  for (const [name, trigger] of Object.entries(triggers)) {
    it(`${name} on the no-connection screen checks at once`, async () => {
      const net = network('abort');
      await openStart(net);
      await waitScreen(page, TEXTS.noInternet.title);
      net.ping = 'demo';
      await page.evaluate(trigger);
      await waitUrl(page, `${demo.base}/app`);
      assert.equal(pings(net), 2);
    });
  }
});

describe('a page that keeps failing', () => {
  // The watchdog's round trip: the start page returns to /fail, which reports page_failed, and
  // the window comes back to the start page with the same return address.
  const failing = () => `${demo.base}/fail`;
  const startWith = (back) => `?return=${encodeURIComponent(back)}`;

  it('waits a retry interval before returning to the same address again', async () => {
    const net = network('demo');
    await openStart(net, { query: startWith(failing()) });
    await waitUrl(page, failing());
    await until(() => page.evaluate(() => window.__calls?.length > 0).catch(() => false), { message: 'report' });
    assert.deepEqual(await page.evaluate(() => window.__calls),
      [{ command: 'page_failed', args: { url: failing() } }]);

    await page.clock.runFor(RETRY_MS - 1);
    await openStart(net, { query: startWith(failing()) });
    await waitScreen(page, TEXTS.siteDown.title);
    assert.equal(pings(net), 2);
    assert.equal(new URL(page.url()).host, `${LOCAL_HOST}:${demo.port}`);

    await page.clock.runFor(RETRY_MS);
    await waitUrl(page, failing());
  });

  it('the button, a later return or another address go at once', async () => {
    const net = network('demo');
    await openStart(net, { query: startWith(failing()) });
    await waitUrl(page, failing());

    await openStart(net, { query: startWith(failing()) });
    await waitScreen(page, TEXTS.siteDown.title);
    await page.click('#retry');
    await waitUrl(page, failing());

    await page.clock.runFor(RETRY_MS);
    await openStart(net, { query: startWith(failing()) });
    await waitUrl(page, failing());

    const other = `${demo.base}/chat?chat=1`;
    await openStart(net, { query: startWith(other) });
    await waitUrl(page, other);
  });

  it('counts the first departure to the site too', async () => {
    const net = network('demo');
    await openStart(net);
    await waitUrl(page, `${demo.base}/app`);
    await openStart(net, { query: startWith(`${demo.base}/app`) });
    await waitScreen(page, TEXTS.siteDown.title);
  });

  it('without session storage it returns as usual', async () => {
    const net = network('demo');
    const noStorage = `Object.defineProperty(window, 'sessionStorage', {
      get() { throw new DOMException('denied', 'SecurityError'); } });`;
    await openStart(net, { query: startWith(failing()), extra: noStorage });
    await waitUrl(page, failing());
    await openStart(net, { query: startWith(failing()) });
    await waitUrl(page, failing());
  });
});
