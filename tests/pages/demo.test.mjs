// The demo site over real HTTP on loopback: the answers the client and its tests rely on.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { startDemo, ROOT } from './helpers.mjs';

let demo;

before(async () => { demo = await startDemo(); });
after(async () => { await demo?.stop(); });

const get = (path, headers = {}) => fetch(demo.base + path, { headers, redirect: 'manual' });

describe('demo site', () => {
  it('allows the ping to be read from the local origins and from itself only', async () => {
    const port = demo.port;
    const cases = [
      ['http://norvo.localhost', true],
      ['http://norvo.localhost:8123', true],
      ['norvo://norvo.localhost', true],
      [`http://localhost:${port}`, true],
      [`http://127.0.0.1:${port}`, true],
      ['https://norvo.localhost', false],
      ['http://evil.norvo.localhost', false],
      ['http://norvo.localhost.evil.example', false],
      [`http://localhost:${port + 1}`, false],
      ['https://example.com', false],
      ['null', false],
      ['not a url', false],
    ];
    for (const [origin, allowed] of cases) {
      const res = await get('/app/ping', { Origin: origin });
      assert.equal(res.status, 200, origin);
      assert.equal(res.headers.get('access-control-allow-origin'), allowed ? origin : null, origin);
      assert.equal(res.headers.get('cache-control'), 'no-store');
    }
    assert.equal((await get('/app/ping')).headers.get('access-control-allow-origin'), null);
  });

  it('serves the chat page, the chat and the failing page', async () => {
    const app = await get('/app');
    assert.equal(app.status, 200);
    const html = await app.text();
    for (const id of ['link-same', 'link-www', 'link-foreign', 'link-blank-same', 'link-blank-foreign',
      'link-mailto', 'link-tel', 'link-signin', 'open-foreign', 'open-own', 'notify']) {
      assert.match(html, new RegExp(`id="${id}"`), id);
    }
    assert.match(html, /lang="ru"/);

    const chat = await (await get('/chat?chat=' + encodeURIComponent('<b>"7"&'))).text();
    assert.match(chat, /<b id="chat-id">&lt;b&gt;&quot;7&quot;&amp;<\/b>/);

    assert.equal((await get('/fail')).status, 503);
    assert.equal((await get('/missing')).status, 404);
    const root = await get('/');
    assert.deepEqual([root.status, root.headers.get('location')], [302, '/app']);
  });

  it('goes down and up on request', async () => {
    assert.equal((await get('/__demo/down')).status, 405);
    await demo.control('down');
    try {
      for (const path of ['/app', '/chat?chat=1', '/']) {
        assert.equal((await get(path)).status, 503, path);
      }
      const ping = await get('/app/ping', { Origin: 'http://norvo.localhost' });
      assert.equal(ping.status, 503);
      assert.deepEqual(await (await get('/__demo/state')).json(), { down: true });
    } finally {
      await demo.control('up');
    }
    assert.equal((await get('/app/ping')).status, 200);
    assert.deepEqual(await (await get('/__demo/state')).json(), { down: false });
  });

  it('pushes a message to the open pages, which drop their stream when the site goes down', async () => {
    const post = (query) => fetch(`${demo.base}/__demo/message${query}`, { method: 'POST' });
    assert.deepEqual(await (await post('?chat=1&text=x')).json(), { delivered: 0 });
    for (const query of ['', '?chat=1', '?text=x', '?chat=&text=x']) {
      assert.equal((await post(query)).status, 400, query);
    }
    assert.equal((await get('/__demo/message?chat=1&text=x')).status, 405);
    assert.equal((await fetch(`${demo.base}/__demo/other`, { method: 'POST' })).status, 404);

    const events = await get('/events');
    assert.equal(events.headers.get('content-type'), 'text/event-stream');
    const reader = events.body.pipeThrough(new TextDecoderStream()).getReader();
    let text = '';
    const until = async (pattern) => {
      while (!pattern.test(text)) {
        const { value, done } = await reader.read();
        if (done) return false;
        text += value;
      }
      return true;
    };
    await until(/: open\n\n/);
    assert.deepEqual(await (await post('?chat=2&text=' + encodeURIComponent('Привет "всем"'))).json(), { delivered: 1 });
    assert.ok(await until(/data: .*\n\n/));
    assert.match(text, /^data: \{"chat":"2","text":"Привет \\"всем\\""\}$/m);
    await demo.control('down');
    try {
      assert.equal(await until(/never/), false, 'the stream ends');
      assert.equal((await get('/events')).status, 503);
    } finally {
      await demo.control('up');
    }
  });

  it('refuses a malformed port', () => {
    for (const args of [['--port'], ['--port', 'abc'], ['--port', '70000'], ['--port', '-1']]) {
      const run = spawnSync(process.execPath, [join(ROOT, 'demo', 'server.mjs'), ...args], { encoding: 'utf8', timeout: 10000 });
      assert.equal(run.status, 2, args.join(' '));
      assert.match(run.stderr, /usage/);
    }
  });
});
