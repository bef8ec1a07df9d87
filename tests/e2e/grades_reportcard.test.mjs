// The gradebook and the report cards against pronote-sim: a class's grades
// open from the side bar with one row per student, an assignment's statistics
// open and close, three report cards are walked through with the keyboard, a
// student's evolution opens from their name, and no screen or dialog has
// accessibility violations.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { assertAccessible, axeMissing } from './lib/axe.mjs';
import { startDemo } from './lib/demo.mjs';
import { count, findByName } from './lib/elements.mjs';
import { invoke, waitFor } from './lib/harness.mjs';

const ENTER = '\uE007';

const textOf = (s, css) =>
  s.execute('return document.querySelector(arguments[0])?.textContent ?? null;', [css]);
const pathname = (s) => s.execute('return location.pathname + location.search;');

describe('gradebook and report cards', { skip: axeMissing }, () => {
  let demo;
  let app;
  before(async () => {
    demo = await startDemo({ signIn: true });
    app = demo.app;
  });
  after(() => demo?.stop('grades-last'));

  it("opens a class's grades from the side bar and an assignment's statistics", async () => {
    const s = app.session;
    const classes = await invoke(s, 'data_fetch_classes', {});
    assert.equal(classes.ok, true, JSON.stringify(classes.value));
    const first = classes.value[0];

    await s.click(await findByName(s, 'a', 'Notes', { exact: true }));
    await waitFor('the grade table', async () => (await count(s, '.gb-table tbody tr')) > 0);
    await waitFor('the address to follow the choices', async () =>
      (await pathname(s)).startsWith(`/grades?classId=${encodeURIComponent(first.id)}&service=`),
    );
    // The same rows the data service gives, under real header cells.
    const query = new URLSearchParams((await pathname(s)).split('?')[1]);
    const page = await invoke(s, 'data_fetch_grades', {
      class: first.id,
      service: query.get('service'),
      period: query.get('period'),
    });
    assert.equal(page.ok, true, JSON.stringify(page.value));
    assert.equal(await count(s, '.gb-table tbody tr'), page.value.students.length);
    assert.equal(await count(s, '.gb-table thead th[scope="col"]'), page.value.assignments.length + 1);
    assert.equal(await count(s, '.gb-table tbody th[scope="row"]'), page.value.students.length);
    assert.match(await textOf(s, '.gb-table tfoot'), /^Moyenne de classe/);
    await assertAccessible(s, 'gradebook');

    const [stats] = await s.findAll('.gb-stats-button');
    await s.click(stats);
    await waitFor('the statistics dialog', async () => (await count(s, '[role="dialog"]')) === 1);
    assert.equal(await textOf(s, '[role="dialog"] .modal-header'), 'Statistiques');
    await assertAccessible(s, 'assignment statistics');
    await s.execute(
      "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));",
    );
    await waitFor('the dialog to close', async () => (await count(s, '[role="dialog"]')) === 0);
  });

  it('moves through three report cards with the keyboard', async () => {
    const s = app.session;
    await s.click(await findByName(s, 'a', 'Bulletins', { exact: true }));
    const caption = () => textOf(s, '.rc-table caption');
    await waitFor('a report card', async () => (await caption()) !== null);
    await assertAccessible(s, 'report card');

    const seen = [await caption()];
    for (let i = 0; i < 3; i += 1) {
      const next = await findByName(s, 'button', 'Élève suivant', { exact: true });
      await s.sendKeys(next, ENTER);
      await waitFor(`report card ${i + 2}`, async () => {
        const now = await caption();
        return now !== null && now !== seen.at(-1);
      });
      seen.push(await caption());
    }
    assert.equal(new Set(seen).size, 4, seen.join(' | '));
    // The picker names the student whose report card is shown, and the address follows.
    const shown = seen.at(-1).replace(/^Bulletin de /, '');
    assert.equal((await textOf(s, '.rc-picker-button'))?.trim(), shown);
    assert.match(
      decodeURIComponent(await pathname(s)),
      new RegExp(`student=${shown.replace(/\s/g, '[+ ]')}`),
    );
    await assertAccessible(s, 'report card after moving');

    // A student's name offers their evolution, drawn over whichever screen is open.
    await s.click(await s.find('.rc-student .entity-link-button'));
    await s.click(await findByName(s, 'button', "Voir l'évolution", { exact: true }));
    await waitFor(
      'the evolution dialog',
      async () => (await textOf(s, '[role="dialog"] .modal-header')) === 'Évolution des notes',
    );
    await waitFor(
      'the series or its absence',
      async () => (await count(s, '.ss-svg, .stats-empty, .stats-error')) === 1,
    );
    assert.equal(await count(s, '.stats-error'), 0, await textOf(s, '.stats-error'));
    await assertAccessible(s, 'student evolution');
  });
});
