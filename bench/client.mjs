// Client benchmark: the real Linux client against WebKitGTK's MiniBrowser on the same page of
// the demo site, each run under its own Xvfb display, private D-Bus session bus and temporary
// home (the e2e harness's Session). Runs alternate between the two programs after one warm-up
// run of each. Prints the medians and their ratio; figures only, never a verdict.
//
//   node bench/client.mjs [--runs 5] [--hidden 60] [--settle 5]
//
//   --runs N     measured runs of each program (default 5)
//   --hidden S   seconds the window stays hidden before the last measurement (default 60)
//   --settle S   seconds after the page has loaded before the first measurement (default 5)
//
// NORVO_CLIENT, NORVO_XCLOSE and MINIBROWSER name the programs; the defaults are the linux
// preset's build and Debian's MiniBrowser.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const BUILD = path.join(ROOT, 'build', 'linux', 'src', 'platform', 'linux');
process.env.NORVO_CLIENT ||= path.join(BUILD, 'norvo');
process.env.NORVO_XCLOSE ||= path.join(ROOT, 'build', 'linux', 'tests', 'linux', 'norvo_xclose');
const MINIBROWSER = process.env.MINIBROWSER ||
  '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const PAGE = '/app';

const { Session, waitFor, CLIENT, DEMO } = await import('../tests/e2e/harness.mjs');

function options(argv) {
  const opts = { runs: 5, hidden: 60, settle: 5 };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    const value = Number(argv[i + 1]);
    if (!(key in opts) || !Number.isFinite(value) || value < (key === 'runs' ? 1 : 0)) {
      process.stderr.write('usage: node bench/client.mjs [--runs N>=1] [--hidden S] [--settle S]\n');
      process.exit(2);
    }
    opts[key] = key === 'runs' ? Math.floor(value) : value;
  }
  return opts;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- The program's processes ------------------------------------------------------------

// pid -> parent pid of every process now running.
function parents() {
  const map = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      map.set(Number(name), ppid);
    } catch { /* gone */ }
  }
  return map;
}

// The process and all its descendants.
function tree(root) {
  const ppid = parents();
  const found = [root];
  for (let i = 0; i < found.length; i++) {
    for (const [pid, parent] of ppid) if (parent === found[i]) found.push(pid);
  }
  return found;
}

function kib(text, field) {
  const match = text.match(new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm'));
  return match ? Number(match[1]) : 0;
}

// Summed resident and proportional set sizes (KiB) over the process tree.
function memory(root) {
  const sample = { rss: 0, pss: 0, processes: [] };
  for (const pid of tree(root)) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      sample.rss += kib(status, 'VmRSS');
      sample.pss += kib(rollup, 'Pss');
      sample.processes.push({ pid, name: status.match(/^Name:\s+(.*)$/m)[1] });
    } catch { /* gone */ }
  }
  return sample;
}

const alive = (pid) => fs.existsSync(`/proc/${pid}`);

// After the session has stopped the program: its engine processes end with it, or are ended.
async function reap(pids) {
  try {
    await waitFor('the engine processes to end', () => pids.every((pid) => !alive(pid)), 5000);
  } catch {
    for (const pid of pids) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
    }
  }
}

// --- One run ----------------------------------------------------------------------------

const PROGRAMS = {
  client: {
    label: 'client',
    launch: (s) => s.launch().child,
    window: (s) => s.mainWindow(),
    // As a user does: close the window, which hides it to the tray.
    hide: async (s, id) => {
      await s.closeWindow(id);
      await waitFor('the client window to hide', async () => (await s.visibleWindows()).length === 0);
    },
  },
  minibrowser: {
    label: 'MiniBrowser',
    launch: (s) => {
      const child = spawn(MINIBROWSER, [`${DEMO}${PAGE}`], { env: s.env, stdio: 'ignore' });
      s.clients.push({ child });  // stopped by the session's close()
      return child;
    },
    window: (s, pid) => waitFor('a visible MiniBrowser window', async () =>
      (await s.xdotool('search', '--onlyvisible', '--pid', String(pid))).split('\n')[0]),
    // No window manager runs on the display, so minimising would do nothing: unmap instead.
    hide: async (s, id, pid) => {
      await s.xdotool('windowunmap', '--sync', id);
      await waitFor('the MiniBrowser window to hide', async () =>
        (await s.xdotool('search', '--onlyvisible', '--pid', String(pid))) === '');
    },
  },
};

let current = null;  // the session of the run in progress, closed on a signal

async function measure(program, { settle, hidden }, warmUp) {
  const s = await Session.start();
  current = s;
  let pids = [];
  try {
    const seen = [];
    let loaded = null;
    s.demo.prependListener('request', (req, res) => {
      const t = performance.now();
      seen.push({ path: req.url, t });
      if (req.url === PAGE || req.url.startsWith(`${PAGE}?`)) {
        res.once('finish', () => { loaded ??= performance.now(); });
      }
    });

    const start = performance.now();
    const child = program.launch(s);
    const pid = child.pid;
    const first = await waitFor('the first request', () => seen[0]);
    const page = await waitFor(`GET ${PAGE}`, () =>
      seen.find((r) => r.path === PAGE || r.path.startsWith(`${PAGE}?`)));
    await waitFor(`the ${PAGE} response`, () => loaded);
    const id = await program.window(s, pid);

    await sleep(Math.max(0, loaded + settle * 1000 - performance.now()));
    const shown = memory(pid);
    pids = shown.processes.map((p) => p.pid);
    const result = {
      firstRequest: first.t - start,
      page: page.t - start,
      rss: shown.rss,
      pss: shown.pss,
      processes: shown.processes.map((p) => p.name),
    };
    if (warmUp) return result;

    await program.hide(s, id, pid);
    await sleep(hidden * 1000);
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`${program.label} ended while hidden`);
    }
    const later = memory(pid);
    pids = [...new Set([...pids, ...later.processes.map((p) => p.pid)])];
    result.hiddenRss = later.rss;
    result.hiddenPss = later.pss;
    return result;
  } finally {
    await s.close();
    current = null;
    await reap(pids);
  }
}

// --- The table --------------------------------------------------------------------------

function median(values) {
  if (values.length === 0) return NaN;
  const v = [...values].sort((a, b) => a - b);
  const mid = Math.floor(v.length / 2);
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

function table(rows) {
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
  const line = (r) => r.map((cell, c) => (c === 0 ? cell.padEnd(widths[c]) : cell.padStart(widths[c])))
    .join(' | ');
  return [line(rows[0]), widths.map((w) => '-'.repeat(w)).join('-|-'), ...rows.slice(1).map(line)]
    .join('\n');
}

function report(results, opts) {
  const ms = (v) => `${v.toFixed(0)} ms`;
  const mib = (v) => `${(v / 1024).toFixed(1)} MiB`;
  const metrics = [
    ['time to the first request', 'firstRequest', ms],
    [`time to GET ${PAGE}`, 'page', ms],
    [`RSS, ${opts.settle} s after load`, 'rss', mib],
    [`PSS, ${opts.settle} s after load`, 'pss', mib],
    [`RSS, hidden ${opts.hidden} s`, 'hiddenRss', mib],
    [`PSS, hidden ${opts.hidden} s`, 'hiddenPss', mib],
  ];
  const rows = [['metric', 'client (median)', 'MiniBrowser (median)', 'ratio']];
  for (const [name, key, unit] of metrics) {
    const a = median(results.client.map((r) => r[key]));
    const b = median(results.minibrowser.map((r) => r[key]));
    rows.push([name, unit(a), unit(b), (a / b).toFixed(2)]);
  }
  return table(rows);
}

function describeRun(label, i, r) {
  const f = (v) => (v === undefined ? '-' : (v / 1024).toFixed(1));
  return `${label.padEnd(11)} #${i}: first request ${r.firstRequest.toFixed(0)} ms, ${PAGE} ` +
    `${r.page.toFixed(0)} ms, RSS/PSS ${f(r.rss)}/${f(r.pss)} MiB, hidden ${f(r.hiddenRss)}/` +
    `${f(r.hiddenPss)} MiB (${r.processes.join(', ')})`;
}

async function main() {
  const opts = options(process.argv.slice(2));
  for (const file of [CLIENT, process.env.NORVO_XCLOSE, MINIBROWSER]) {
    if (!fs.existsSync(file)) {
      process.stderr.write(`not found: ${file} (build the linux preset, or set NORVO_CLIENT / NORVO_XCLOSE / MINIBROWSER)\n`);
      process.exit(2);
    }
  }
  const started = performance.now();
  console.log(`Client: ${CLIENT}`);
  console.log(`MiniBrowser: ${MINIBROWSER}`);
  console.log(`Page: ${DEMO}${PAGE}. The client starts on its built-in start page, which goes on ` +
    `to ${PAGE}; MiniBrowser is started with ${DEMO}${PAGE} directly.`);
  console.log('Times run from the spawn to the demo site seeing the request. Memory is VmRSS and ' +
    'Pss (smaps_rollup) summed over the program\'s process tree.');
  console.log(`Hiding: the client's window is closed (it hides to the tray); MiniBrowser's window ` +
    `is unmapped (xdotool windowunmap; no window manager runs, so there is nothing to minimise to).`);
  console.log(`${opts.runs} runs each after one warm-up each, alternating; each run has its own ` +
    'display, session bus and temporary home.\n');

  const order = ['client', 'minibrowser'];
  for (const key of order) {
    const r = await measure(PROGRAMS[key], opts, true);
    console.log(describeRun(`${PROGRAMS[key].label}`, 0, r) + ' [warm-up]');
  }
  const results = { client: [], minibrowser: [] };
  const failures = [];
  for (let i = 1; i <= opts.runs; i++) {
    // Which program goes first alternates from pair to pair.
    for (const key of i % 2 ? order : [...order].reverse()) {
      try {
        const r = await measure(PROGRAMS[key], opts, false);
        results[key].push(r);
        console.log(describeRun(PROGRAMS[key].label, i, r));
      } catch (err) {
        failures.push(`${PROGRAMS[key].label} #${i}: ${err.message}`);
        console.log(`${PROGRAMS[key].label.padEnd(11)} #${i}: failed: ${err.message}`);
      }
    }
  }

  console.log('');
  if (results.client.length && results.minibrowser.length) console.log(report(results, opts));
  console.log(`\n${results.client.length} client and ${results.minibrowser.length} MiniBrowser ` +
    `runs measured in ${((performance.now() - started) / 60000).toFixed(1)} min. ` +
    'Figures on a shared machine wander; they are not a verdict.');
  if (failures.length) {
    console.log(`Failed runs:\n  ${failures.join('\n  ')}`);
    process.exitCode = 1;
  }
}

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, async () => {
    process.stderr.write(`client benchmark: ${signal}, stopping\n`);
    if (current) await current.close().catch(() => {});
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  });
}

await main();
