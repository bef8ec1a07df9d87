// How the program starts and refuses to start, without a WebDriver session.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { describe, it } from 'node:test';
import { buildDir, makeHome } from './lib/harness.mjs';

const binary = path.join(buildDir, 'bin/ardelle');

function run(args, env) {
  const home = makeHome('startup');
  return spawnSync(binary, args, {
    env: { PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR, ...env },
    encoding: 'utf8',
    timeout: 60_000,
  });
}

describe('program start-up', () => {
  it('reports a missing display on standard error and exits non-zero', () => {
    const r = run([], {});
    assert.notEqual(r.status, 0);
    assert.equal(r.signal, null);
    assert.match(r.stderr, /cannot open a display/);
  });

  it('refuses an unknown option with its usage', () => {
    const r = run(['--frobnicate'], { DISPLAY: process.env.DISPLAY ?? '' });
    assert.equal(r.status, 2);
    assert.match(r.stderr, /unknown option --frobnicate/);
    assert.match(r.stderr, /usage: ardelle/);
  });
});
