// Starts what an end-to-end test needs: the program under WebKitWebDriver with
// its own scratch HOME, pronote-sim, and loopback HTTP servers. Every process
// started here is stopped by the matching stop()/close().
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { Session } from './webdriver.mjs';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = path.resolve(repoRoot, process.env.ARDELLE_BUILD ?? 'build');
export const artifactsDir = path.join(repoRoot, 'tests/e2e/.artifacts');
const scratchRoot = process.env.ARDELLE_E2E_SCRATCH ?? os.tmpdir();

// Generous: the machine may be busy with builds; the first web process start
// alone takes over a second.
const READY_TIMEOUT_MS = 60_000;

export async function waitFor(what, check, timeoutMs = READY_TIMEOUT_MS, stepMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${last ? ` (last error: ${last.message})` : ''}`);
    }
    await delay(stepMs);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export function makeHome(name = 'home') {
  const dir = fs.mkdtempSync(path.join(scratchRoot, `${name}-`));
  return dir;
}

export function homeEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
}

// SIGTERM, then `afterTerm()` (for a process that needs waking to notice it),
// then SIGKILL if it is still there after `timeoutMs`.
export async function stopProcess(child, timeoutMs = 10_000, afterTerm = () => {}) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill('SIGTERM');
  afterTerm();
  // Unreferenced: a process that exits at once does not keep the test file alive.
  const timedOut = delay(timeoutMs, false, { ref: false });
  const done = await Promise.race([exited.then(() => true), timedOut]);
  if (!done) {
    child.kill('SIGKILL');
    await exited;
  }
}

// One WebKitWebDriver per program run, started with the run's environment,
// which the program inherits: that is how each run gets its own HOME.
async function startDriver(env, logFile) {
  for (let attempt = 1; ; ++attempt) {
    const port = await freePort();
    const log = fs.openSync(logFile, 'a');
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', log, log] });
    fs.closeSync(log);
    const url = `http://127.0.0.1:${port}`;
    try {
      await waitFor('WebKitWebDriver', async () => {
        if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited (${child.exitCode})`);
        const res = await fetch(`${url}/status`);
        return res.ok && (await res.json()).value?.ready !== undefined;
      }, 30_000);
      return { url, child };
    } catch (e) {
      await stopProcess(child);
      if (attempt >= 3) throw e;  // the port may have been taken between probe and bind
    }
  }
}

// `env` adds variables for the program. Under --automation no native dialog
// can be answered, so `file_save_download` writes the file to the absolute
// folder named by ARDELLE_TEST_SAVE_DIR (read only under --automation), under
// the plain form of the name it is given, instead of showing the save dialog;
// without that variable the command fails.
export async function startApp({ home = makeHome(), env = {} } = {}) {
  const binary = path.join(buildDir, 'bin/ardelle');
  if (!fs.existsSync(binary)) throw new Error(`${binary} is missing: build the program first`);
  fs.mkdirSync(artifactsDir, { recursive: true });
  const logFile = path.join(artifactsDir, `${path.basename(home)}.log`);
  const driver = await startDriver({ ...homeEnv(home), ARDELLE_LOG: 'info', ...env }, logFile);
  let session;
  try {
    session = await Session.create(driver.url, {
      'webkitgtk:browserOptions': { binary, args: ['--automation'] },
    });
    await session.setTimeouts({ script: 60_000, pageLoad: 60_000, implicit: 0 });
    await waitForBridge(session);
  } catch (e) {
    await stopProcess(driver.child);
    throw e;
  }
  return {
    home,
    session,
    logFile,
    async close() {
      try {
        await session.delete();
      } finally {
        // Also when the driver did not answer; run.sh ends whatever is left.
        await stopProcess(driver.child);
      }
    },
  };
}

// The page is usable once its document has loaded with the bridge in place.
export function waitForBridge(session) {
  return waitFor('the entry page and its bridge', () =>
    session.execute(
      "return document.readyState === 'complete' && typeof window.ardelleBridge === 'object';",
    ),
  );
}

// Calls a bridge command in the page; resolves with {ok, value}, where value
// is the result or exactly what the promise rejected with.
export function invoke(session, cmd, args) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.ardelleBridge.invoke(cmd, args).then(
       (value) => done({ ok: true, value }),
       (value) => done({ ok: false, value }));`,
    [cmd, args],
  );
}

export async function saveScreenshot(session, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  fs.writeFileSync(file, await session.screenshot());
  return file;
}

// pronote-sim on a free loopback port, or null when it is not built.
export async function startSim(args = []) {
  const binary = path.join(buildDir, 'bin/pronote-sim');
  if (!fs.existsSync(binary)) return null;
  const child = spawn(binary, ['--port', '0', '--host', '127.0.0.1', ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    out += d;
  });
  const url = await waitFor('pronote-sim to listen', () => {
    if (child.exitCode !== null) throw new Error(`pronote-sim exited (${child.exitCode})`);
    const m = /listening on (http:\/\/\S+)/.exec(out);
    return m ? m[1] : null;
  }).catch(async (e) => {
    await stopProcess(child);
    throw e;
  });
  return { url, port: Number(new URL(url).port), child, stop: () => stopProcess(child) };
}

// A loopback HTTP server for one test; `handler(req, res, body)`.
export async function startHttpServer(handler) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      handler(req, res, body);
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
