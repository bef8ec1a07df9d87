// The week's timetable and the day overview against pronote-sim: the grid
// shows the week the data service gives, week navigation loads the next one,
// a course opens its card, and no screen has accessibility violations.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { assertAccessible, axeMissing } from './lib/axe.mjs';
import { startDemo } from './lib/demo.mjs';
import { count, findByName } from './lib/elements.mjs';
import { invoke, waitFor } from './lib/harness.mjs';

const heading = (s) => s.execute("return document.querySelector('.tt-title')?.textContent ?? null;");

// Weekday courses of a week as the data service gives them: the grid leaves out the weekend.
async function weekdayCourses(s, isoMonday) {
  const r = await invoke(s, 'data_fetch_timetable', { date: isoMonday });
  assert.equal(r.ok, true, JSON.stringify(r.value));
  return (r.value.classes ?? []).filter((c) => {
    const [d, m, y] = c.startDate.slice(0, 10).split('/').map(Number);
    const day = new Date(Date.UTC(y, m - 1, d)).getUTCDay();
    return day >= 1 && day <= 5;
  });
}

describe('timetable and overview', { skip: axeMissing }, () => {
  let demo;
  let app;
  before(async () => {
    demo = await startDemo({ signIn: true });
    app = demo.app;
  });
  after(() => demo?.stop('timetable-last'));

  it('draws the current week and moves to the next one', async () => {
    const s = app.session;
    await s.click(await findByName(s, 'a', 'EDT'));
    const monday = await s.execute(
      `const p = {};
       for (const x of new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Paris', year: 'numeric', month: '2-digit', day: '2-digit', weekday: 'short' }).formatToParts(new Date())) p[x.type] = x.value;
       const back = (['Mon','Tue','Wed','Thu','Fri','Sat','Sun'].indexOf(p.weekday));
       const d = new Date(Date.UTC(+p.year, +p.month - 1, +p.day - back, 12));
       return d.toISOString().slice(0, 10);`,
    );
    const expected = await weekdayCourses(s, monday);
    // The screen's code loads on its first visit: wait for the screen itself, then its courses.
    await waitFor(
      'the week grid',
      async () => (await heading(s)) !== null && (await count(s, '.tt-block')) === expected.length,
    );
    const title = await heading(s);
    assert.match(title, /^Semaine du .+ au .+$/);
    await assertAccessible(s, 'timetable');

    await s.click(await findByName(s, 'button', 'Semaine suivante'));
    await waitFor('the next week', async () => (await heading(s)) !== title && (await count(s, '.tt-spinner')) === 0);
    await findByName(s, 'button', "Aujourd'hui");
    await s.click(await findByName(s, 'button', "Aujourd'hui"));
    await waitFor('the current week again', async () => (await heading(s)) === title);
  });

  it('opens a course card and closes it with Escape', async () => {
    const s = app.session;
    await waitFor('a course', async () => (await count(s, '.tt-block')) > 0);
    const [block] = await s.findAll('.tt-block');
    await s.click(block);
    const card = await findByName(s, '[role="dialog"]', '');
    assert.ok(card);
    await assertAccessible(s, 'course card');
    await s.execute("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await waitFor('the card to close', async () => (await count(s, '.tt-card')) === 0);
  });

  it('opens the week picker with the terms', async () => {
    const s = app.session;
    await s.click(await findByName(s, 'button', 'Choisir une semaine'));
    await waitFor('the picker', async () => (await count(s, '.tt-picker')) === 1);
    assert.ok((await count(s, '.tt-picker__period')) > 0, 'the sim school has terms');
    await assertAccessible(s, 'week picker');
  });
});
