// The new-tab click script, beside the bridge as in the client, in headless Chromium.
import { describe, it, before, after, afterEach } from 'node:test';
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

afterEach(async () => {
  await context?.close();
  context = null;
});

async function openApp({ ipc = 'record' } = {}) {
  context = await newContext(browser);
  await context.addInitScript(ipcStandIn(ipc));
  await context.addInitScript(initScript(web, demo.base, `http://${LOCAL_HOST}/index.html`));
  await context.addInitScript(web.newtab);
  page = await context.newPage();
  await page.goto(demo.base + '/app');
  // Last in line on the window: records whether the click was cancelled, then keeps the page.
  await page.evaluate(() => {
    window.__clicks = [];
    window.addEventListener('click', (e) => {
      window.__clicks.push(e.defaultPrevented);
      e.preventDefault();
    });
  });
}

// Puts a link in front of the page; `shadow` places it inside an open shadow root.
function placeLink(p, { href, target, shadow = false, inner = '<span>ссылка</span>' }) {
  return p.evaluate(({ href, target, shadow, inner }) => {
    document.getElementById('case')?.remove();
    const a = document.createElement('a');
    if (href !== null) a.setAttribute('href', href);
    if (target) a.setAttribute('target', target);
    a.innerHTML = inner;
    const holder = document.createElement('div');
    holder.id = 'case';
    if (shadow) {
      holder.attachShadow({ mode: 'open' }).append(a);
    } else {
      holder.append(a);
    }
    document.body.prepend(holder);
  }, { href, target, shadow, inner });
}

const opened = (p) => p.evaluate(() =>
  window.__calls.filter((c) => c.command === 'open_external').map((c) => c.args.url));

describe('new-tab clicks', () => {
  it('sends new-tab clicks to the default programs and leaves the rest', async () => {
    await openApp();
    const base = demo.base;
    const www = `http://www.localhost:${demo.port}`;
    const cases = [
      // [link, modifiers, expected open_external urls, click cancelled]
      [{ href: '/chat?chat=3', target: '_blank' }, [], [`${base}/chat?chat=3`], true],
      [{ href: `${www}/chat?chat=2`, target: '_blank' }, [], [`${www}/chat?chat=2`], true],
      [{ href: '/chat?chat=1' }, ['Control'], [`${base}/chat?chat=1`], true],
      [{ href: '/chat?chat=1' }, ['Shift'], [`${base}/chat?chat=1`], true],
      [{ href: 'https://example.com/' }, ['Shift'], ['https://example.com/'], true],
      [{ href: 'https://oauth.yandex.ru/authorize' }, ['Control'], ['https://oauth.yandex.ru/authorize'], true],
      [{ href: '/chat?chat=1', target: '_blank', shadow: true }, [], [`${base}/chat?chat=1`], true],
      // Taken by the bridge first: exactly one request.
      [{ href: 'https://example.org/page', target: '_blank' }, [], ['https://example.org/page'], true],
      [{ href: '/chat?chat=1' }, [], [], false],
      [{ href: 'https://example.com/' }, [], [], false],
      [{ href: '/chat?chat=1', target: '_blank' }, ['Alt'], [], false],
      [{ href: '/chat?chat=1' }, ['Meta', 'Control'], [], false],
      [{ href: 'javascript:void(0)', target: '_blank' }, [], [], false],
      [{ href: 'ftp://example.com/f' }, ['Control'], [], false],
      [{ href: null, target: '_blank' }, [], [], false],
    ];
    for (const [link, modifiers, urls, cancelled] of cases) {
      const label = `${JSON.stringify(link)} ${modifiers.join('+')}`;
      await page.evaluate(() => { window.__calls.length = 0; window.__clicks = []; });
      await placeLink(page, link);
      await page.locator('#case span').click({ modifiers });
      assert.deepEqual(await opened(page), urls, label);
      assert.deepEqual(await page.evaluate(() => window.__clicks), [cancelled], label);
    }
  });

  it('ignores other buttons and clicks the page cancelled', async () => {
    await openApp();
    await placeLink(page, { href: '/chat?chat=1', target: '_blank' });
    const result = await page.evaluate(() => {
      const span = document.querySelector('#case span');
      const fire = (init) => span.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ...init }));
      fire({ button: 1 });
      fire({ button: 2, ctrlKey: true });
      const cancel = (e) => e.preventDefault();
      span.addEventListener('click', cancel);
      fire({ button: 0 });
      span.removeEventListener('click', cancel);
      fire({ button: 0 });
      return window.__calls.filter((c) => c.command === 'open_external').length;
    });
    assert.equal(result, 1);
  });

  it('installs once, in the top window only', async () => {
    await openApp();
    await page.evaluate((script) => (0, eval)(script), web.newtab);
    await placeLink(page, { href: '/chat?chat=3', target: '_blank' });
    await page.click('#case span');
    assert.deepEqual(await opened(page), [`${demo.base}/chat?chat=3`]);

    await page.evaluate(() => new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.onload = resolve;
      frame.src = '/chat?chat=1';
      document.body.appendChild(frame);
    }));
    const frame = page.frames().find((f) => f !== page.mainFrame());
    assert.equal(await frame.evaluate(() => window.__norvoNewTabInstalled), undefined);
  });

  for (const ipc of ['none', 'reject']) {
    it(`a ${ipc === 'none' ? 'missing' : 'refusing'} command bridge is no error for the page`, async () => {
      await openApp({ ipc });
      await placeLink(page, { href: '/chat?chat=3', target: '_blank' });
      await page.click('#case span');
      assert.deepEqual(await page.evaluate(() => window.__clicks), [true]);
      await page.evaluate(() => { Promise.reject(new Error('marker')); });
      await until(() => page.evaluate(() => window.__unhandled.includes('marker')), { message: 'marker' });
      assert.deepEqual(await page.evaluate(() => window.__unhandled), ['marker']);
    });
  }
});
