// Shared fixtures of the page tests: the demo site as a child process, the page scripts
// rendered for its address, and headless Chromium that can reach nothing but loopback.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const LOCAL_HOST = 'norvo.localhost';
export const RETRY_MS = 15000;
export const TIMEOUT_MS = 8000;

// Starts `node demo/server.mjs --port 0` and waits for the address it prints.
export async function startDemo() {
  const proc = spawn(process.execPath, [join(ROOT, 'demo', 'server.mjs'), '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const base = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('demo site did not start: ' + out)), 10000);
    proc.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /http:\/\/localhost:(\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(`http://localhost:${m[1]}`);
      }
    });
    proc.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`demo site exited with ${code}`));
    });
  });
  return {
    base,
    port: Number(new URL(base).port),
    async control(state) {
      const res = await fetch(`${base}/__demo/${state}`, { method: 'POST' });
      if (!res.ok) throw new Error(`demo control ${state}: ${res.status}`);
    },
    async stop() {
      if (proc.exitCode !== null) return;
      const exited = new Promise((resolve) => proc.once('exit', resolve));
      proc.kill('SIGTERM');
      await exited;
    },
  };
}

// Renders the page scripts and the start page as the build does, for the given base URL.
export function renderWeb(baseUrl) {
  const dir = mkdtempSync(join(tmpdir(), 'norvo-web-'));
  try {
    const out = {};
    for (const [name, src] of [['bridge', 'src/bridge.js'], ['newtab', 'src/newtab.js'], ['index', 'dist/index.html']]) {
      const file = join(dir, name);
      execFileSync('cmake', [`-DCONFIG=${join(ROOT, 'app.json')}`, `-DIN=${join(ROOT, src)}`, `-DOUT=${file}`,
        `-DBASE_URL=${baseUrl}`, '-P', join(ROOT, 'cmake', 'render_web.cmake')], { stdio: 'inherit' });
      out[name] = readFileSync(file, 'utf8');
    }
    return out;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The native side's initialization script: the two globals, then the bridge.
export function initScript(web, base, start) {
  return `window.__NORVO_BASE__ = ${JSON.stringify(base)};\n` +
    `window.__NORVO_START__ = ${JSON.stringify(start)};\n` + web.bridge;
}

// A stand-in for the shell's command bridge that records every call in the page.
// mode "record" resolves null, "reject" rejects every call, "none" leaves it missing.
export function ipcStandIn(mode = 'record') {
  return `(() => {
    window.__calls = [];
    window.__unhandled = [];
    window.addEventListener('unhandledrejection', (e) => {
      window.__unhandled.push(String(e.reason && e.reason.message || e.reason));
    });
    if (${JSON.stringify(mode)} === 'none') return;
    window.__NORVO_IPC__ = {
      invoke(command, args) {
        const call = { command };
        if (arguments.length > 1) call.args = JSON.parse(JSON.stringify(args));
        window.__calls.push(call);
        return ${JSON.stringify(mode)} === 'reject' ? Promise.reject(new Error('refused')) : Promise.resolve(null);
      },
    };
  })();`;
}

const LOOPBACK_HOSTS = /^(localhost|127\.0\.0\.1|(.+\.)?localhost)$/;

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-quic',
      // Nothing but loopback resolves, whatever a page links to.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE *.localhost, EXCLUDE 127.0.0.1',
    ],
  });
}

// A browser context whose requests outside loopback are aborted unless a page route answers them.
export async function newContext(browser, options = {}) {
  const context = await browser.newContext(options);
  await context.route('**/*', (route) => {
    const host = new URL(route.request().url()).hostname;
    return LOOPBACK_HOSTS.test(host) ? route.fallback() : route.abort('internetdisconnected');
  });
  return context;
}

// Polls fn until it returns a truthy value; fails after the deadline.
export async function until(fn, { timeout = 15000, interval = 20, message = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${message}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

export const calls = (page) => page.evaluate(() => window.__calls);
