// The lesson book and the roll call against pronote-sim: a lesson entry with
// homework is written and read back, a roll call (an absence, a lateness, an
// observation) is taken through a session that expires on its first save and
// read back, the overview's pending panels follow it, and neither screen has
// accessibility violations. The instance drops the session on the first roll
// call it receives, so the roll call goes through the reconnection.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertAccessible, axeMissing } from './lib/axe.mjs';
import { count, ELEMENT, findByName, textOf } from './lib/elements.mjs';
import { startDemo } from './lib/demo.mjs';
import { invoke, makeHome, repoRoot, waitFor } from './lib/harness.mjs';

const SELECT_ALL = '\uE009a\uE000';
const ENTER = '\uE007';

// An in-app move, as a link of the page makes it (the router follows the
// history). The sign-in may still redirect once just after the overview shows:
// the move is made again until the page is there.
async function go(s, path) {
  const target = path.split('?')[0];
  await waitFor(`the page ${target}`, async () => {
    const where = await s.execute('return location.pathname;');
    if (where === target) return true;
    await s.execute(
      "history.pushState({}, '', arguments[0]); window.dispatchEvent(new PopStateEvent('popstate')); return true;",
      [path],
    );
    await new Promise((r) => setTimeout(r, 500));
    return (await s.execute('return location.pathname;')) === target;
  });
}

// Toasts sit outside the page's landmarks (a finding of the shell's, not of these
// screens): the check waits for them to go.
async function accessible(s, screen) {
  await waitFor('the toasts to go', async () => (await count(s, '.toast-content')) === 0, 15_000);
  await assertAccessible(s, screen);
}

function pressEnter(s) {
  const key = (type) => ({ type, value: '\uE007' });
  return s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [key('keyDown'), key('keyUp')] }] });
}

async function call(s, cmd, args = {}) {
  const r = await invoke(s, cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r.value)}`);
  return r.value;
}

// "dd/mm/yyyy hh:mm" (Paris) as an instant, and its yyyy-mm-dd day.
function parisInstant(text) {
  const [d, m, y, hh, mm] = text.match(/\d+/g).map(Number);
  const guess = Date.UTC(y, m - 1, d, hh, mm);
  const offset = (t) => {
    const p = {};
    for (const x of new Intl.DateTimeFormat('en-CA', {
      timeZone: 'Europe/Paris', hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit',
    }).formatToParts(new Date(t))) p[x.type] = x.value;
    return Date.UTC(+p.year, +p.month - 1, +p.day, +p.hour, +p.minute) - t;
  };
  return guess - offset(guess);
}
const isoDay = (text) => {
  const [d, m, y] = text.slice(0, 10).split('/');
  return `${y}-${m}-${d}`;
};
const clock = (text) => text.slice(11, 16);

// The latest lesson of this week or the last one that has started and is held: its roll call is open.
async function pastLesson(s) {
  const today = new Date();
  for (const back of [0, 7, 14]) {
    const day = new Date(today.getTime() - back * 86_400_000).toISOString().slice(0, 10);
    const { classes = [] } = await call(s, 'data_fetch_timetable', { date: day });
    const held = classes
      .filter((c) => c.is === 'lesson' && !c.canceled && !c.exempted && !c.test && (c.groupNames ?? []).length > 0)
      .filter((c) => !/annul|absent|supprim/i.test(c.status ?? '') && ![1, 3, 4].includes(c.kind))
      .filter((c) => parisInstant(c.endDate) < Date.now())
      .sort((a, b) => parisInstant(b.startDate) - parisInstant(a.startDate));
    if (held.length > 0) return held[0];
  }
  throw new Error('the fixture school has no past lesson in the last three weeks');
}

// The demonstration school with every roll call still to take. By default it
// starts with this week's earlier roll calls taken, which leaves none open among
// the last school days before the day's first lesson or at the weekend.
function fixtureWithOpenRollCalls() {
  const school = JSON.parse(fs.readFileSync(path.join(repoRoot, 'sim/fixture/school.json'), 'utf8'));
  const file = path.join(makeHome('fixture'), 'school.json');
  fs.writeFileSync(file, JSON.stringify({ ...school, school: { ...school.school, attendance: {} } }));
  return file;
}

describe('lesson book and roll call', { skip: axeMissing }, () => {
  let demo;
  let app;
  let course;
  before(async () => {
    demo = await startDemo({
      simArgs: ['--fixture', fixtureWithOpenRollCalls(), '--fault', 'expired:SaisieAbsences:1'],
      signIn: true,
    });
    app = demo.app;
    course = await pastLesson(app.session);
  });
  after(() => demo?.stop('lesson-attendance-last'));

  it('writes a lesson entry with homework and reads it back', async () => {
    const s = app.session;
    await go(s, `/cahier-de-textes?date=${isoDay(course.startDate)}&courseId=${encodeURIComponent(course.id)}&edit=true`);
    const text = await waitFor('the editor', () => s.find('.lb-editor textarea').catch(() => null));
    await accessible(s, 'lesson book editor');
    const title = await findByName(s, '.lb-editor input[type="text"]', '');
    // What the fixture already holds is replaced.
    await s.sendKeys(title, SELECT_ALL);
    await s.sendKeys(title, 'Essai de bout en bout');
    await s.sendKeys(text, SELECT_ALL);
    await s.sendKeys(text, `Première ligne${ENTER}Seconde < ligne`);
    await s.click(await findByName(s, 'button', 'Ajouter un travail a faire'));
    const dialog = await findByName(s, '[role="dialog"]', 'Ajouter un travail');
    assert.ok(dialog);
    const description = await waitFor('the homework text', () => s.find('[role="dialog"] textarea').catch(() => null));
    await s.sendKeys(description, 'Relire la leçon');
    // The default date may be missing on this page: give one.
    await s.execute(
      `const input = document.querySelector('[role="dialog"] input[type="date"]');
       if (!input.value) {
         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
         set.call(input, arguments[0]);
         input.dispatchEvent(new Event('input', { bubbles: true }));
       }
       return true;`,
      [isoDay(course.startDate)],
    );
    await s.click(await findByName(s, '[role="dialog"] button', 'Ajouter'));
    await findByName(s, '.lb-homework li', '(nouveau)');
    await s.click(await findByName(s, '.lb-editor button', 'Enregistrer'));
    await waitFor('the save', async () => (await count(s, '.lb-unsaved')) === 0 && (await count(s, '.lb-homework li.is-new')) === 0);
    assert.equal(await count(s, '.lb-editor .lb-error'), 0, await textOf(s, '.lb-error'));

    const page = await call(s, 'data_cahier_load', { courseId: course.id, weekNumber: course.weekNumber });
    const [entry] = page.entries;
    assert.ok(entry, 'the entry was created');
    const html = String(entry.contents[0].description);
    assert.match(html, /<b>Essai de bout en bout<\/b><br>Première ligne<br>Seconde &lt; ligne/);
    assert.ok(
      entry.homework.some((h) => String(h.description).includes('Relire la leçon')),
      JSON.stringify(entry.homework),
    );
    // The editor shows what Pronote now holds.
    assert.equal(await s.execute("return document.querySelector('.lb-editor textarea').value;"), 'Première ligne\nSeconde < ligne');
  });

  it("lists the lesson's roll call as not taken on the overview", async () => {
    const s = app.session;
    const tasks = await call(s, 'data_fetch_pending_tasks');
    assert.ok(
      tasks.pendingAttendance.some((i) => i.id === course.id),
      `${course.id} in ${JSON.stringify(tasks.pendingAttendance)}`,
    );
    await go(s, '/apercu');
    await waitFor('the pending roll calls', async () => /Appels non faits \(\d+\)/.test(await textOf(s, '#ov-appel')));
  });

  it('keeps the roll call through an expired session and sends it again', async () => {
    const s = app.session;
    const time = `${clock(course.startDate)} - ${clock(course.endDate)}`;
    const query = new URLSearchParams({
      date: isoDay(course.startDate),
      subject: course.subject?.name ?? '',
      class: course.groupNames.join(', '),
      time,
    });
    await go(s, `/appel?${query.toString().replace(/\+/g, '%20')}`);
    await waitFor('the sheet', async () => (await count(s, '.at-presence')) >= 3);
    assert.match(await textOf(s, '.at-course.is-selected'), new RegExp(time));
    await accessible(s, 'roll call');
    const rows = await s.execute(
      "return [...document.querySelectorAll('.at-table tbody tr')].slice(0, 3).map((r) => r.querySelector('.at-presence').getAttribute('aria-label').split(' : ')[0]);",
    );
    const [absent, late, observed] = rows;

    // An absence: the presence button, by keyboard.
    const toggle = await findByName(s, '.at-presence', `${absent} : présent`);
    await s.execute('arguments[0].focus(); return true;', [{ [ELEMENT]: toggle }]);
    await pressEnter(s);
    await findByName(s, '.at-presence', `${absent} : absent`);
    // A lateness, with the default minutes.
    await s.click(await findByName(s, '.at-add-report', late));
    await s.click(await findByName(s, '.at-panel label', 'Retard'));
    await waitFor('the minutes', () => s.execute("return document.querySelector('.at-panel input[type=number]')?.value === '5';"));
    await accessible(s, 'report panel');
    await s.execute("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    await waitFor('the panel to close', async () => (await count(s, '.at-panel')) === 0);
    // An observation.
    await s.click(await findByName(s, '.at-add-report', observed));
    await s.click(await findByName(s, '.at-panel label', 'Observation'));
    await s.execute("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    await waitFor('three students changed', async () => (await textOf(s, '.at-changes')).includes('3 eleves modifies'));

    await s.click(await findByName(s, '.at-changes button', 'Valider'));
    // The session was dropped: the changes stay, the program reconnects and offers to send them.
    const resend = await findByName(s, '.session-recovery button', 'Renvoyer les modifications');
    assert.match(await textOf(s, '.at-changes'), /3 eleves modifies/);
    await findByName(s, '.at-presence', `${absent} : absent`);
    await s.click(resend);
    await waitFor('the roll call to be sent', async () => (await count(s, '.at-changes')) === 0);
    await waitFor('the done switch', () =>
      s.execute("return document.querySelector('.at-done')?.getAttribute('aria-checked') === 'true';"),
    );

    const sheet = await call(s, 'data_fetch_attendance_sheet', { courseId: course.id, date: isoDay(course.startDate) });
    const byName = (n) => sheet.students.find((st) => st.name === n);
    assert.equal(byName(absent).flags.absence, true);
    assert.equal(byName(late).flags.retard, true);
    assert.equal(byName(late).events.find((e) => e.type === 14)?.retardMinutes, 5);
    assert.equal(byName(observed).flags.observations, true);
  });

  it('no longer lists the roll call once taken', async () => {
    const s = app.session;
    const tasks = await call(s, 'data_fetch_pending_tasks');
    assert.ok(!tasks.pendingAttendance.some((i) => i.id === course.id), JSON.stringify(tasks.pendingAttendance));
    assert.ok(!tasks.pendingCahier.some((i) => i.id === course.id), JSON.stringify(tasks.pendingCahier));
    await go(s, '/apercu');
    await waitFor('the pending panels', async () => (await textOf(s, '#ov-appel')).startsWith('Appels non faits'));
    await accessible(s, 'overview');
  });
});
