// Signing in through the ENT portal of pronote-sim in the real program: the
// ENT window itself (hidden, shown on request, one result per window, events
// kept out of its remote pages), then the teacher's way through the sign-in
// page: a first login typed by hand with automation chosen, later sign-ins by
// code alone with the window never shown, a new portal page merged into the
// automation, the lockout after four wrong codes, and the window closed by
// the teacher. The ENT window's pages are driven through the --automation
// hook described in lib/ent.mjs.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import {
  clickText,
  entWindow,
  fillAndSubmit,
  inEntPage,
  setPortal,
  waitEntClosed,
  waitEntShown,
} from './lib/ent.mjs';
import { findByName, ref } from './lib/elements.mjs';
import { invoke, saveScreenshot, startApp, startSim, waitFor } from './lib/harness.mjs';
import { focusWindow, startOrca, tabUntilHeard } from './lib/orca.mjs';

const ENT = { login: 'julien.martin', password: 'demo' };
const CODE = '2468';

// Collects, in the main page, the ENT events the host delivers there.
function collectEvents(s) {
  return s.executeAsync(
    `const done = arguments[0];
     window.__entEvents = [];
     const names = ['cas-auth-result', 'cas-webview-log', 'cas-form-captured', 'cas-replay-failed'];
     Promise.all(names.map((n) => window.ardelleBridge.listen(n, (e) => window.__entEvents.push([n, e.payload]))))
       .then(() => done(true));`,
  );
}
const events = (s, name) =>
  s.execute('return window.__entEvents.filter(([n]) => n === arguments[0]).map(([, p]) => p);', [name]);

// A small stand-in for the interface's ENT script: it logs each page, and on
// the teacher page hands over the page when Pronote starts with a CAS session.
// It also listens, inside the ENT page, for every event, to show none arrives.
const STAND_IN = `(() => {
  const b = window.ardelleBridge;
  window.__heard = [];
  if (!b) return;
  for (const n of ['cas-auth-result', 'cas-webview-log', 'cas-form-captured']) b.listen(n, (e) => window.__heard.push(n));
  b.invoke('cas_webview_log', { message: 'Page loaded: ' + location.href }).catch(() => {});
  if (!location.pathname.endsWith('/professeur.html')) return;
  Object.defineProperty(window, 'Start', {
    configurable: true,
    set() {},
    get() {
      return (data) => {
        if (data && data.g === 3 && data.e) {
          b.invoke('cas_session_captured', { html: document.documentElement.outerHTML });
        }
      };
    },
  });
})();`;

describe('the ENT window', () => {
  let sim;
  let app;
  let s;
  before(async () => {
    sim = await startSim(['--cas']);
    assert.ok(sim, 'pronote-sim is not built');
    app = await startApp();
    s = app.session;
    await collectEvents(s);
  });
  after(async () => {
    await app?.close();
    await sim?.stop();
  });

  const open = (pronoteUrl) =>
    invoke(s, 'open_cas_webview', { pronoteUrl, incognito: true, initScript: STAND_IN });

  it('opens hidden, shows itself on request, and keeps events and main-window commands from its pages', async () => {
    const before_ = (await entWindow(s)).opened;
    const bad = await open('pas une adresse');
    assert.equal(bad.ok, false);
    assert.equal(typeof bad.value, 'string');
    assert.equal((await entWindow(s)).opened, before_, 'no window for a bad address');

    assert.deepEqual(await open(`${sim.url}//`), { ok: true, value: null });
    const state = await entWindow(s);
    assert.equal(state.opened, before_ + 1);
    assert.equal(state.visible, false);
    await waitFor('the portal page in the main page log', async () =>
      (await events(s, 'cas-webview-log')).some((m) => m.startsWith('Page loaded:') && m.includes('/cas/login')),
    );
    const refused = await inEntPage(
      s,
      "document.querySelector('[name=password]')",
      `const tries = {};
       for (const [cmd, args] of [['raw_fetch', { url: location.href }], ['store_keys', { handle: 1 }], ['open_cas_webview', { pronoteUrl: 'https://x/', incognito: false, initScript: '' }]]) {
         tries[cmd] = await window.ardelleBridge.invoke(cmd, args).then(() => 'accepted', (e) => String(e));
       }
       return { tries, heard: window.__heard };`,
    );
    // Hidden, the page is still laid out: a replay finds the buttons it clicks.
    const layout = await entWindow(s, {
      script: `const b = document.querySelector('button[type=submit]');
               return { rects: b.getClientRects().length, parent: b.offsetParent !== null, width: innerWidth };`,
    });
    assert.equal(layout.visible, false);
    assert.ok(layout.value.rects > 0 && layout.value.parent, JSON.stringify(layout.value));
    for (const [cmd, outcome] of Object.entries(refused.tries)) {
      assert.match(outcome, /is not allowed here/, cmd);
    }
    assert.deepEqual(refused.heard, [], 'the ENT page heard an event');

    assert.deepEqual(await invoke(s, 'show_cas_webview', {}), { ok: true, value: null });
    await waitEntShown(s);
    assert.equal((await entWindow(s)).shown, true);
  });

  it('ends with the captured page alone, then closes', async () => {
    await fillAndSubmit(s, { username: ENT.login, password: ENT.password });
    await waitEntClosed(s);
    await waitFor('the result', async () => (await events(s, 'cas-auth-result')).length > 0);
    await delay(1500); // the window's destruction must add no cancellation
    const results = await events(s, 'cas-auth-result');
    assert.equal(results.length, 1, JSON.stringify(results));
    assert.deepEqual(Object.keys(results[0]), ['html', 'ticket', 'error']);
    assert.match(results[0].html, /Start/);
    assert.equal(results[0].ticket, null);
    assert.equal(results[0].error, null);
  });

  it('walks every page of the portal in the window: providers, code, consent, relay by its button', async () => {
    await setPortal(sim.url, { choice: 'forms', relay: 'manual', consent: true, code: true, forgetGrants: true });
    try {
      const seen = (await events(s, 'cas-auth-result')).length;
      const logged = (await events(s, 'cas-webview-log')).length;
      assert.equal((await open(sim.url)).ok, true);
      await clickText(s, "Personnel de l'Éducation nationale");
      await fillAndSubmit(s, { username: ENT.login, password: ENT.password, code: '123456' });
      await clickText(s, "J'accepte les conditions");
      await inEntPage(s, "document.querySelector('[name=SAMLResponse]')", 'return true;', 'the relay');
      await clickText(s, 'Continuer');
      await waitEntClosed(s);
      await waitFor('the result', async () => (await events(s, 'cas-auth-result')).length > seen);
      const [result] = (await events(s, 'cas-auth-result')).slice(seen);
      assert.match(result.html ?? '', /g:3/);
      // Providers, login form, consent and relay are all answers of /cas/login
      // (the other addresses only redirect), then the teacher page.
      const pages = (await events(s, 'cas-webview-log'))
        .slice(logged)
        .map((m) => new URL(m.slice('Page loaded: '.length)).pathname);
      assert.deepEqual(pages, [...Array(4).fill('/cas/login'), '/pronote/professeur.html']);
    } finally {
      await setPortal(sim.url, { choice: 'none', relay: 'none', consent: false, code: false });
    }
  });

  it('a replaced window ends nothing; the new one ends with its own cancellation when closed', async () => {
    const seen = (await events(s, 'cas-auth-result')).length;
    const opened = (await entWindow(s)).opened;
    assert.equal((await open(sim.url)).ok, true);
    assert.equal((await open(sim.url)).ok, true);
    assert.equal((await entWindow(s)).opened, opened + 2);
    await delay(1000);
    assert.equal((await events(s, 'cas-auth-result')).length, seen, 'the leftover window gave a result');
    // Only a shown window has a close button to press.
    await invoke(s, 'show_cas_webview', {});
    await waitEntShown(s);
    await entWindow(s, { close: true });
    await waitEntClosed(s);
    await waitFor('the cancellation', async () => (await events(s, 'cas-auth-result')).length > seen);
    await delay(1000);
    const results = (await events(s, 'cas-auth-result')).slice(seen);
    assert.deepEqual(results, [{ html: null, ticket: null, error: 'Authentification annulée' }]);
  });
});

// A teacher who uses a screen reader must be able to sign in to the portal by
// hand. Orca starts once the ENT window's page runs, the order in which a web
// process is least likely to report to it.
describe('the ENT window with a screen reader', () => {
  let sim;
  let app;
  let orca;
  before(async () => {
    sim = await startSim(['--cas']);
    assert.ok(sim, 'pronote-sim is not built');
    app = await startApp();
  });
  after(async () => {
    await orca?.stop();
    await app?.close();
    await sim?.stop();
  });

  it("reads the portal's login form by keyboard", async () => {
    const s = app.session;
    assert.equal((await invoke(s, 'open_cas_webview', { pronoteUrl: sim.url, incognito: true, initScript: STAND_IN })).ok, true);
    await inEntPage(s, "document.querySelector('[name=password]')", 'return true;', 'the login form');
    assert.equal((await invoke(s, 'show_cas_webview', {})).ok, true);
    await waitEntShown(s);
    await focusWindow('Connexion Pronote');
    orca = await startOrca();
    // Orca presents the active window once it is up: from then on it follows the keys.
    await waitFor('Orca to present the window', () => orca.heard().some((u) => u.includes('Connexion Pronote')));
    const wanted = ['Identifiant', 'Mot de passe', 'Se connecter'];
    const heard = await tabUntilHeard(orca, wanted);
    for (const text of wanted) {
      assert.ok(heard.some((u) => u.includes(text)), `Orca never said "${text}": ${heard.join(' | ')}`);
    }
  });
});

// ---------------------------------------------------------------------------
// The teacher's way, through the sign-in page of the interface.

// Only usable elements: the ENT screens disable what is not ready yet.
const findUsable = (s, css, text) => findByName(s, css, text, { enabled: true });
// The screens redraw as sessions and automations settle: a button found just before a redraw
// is found again.
const press = (s, css, text) =>
  waitFor(`a press on ${css} "${text}"`, async () => {
    await s.click(await findUsable(s, css, text));
    return true;
  });
const bodyText = (s) => s.execute('return document.body.innerText;');
const waitText = (s, text) =>
  waitFor(`the text "${text}"`, async () => (await bodyText(s)).includes(text));
const waitPath = (s, want) =>
  waitFor(`the path ${want}`, async () => (await s.execute('return location.pathname;')) === want);

// The keys of the code keypad, by their exact digit.
async function typeCode(s, code) {
  for (const digit of code) {
    const key = await waitFor(`the keypad key ${digit}`, () =>
      s
        .execute(
          `return [...document.querySelectorAll('[aria-label="Pavé numérique"] button')]
             .find((b) => b.textContent.trim() === arguments[0] && !b.disabled) ?? null;`,
          [digit],
        )
        .then(ref),
    );
    await s.click(key);
  }
}

const TEACHER_NAME = 'M. MARTIN Julien';

// Back to the saved accounts, with the automated one selected: its keypad shows.
async function signOut(s) {
  await press(s, 'button', 'Deconnexion');
  // The automation is sealed and stored after the first sign-in has shown the
  // workspace: the account offers its keypad once the list says so.
  await findUsable(s, 'button', 'ENT automatique');
  await press(s, 'button', TEACHER_NAME);
  await findUsable(s, '[aria-label="Pavé numérique"] button', '1');
}

describe('ENT sign-in through the sign-in page', () => {
  let sim;
  let app;
  let s;
  before(async () => {
    // Identity providers on a page of hidden-only forms, and a relay that
    // posts itself: a recorded login is one click and one form.
    sim = await startSim(['--portal', 'choice=forms,relay=auto']);
    assert.ok(sim, 'pronote-sim is not built');
    app = await startApp();
    s = app.session;
  });
  after(async () => {
    if (s) await saveScreenshot(s, 'ent-login-last').catch(() => {});
    await app?.close();
    await sim?.stop();
  });

  it('a first login typed by hand in the ENT window, with automation chosen', async () => {
    const input = await waitFor('the address field', () =>
      s
        .execute(
          `const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'URL Pronote');
           return label ? document.getElementById(label.htmlFor) : null;`,
        )
        .then(ref),
    );
    await s.click(input);
    await s.sendKeys(input, sim.url);
    await press(s, 'button', 'Se connecter');
    await press(s, 'button', "Activer l'automatisation");
    await typeCode(s, CODE);
    // Nothing recorded yet: the window shows itself for the teacher.
    await waitEntShown(s);
    await clickText(s, "Personnel de l'Éducation nationale");
    await fillAndSubmit(s, { username: ENT.login, password: ENT.password });
    await waitEntClosed(s);
    await waitPath(s, '/apercu');
  });

  it('later sign-ins by code alone replay the steps with the window never shown', async () => {
    await signOut(s);
    await setPortal(sim.url, { forgetGrants: true });
    const opened = (await entWindow(s)).opened;
    await typeCode(s, CODE);
    await waitPath(s, '/apercu');
    const state = await entWindow(s);
    assert.equal(state.opened, opened + 1);
    assert.equal(state.shown, false, 'the ENT window was shown during a replay');
  });

  it('a new portal page is merged into the automation', async () => {
    await signOut(s);
    await setPortal(sim.url, { consent: true, forgetGrants: true });
    await typeCode(s, CODE);
    // The consent page is unknown to the recording: the window shows itself.
    await waitEntShown(s);
    await clickText(s, "J'accepte les conditions");
    await waitPath(s, '/apercu');

    // The next sign-in passes the consent page unseen too.
    await signOut(s);
    await setPortal(sim.url, { forgetGrants: true });
    await typeCode(s, CODE);
    await waitPath(s, '/apercu');
    assert.equal((await entWindow(s)).shown, false);
  });

  it('four wrong codes lock the account for 10 minutes', async () => {
    await signOut(s);
    for (const left of ['3 essais restants', '2 essais restants', '1 essai restant']) {
      await typeCode(s, '1111');
      await waitText(s, `Code incorrect (${left})`);
    }
    await typeCode(s, '1111');
    await waitText(s, 'Trop de tentatives');
    await waitText(s, 'Réessayez dans');
  });

  it('closing the ENT window gives "Authentification annulée"', async () => {
    await setPortal(sim.url, { forgetGrants: true });
    await press(s, 'button', 'Connexion manuelle');
    await waitEntShown(s);
    await entWindow(s, { close: true });
    await waitText(s, 'Authentification annulée');
    assert.equal((await entWindow(s)).open, false);
  });
});
