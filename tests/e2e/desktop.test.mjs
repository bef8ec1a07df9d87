// The program as a desktop citizen: one running instance per session, and a
// page that comes back by itself when its web process dies.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { buildDir, homeEnv, invoke, makeHome, startApp, stopProcess, waitFor } from './lib/harness.mjs';

const binary = path.join(buildDir, 'bin/ardelle');

// Pids of every process below `root`, read from /proc.
function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  const out = [];
  const todo = [root];
  while (todo.length) {
    for (const c of children.get(todo.pop()) ?? []) {
      out.push(c);
      todo.push(c);
    }
  }
  return out;
}

function commandLine(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
  } catch {
    return [];
  }
}

// The program without WebDriver, its standard output and error gathered in
// `run.output()`; `waitForOutput` fails at once if the program exits.
function launch(t, name, level, { withoutBus = false } = {}) {
  const env = { ...homeEnv(makeHome(name)), ARDELLE_LOG: level };
  if (withoutBus) delete env.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => stopProcess(child));
  let text = '';
  for (const stream of [child.stdout, child.stderr]) {
    stream.setEncoding('utf8');
    stream.on('data', (d) => {
      text += d;
    });
  }
  return {
    env,
    child,
    output: () => text,
    waitForOutput: (what, check) =>
      waitFor(what, () => {
        if (child.exitCode !== null) throw new Error(`the program exited (${child.exitCode}): ${text}`);
        return check(text);
      }),
  };
}

describe('one running instance', () => {
  it('a second launch raises the first window and exits with status 0', async (t) => {
    const first = launch(t, 'single', 'info');
    await first.waitForOutput('the first window', (log) => log.includes('[host] main window open'));

    const second = spawnSync(binary, [], { env: first.env, encoding: 'utf8', timeout: 60_000 });
    assert.equal(second.signal, null, 'the second launch did not end by itself');
    assert.equal(second.status, 0, second.stderr);
    assert.doesNotMatch(second.stderr, /main window open/);
    await first.waitForOutput('the first window to be raised', (log) =>
      log.includes('[host] another launch: main window raised'));

    // A WebDriver run is its own instance, never handed to the teacher's one.
    const driven = await startApp();
    try {
      assert.deepEqual(await invoke(driven.session, 'session_has', { any: true }), { ok: true, value: false });
    } finally {
      await driven.close();
    }
    assert.equal(first.output().match(/another launch/g).length, 1);
    assert.equal(first.child.exitCode, null, 'the first run is still there');
  });
});

// Without WebDriver: its session ends with the web process it drove. The
// page's own console (written out at the debug level) shows it running again
// and hearing back from the bridge.
describe('without a session bus configured', () => {
  it('the program still starts', async (t) => {
    const app = launch(t, 'nobus', 'info', { withoutBus: true });
    await app.waitForOutput('the window', (log) => log.includes('[host] main window open'));
  });
});

describe('a crashed page', () => {
  it('is loaded again, marked for the page, and its bridge answers again', async (t) => {
    const app = launch(t, 'crash', 'debug');
    // The start-up restore reads the saved profiles through the bridge.
    const ANSWERED = '[nativeStorage] GET ardelle_profiles';
    await app.waitForOutput('the page to read the store', (log) => log.includes(ANSWERED));

    const web = descendants(app.child.pid).filter((pid) =>
      commandLine(pid).some((arg) => arg.endsWith('WebKitWebProcess')));
    assert.ok(web.length >= 1, 'the web process of the main window');
    for (const pid of web) process.kill(pid, 'SIGKILL');

    await app.waitForOutput('the page to come back and read the store again', (log) => {
      const at = log.indexOf('web process crashed; reloading');
      return at >= 0 && log.indexOf(ANSWERED, at) > at;
    });
    assert.match(app.output(), /reloading app:\/\/localhost\/\S*\?recovered=web-process/);
  });
});
