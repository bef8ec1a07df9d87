// The program end to end: the bundled entry page, the bridge's commands and
// refusals, and the store surviving a restart.
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  invoke,
  makeHome,
  repoRoot,
  startApp,
  startHttpServer,
  waitFor,
  waitForBridge,
} from './lib/harness.mjs';

const entryTitle = (() => {
  const html = fs.readFileSync(path.join(repoRoot, 'ui/index.html'), 'utf8');
  return /<title>([^<]*)<\/title>/.exec(html)?.[1] ?? '';
})();

// The address the current document was loaded for, before any redirect by the page's router.
const NAVIGATED = "return performance.getEntriesByType('navigation')[0]?.name ?? null;";

// Whether a visible window has exactly this title.
function windowTitled(title) {
  try {
    const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { encoding: 'utf8' });
    return ids
      .split('\n')
      .filter(Boolean)
      .some((id) => execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).trim() === title);
  } catch {
    return false;
  }
}

describe('the running program', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    if (app) await app.close();
  });

  it('shows the bundled entry page for its own address and for any route', async () => {
    const s = app.session;
    // The page names the window after its screen ("Connexion — Ardelle"), and the window
    // carries that name, which a screen reader says with it.
    const title = await s.title();
    assert.ok(title.endsWith(entryTitle), title);
    await waitFor('the window to carry the page title', () => windowTitled(title));
    assert.equal(await s.execute("return document.getElementById('root') !== null;"), true);

    await s.navigate('app://localhost/apercu');
    await waitForBridge(s);
    assert.ok((await s.title()).endsWith(entryTitle), await s.title());
    // The page's router may redirect a signed-out visitor; the document itself came for /apercu.
    assert.equal(await s.execute(NAVIGATED), 'app://localhost/apercu');

    // A page-relative call that nothing serves gets the entry page, with the
    // security policy, whatever the method.
    const res = await s.executeAsync(
      `const done = arguments[0];
       fetch('/api/attendance/pending', { method: 'POST', body: '{}' }).then(async (r) => done({
         status: r.status,
         type: r.headers.get('content-type'),
         csp: r.headers.get('content-security-policy'),
         title: /<title>([^<]*)<\\/title>/.exec(await r.text())?.[1],
       }), (e) => done({ error: String(e) }));`,
    );
    assert.equal(res.status, 200, JSON.stringify(res));
    assert.match(res.type, /^text\/html/);
    assert.match(res.csp ?? '', /default-src 'self'/);
    assert.equal(res.title, entryTitle);
  });

  it('never leaves the app, and keeps the handler out of the page\'s reach', async () => {
    const s = app.session;
    const outside = await startHttpServer((req, res) => res.end('outside'));
    try {
      await s.execute(`location.href = arguments[0];`, [`${outside.url}/away`]);
      // A later navigation inside the app is decided after the refused one.
      await s.execute(`setTimeout(() => { location.href = 'app://localhost/after'; }, 0);`);
      await waitFor('the in-app navigation', async () =>
        (await s.execute(NAVIGATED)) === 'app://localhost/after');
      await waitForBridge(s);
      assert.equal(outside.requests.length, 0);
    } finally {
      await outside.close();
    }
    const reach = await s.execute(`
      const h = window.webkit && window.webkit.messageHandlers;
      return {
        handler: typeof (h && h.bridge),
        frozen: Object.isFrozen(window.ardelleBridge),
        replaced: (() => { try { window.ardelleBridge = {}; } catch (e) {} return typeof window.ardelleBridge.invoke; })(),
      };`);
    assert.deepEqual(reach, { handler: 'undefined', frozen: true, replaced: 'function' });

    // Frames get no bridge of their own.
    const framed = await s.executeAsync(`
      const done = arguments[0];
      const f = document.createElement('iframe');
      f.src = '/index.html';
      f.onload = () => done(typeof f.contentWindow.ardelleBridge);
      document.body.appendChild(f);`);
    assert.equal(framed, 'undefined');
  });

  it('runs raw_fetch against a loopback server', async (t) => {
    const server = await startHttpServer((req, res, body) => {
      res.setHeader('x-echo', req.headers['x-test'] ?? '');
      res.statusCode = 201;
      res.end(`${req.method} ${body}`);
    });
    t.after(() => server.close());
    const r = await invoke(app.session, 'raw_fetch', {
      url: `${server.url}/x`,
      method: 'POST',
      headers: [['X-Test', 'bonjour']],
      body: 'élève',
    });
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.equal(r.value.status, 201);
    assert.equal(r.value.body, 'POST élève');
    const echo = r.value.headers.find(([name]) => name.toLowerCase() === 'x-echo');
    assert.deepEqual(echo?.[1], 'bonjour');
  });

  it('refuses unknown commands and ill-typed arguments with their texts', async () => {
    const s = app.session;
    const cases = [
      ['no_such_command', {}, 'unknown command `no_such_command`'],
      ['raw_fetch', { url: 5 }, 'command `raw_fetch`: argument `url` must be a string'],
      ['raw_fetch', {}, 'command `raw_fetch`: missing argument `url`'],
      ['store_get', { handle: -1, key: 'k' },
        'command `store_get`: argument `handle` must be an unsigned 32-bit integer'],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await invoke(s, cmd, args), { ok: false, value: text }, cmd);
    }
    // What cannot be sent as JSON is refused in the page, not lost.
    const cyclic = await s.executeAsync(`
      const done = arguments[0];
      const a = {}; a.self = a;
      window.ardelleBridge.invoke('raw_fetch', a).then(() => done('resolved'), (e) => done(typeof e));`);
    assert.equal(cyclic, 'string');
  });

  it('answers every one of many concurrent calls, each with its own result', async () => {
    const results = await app.session.executeAsync(`
      const done = arguments[0];
      const calls = [];
      for (let i = 0; i < 40; ++i) {
        calls.push(i % 2
          ? window.ardelleBridge.invoke('nope_' + i, {}).catch((e) => e)
          : window.ardelleBridge.invoke('store_load', { path: 'credentials.json' }).then((h) => typeof h));
      }
      Promise.all(calls).then(done);`);
    assert.equal(results.length, 40);
    results.forEach((r, i) => assert.equal(r, i % 2 ? `unknown command \`nope_${i}\`` : 'number'));
  });

  it.skip('delivers events to listeners (no core command emits an event yet)');
});

describe('the store across restarts', () => {
  it('keeps a saved value when the program starts again with the same home', async () => {
    const home = makeHome('store');
    const profiles = JSON.stringify([{ id: 'p1', name: 'Mme Durand' }]);

    const first = await startApp({ home });
    try {
      const h = await invoke(first.session, 'store_load', { path: 'credentials.json' });
      assert.equal(h.ok, true, JSON.stringify(h));
      const set = await invoke(first.session, 'store_set', { handle: h.value, key: 'ardelle_profiles', value: profiles });
      assert.equal(set.ok, true, JSON.stringify(set));
      const saved = await invoke(first.session, 'store_save', { handle: h.value });
      assert.deepEqual(saved, { ok: true, value: null });
    } finally {
      await first.close();
    }
    assert.ok(fs.existsSync(path.join(home, '.local/share/com.ardelle.app/credentials.json')));

    const second = await startApp({ home });
    try {
      const h = await invoke(second.session, 'store_load', { path: 'credentials.json' });
      const got = await invoke(second.session, 'store_get', { handle: h.value, key: 'ardelle_profiles' });
      assert.deepEqual(got, { ok: true, value: { value: profiles, exists: true } });
    } finally {
      await second.close();
    }

    // Another home is another teacher's machine: nothing shows through.
    const other = await startApp();
    try {
      const h = await invoke(other.session, 'store_load', { path: 'credentials.json' });
      const got = await invoke(other.session, 'store_get', { handle: h.value, key: 'ardelle_profiles' });
      assert.equal(got.value.exists, false);
    } finally {
      await other.close();
    }
  });
});
