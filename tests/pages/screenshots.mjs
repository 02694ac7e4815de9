// Screenshots of the start page's three screens in the light and dark schemes, for a person
// to look at: node tests/pages/screenshots.mjs [output folder, default build/screenshots]
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { renderWeb, launchBrowser, newContext, until, ROOT, LOCAL_HOST } from './helpers.mjs';

const out = process.argv[2] ?? join(ROOT, 'build', 'screenshots');
mkdirSync(out, { recursive: true });

const base = 'http://127.0.0.1:9';
const web = renderWeb(base);
const origin = `http://${LOCAL_HOST}`;
const screens = {
  connecting: { ping: 'hang', probes: 'hang', wait: null },
  'no-internet': { ping: 'abort', probes: 'abort', wait: 'Нет подключения к интернету' },
  'site-down': { ping: 'abort', probes: 'ok', wait: 'Norvo временно не отвечает' },
};

const browser = await launchBrowser();
try {
  for (const scheme of ['light', 'dark']) {
    for (const [name, screen] of Object.entries(screens)) {
      for (const viewport of [{ width: 1200, height: 800 }, { width: 420, height: 500 }]) {
        const context = await newContext(browser, { colorScheme: scheme, viewport, deviceScaleFactor: 1 });
        await context.addInitScript(`window.__NORVO_BASE__ = ${JSON.stringify(base)};`);
        const page = await context.newPage();
        await page.route(`${origin}/**`, (r) => r.fulfill({ status: 200, contentType: 'text/html', body: web.index }));
        await page.route(`${base}/**`, (r) => (screen.ping === 'hang' ? undefined : r.abort()));
        await page.route((u) => u.protocol === 'https:', (r) =>
          screen.probes === 'hang' ? undefined : screen.probes === 'ok' ? r.fulfill({ status: 204 }) : r.abort());
        await page.goto(`${origin}/index.html`);
        if (screen.wait) {
          await until(() => page.evaluate((t) =>
            document.getElementById('title').textContent === t && !document.getElementById('retry').disabled, screen.wait));
        }
        // Freeze the spinner so the picture does not depend on the moment.
        await page.addStyleTag({ content: '.spinner { animation-play-state: paused; }' });
        const file = join(out, `${name}-${scheme}-${viewport.width}x${viewport.height}.png`);
        await page.screenshot({ path: file });
        if (name === 'site-down' && viewport.width === 1200) {
          await page.hover('#retry');
          await page.screenshot({ path: join(out, `${name}-${scheme}-hover.png`), clip: { x: 350, y: 250, width: 500, height: 300 } });
        }
        console.log(file);
        await context.close();
      }
    }
  }
} finally {
  await browser.close();
}
