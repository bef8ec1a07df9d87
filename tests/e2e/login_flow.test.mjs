// Signing in like a teacher: the address, the credentials, Pronote's security
// PIN, saved accounts reconnected after a restart or in one click, switching
// between two accounts, and no accessibility violation on any sign-in screen.
// Runs the real program against two pronote-sim instances on loopback.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { assertAccessible, axeMissing } from './lib/axe.mjs';
import { findByName, ref } from './lib/elements.mjs';
import { invoke, saveScreenshot, startApp, startSim, waitFor } from './lib/harness.mjs';

const TEACHER = { username: 'demo', password: 'demo', name: 'M. MARTIN Julien' };
const PIN_TEACHER = { username: 'secu', password: 'secu-demo', pin: '1234', name: 'Mme BERNARD Sophie' };

// The first usable element matching `css` whose accessible name (label or text) holds `text`.
const findUsable = (s, css, text) => findByName(s, css, text, { enabled: true });

// The input labelled `label`.
function field(s, label) {
  return waitFor(`the field "${label}"`, () =>
    s.execute(
      `const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === arguments[0]);
       return label ? document.getElementById(label.htmlFor) : null;`,
      [label],
    ).then(ref),
  );
}

async function press(s, css, text) {
  await s.click(await findUsable(s, css, text));
}

// Replaces the field's text as a person would: select all, then type. Two
// separate key sequences: within one, the driver keeps Control held after the
// release key, so the text would arrive as shortcuts (Ctrl+H, Ctrl+T, ...) and
// the field would stay empty.
const SELECT_ALL = '\uE009a\uE000';
async function type(s, label, value) {
  const input = await field(s, label);
  await s.click(input);
  await s.sendKeys(input, SELECT_ALL);
  await s.sendKeys(input, value);
}

const path_ = (s) => s.execute('return location.pathname + location.search;');
const waitPath = (s, want) => waitFor(`the path ${want}`, async () => (await path_(s)) === want);
const bodyText = (s) => s.execute('return document.body.innerText;');
const waitText = (s, text) => waitFor(`the text "${text}"`, async () => (await bodyText(s)).includes(text));
const storedUser = (s) => s.execute("return JSON.parse(localStorage.getItem('kalvio_user') ?? 'null')?.name ?? null;");

// Today's courses as the data service gives them: what the overview must list.
async function todaysCourseCount(s) {
  const r = await invoke(s, 'data_fetch_timetable', {});
  assert.equal(r.ok, true, JSON.stringify(r.value));
  const today = await s.execute(
    `const p = new Intl.DateTimeFormat('fr-FR', { timeZone: 'Europe/Paris', day: '2-digit', month: '2-digit', year: 'numeric' });
     return p.format(new Date());`,
  );
  return (r.value.classes ?? []).filter((c) => c.startDate.startsWith(today)).length;
}

async function signInWithAddress(s, url, teacher) {
  await type(s, 'URL Pronote', url);
  await press(s, 'button', 'Se connecter');
  await field(s, 'Identifiant');
  await type(s, 'Identifiant', teacher.username);
  await type(s, 'Mot de passe', teacher.password);
  await press(s, 'button', 'Se connecter');
}

describe('sign-in and saved accounts', { skip: axeMissing }, () => {
  let sim;
  let pinSim;
  let app;
  before(async () => {
    sim = await startSim();
    pinSim = await startSim();
    assert.ok(sim && pinSim, 'pronote-sim is not built');
    app = await startApp({
      env: { ARDELLE_DEMO_URL: sim.url, ARDELLE_DEMO_USERNAME: 'demo', ARDELLE_DEMO_PASSWORD: 'demo' },
    });
  });
  after(async () => {
    if (app) {
      await saveScreenshot(app.session, 'login-flow-last').catch(() => {});
      await app.close();
    }
    await sim?.stop();
    await pinSim?.stop();
  });

  it('shows the address screen, its help and the credentials screen without accessibility violations', async () => {
    const s = app.session;
    await field(s, 'URL Pronote');
    await assertAccessible(s, 'url');
    await press(s, 'button', "Besoin d'aide ?");
    await waitText(s, 'Trouver mon URL');
    await assertAccessible(s, 'help');
    await press(s, 'button', 'Retour');
    await press(s, 'button', 'Se connecter');
    await waitText(s, "Entrez l'URL de votre Pronote");
  });

  it("shows Pronote's own message for a wrong password", async () => {
    const s = app.session;
    const expected = await invoke(s, 'auth_login_credentials', { url: sim.url, username: 'demo', password: 'wrong' });
    assert.equal(expected.ok, false);
    await signInWithAddress(s, sim.url, { ...TEACHER, password: 'wrong' });
    // Shown under the form, and spoken through the app's one announcer.
    assert.ok(await findUsable(s, '.login-error', expected.value.message));
    assert.ok(await findUsable(s, '[data-testid="announcer-assertive"]', expected.value.message));
    assert.equal(await path_(s), '/');
    await assertAccessible(s, 'credentials with an error');
    await press(s, 'button', 'Retour');
  });

  it("signs in with credentials and lands on the overview with today's courses", async () => {
    const s = app.session;
    await signInWithAddress(s, sim.url, TEACHER);
    await waitPath(s, '/apercu');
    const count = await todaysCourseCount(s);
    await waitText(s, 'Emploi du temps');
    await waitFor('the timeline', async () => {
      const shown = await s.execute("return document.querySelectorAll('.ov-timeline__item').length;");
      return count === 0 ? (await bodyText(s)).includes("Aucun cours aujourd'hui") : shown === count;
    });
    assert.equal(await storedUser(s), TEACHER.name);
    await assertAccessible(s, 'overview');
  });

  it('asks for the security PIN of a new device, then adds the account', async () => {
    const s = app.session;
    await s.navigate('app://localhost/?add=1');
    await signInWithAddress(s, pinSim.url, PIN_TEACHER);
    await field(s, 'PIN Pronote');
    await waitText(s, 'PIN de sécurité mobile');
    await assertAccessible(s, 'security-pin');
    await type(s, 'PIN Pronote', PIN_TEACHER.pin);
    await waitPath(s, '/apercu');
    assert.equal(await storedUser(s), PIN_TEACHER.name);
  });

  it('switches between the two accounts from the side bar', async () => {
    const s = app.session;
    await press(s, '.profile-switcher-button', '');
    await press(s, '[role="menuitem"]', TEACHER.name);
    await waitFor('the first account to be active', async () => (await storedUser(s)) === TEACHER.name);
    assert.equal(await path_(s), '/apercu');
  });

  it('reconnects both accounts silently after a restart', async () => {
    const home = app.home;
    await app.close();
    app = null;
    app = await startApp({ home });
    const s = app.session;
    await waitPath(s, '/apercu');
    assert.equal(await storedUser(s), TEACHER.name);
  });

  it('signs out, then reconnects in one click from the saved accounts', async () => {
    const s = app.session;
    await press(s, 'button', 'Deconnexion');
    await waitPath(s, '/');
    await waitText(s, 'Mes comptes');
    await assertAccessible(s, 'profiles');
    await press(s, '.login-profile__main', PIN_TEACHER.name);
    await waitPath(s, '/apercu');
    assert.equal(await storedUser(s), PIN_TEACHER.name);
  });
});
