// How soon the start page returns to the site once the network is back: the start page in
// headless Chromium waits offline with the site down; the site comes up and the network
// returns (context.setOffline(false)); the time until the page is on the site is measured.
//
//   node bench/reconnect.mjs [--runs 10]
import {
  startDemo, renderWeb, launchBrowser, newContext, until, LOCAL_HOST,
} from '../tests/pages/helpers.mjs';

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 10;

const demo = await startDemo();
const web = renderWeb(demo.base);
const browser = await launchBrowser();
const origin = `http://${LOCAL_HOST}:${demo.port}`;
const times = [];
try {
  for (let i = 0; i < RUNS; i++) {
    await demo.control('down');
    const context = await newContext(browser, { permissions: ['local-network-access'] });
    await context.addInitScript(`window.__NORVO_BASE__ = ${JSON.stringify(demo.base)};`);
    const page = await context.newPage();
    await page.route(`${origin}/**`, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: web.index }));
    await page.goto(`${origin}/index.html`);
    await until(() => page.evaluate(() => !document.getElementById('offline').hidden), { message: 'offline screen' });
    await context.setOffline(true);
    // Some time offline, well inside the 15 s retry interval.
    await new Promise((r) => setTimeout(r, 500 + Math.random() * 1000));
    await demo.control('up');
    const start = performance.now();
    await context.setOffline(false);
    await until(() => page.url().startsWith(`${demo.base}/app`), { interval: 5, message: 'the site' });
    times.push(performance.now() - start);
    await context.close();
  }
} finally {
  await browser.close();
  await demo.stop();
}
times.sort((a, b) => a - b);
const median = times.length % 2 ? times[(times.length - 1) / 2]
  : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
console.log(`network back -> on the site, ${times.length} runs: median ${median.toFixed(0)} ms, ` +
  `max ${times.at(-1).toFixed(0)} ms, min ${times[0].toFixed(0)} ms`);
