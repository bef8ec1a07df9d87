// A teacher with a screen reader does the main tasks by keyboard alone: signs
// in and reaches the overview, takes a roll call, writes a lesson entry and
// moves through report cards. A real Orca listens; each step checks that it
// said the program's own label for the focused control, not Orca's words.
// The page is only read through WebDriver (where the focus is, what loaded):
// every action is a key press sent to the window, as a person's keyboard would.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startDemo } from './lib/demo.mjs';
import { count } from './lib/elements.mjs';
import { artifactsDir, waitFor } from './lib/harness.mjs';
import { focusWindow, heardSince, key, startOrca, tabTo, typeText } from './lib/orca.mjs';
import { walk } from './lib/walks.mjs';

// The focused element's accessible name as the page gives it (label, else text), and its check.
const NAME = `const name = (e) => (e?.getAttribute('aria-label') ?? e?.textContent ?? '').replace(/\\s+/g, ' ').trim();`;
const focusedIs = (css, text) =>
  `${NAME} const e = document.activeElement;
   return e?.matches(${JSON.stringify(css)}) && ${text === undefined ? 'true' : `name(e).includes(${JSON.stringify(text)})`};`;
const focusedName = (s) => s.execute(`${NAME} return name(document.activeElement);`);
const pathname = (s) => s.execute('return location.pathname;');
const announced = (s, text) =>
  s.execute(
    "const t = document.querySelector('[data-testid=announcer-polite]')?.textContent ?? ''; return t.includes(arguments[0]) ? t : null;",
    [text],
  );

describe('the main tasks with a screen reader', () => {
  let demo;
  let app;
  let orca;
  before(async () => {
    // Orca listens before the program starts.
    orca = await startOrca();
    demo = await startDemo();
    app = demo.app;
    await waitFor('the address field to hold the focus', () =>
      app.session.execute("return document.activeElement?.tagName === 'INPUT';"),
    );
    await focusWindow('Ardelle');
  });
  after(async () => {
    // Everything Orca said, for whoever reads a failure.
    if (orca) fs.writeFileSync(path.join(artifactsDir, 'main-tasks-heard.txt'), orca.heard().join('\n'));
    await orca?.stop();
    await demo?.stop('main-tasks-screen-reader-last');
  });

  // Moves along the side bar (backwards from the page) to `label` and opens it.
  async function openFromSideBar(s, label, path, heard) {
    const mark = orca.heard().length;
    await tabTo(s, focusedIs('.sidebar-link', label), 30, [], 'shift+Tab');
    heard.push(await heardSince(orca, mark, label));
    key('Return');
    await waitFor(`the page ${path}`, async () => (await pathname(s)) === path);
    // The new page gives its heading the focus once drawn; keys pressed before that would
    // start from the top of the window.
    await waitFor('the focus in the page', () =>
      s.execute("return document.activeElement?.closest('#main-content') != null;"),
    );
  }

  it('signs in with the demonstration account and hears the overview', async () => {
    await walk('Se connecter et ouvrir l’aperçu', 'Orca et clavier', async (heard) => {
      const s = app.session;
      const mark = orca.heard().length;
      await tabTo(s, focusedIs('button', 'Demo'), 10);
      heard.push(await heardSince(orca, mark, 'Demo'));
      key('Return');
      await waitFor('the overview', async () => (await pathname(s)) === '/apercu');
      // The focus lands on the overview's heading, said by its name.
      await waitFor('the focus on the heading', () => s.execute(focusedIs('h1', 'Aperçu')), 10_000).catch(
        async () => {
          throw new Error(
            `focus on ${await s.execute('return document.activeElement?.outerHTML.slice(0, 200);')}`,
          );
        },
      );
      // Orca 43 is not told of a focus given to a heading on this engine (its "where am I" key
      // still names the window), so the heading's focus is checked in the page; the next Tab
      // is heard again, in the overview.
      const onOverview = orca.heard().length;
      await tabTo(s, "return document.activeElement?.closest('.ov-page') !== null;", 3);
      heard.push(await heardSince(orca, onOverview, await focusedName(s)));
    });
  });

  it(
    'takes a roll call: picks a course, marks a student absent and saves',
    async () => {
      await walk('Faire l’appel', 'Orca et clavier', async (heard) => {
        const s = app.session;
        await openFromSideBar(s, "Faire l'appel", '/appel', heard);
        // Back a day at a time until a day whose courses have started (today's may not have).
        const started = () =>
          s.execute(
            "return document.querySelectorAll('.at-course').length > 0 && !document.querySelector('.at-veil') && document.querySelectorAll('.at-presence:not([disabled])').length > 0;",
          );
        const loaded = () =>
          s
            .execute("return !document.querySelector('.loading, [aria-busy=true], [role=status] .spinner');")
            .catch(() => false);
        await waitFor('the day', loaded);
        for (let day = 0; day < 10; ++day) {
          if (await waitFor('a course', started, 3_000).catch(() => false)) break;
          if (!(await s.execute(focusedIs('button', 'Jour précédent')))) {
            await tabTo(s, focusedIs('button', 'Jour précédent'), 5, [], 'shift+Tab');
          }
          key('Return');
        }
        // Pick a course from the day's list: it is said by its subject.
        const course = await s.execute(
          "return document.querySelector('.at-course .at-course__subject')?.textContent ?? null;",
        );
        assert.ok(course, 'no course to call');
        let mark = orca.heard().length;
        await tabTo(s, focusedIs('.at-course', course), 40);
        heard.push(await heardSince(orca, mark, course));
        key('Return');
        await waitFor('the sheet', () =>
          s.execute(
            "return document.querySelector('.at-course[aria-pressed=true] .at-course__subject')?.textContent === arguments[0] && document.querySelectorAll('.at-presence').length > 0;",
            [course],
          ),
        );
        // The first student's presence, said with the student's name and state.
        mark = orca.heard().length;
        await tabTo(s, focusedIs('.at-presence'), 10);
        const student = (await focusedName(s)).split(' : ')[0];
        heard.push(await heardSince(orca, mark, student));
        const toggled = orca.heard().length;
        key('space');
        await waitFor('the absence', () => s.execute(focusedIs('.at-presence', `${student} : absent`)));
        // The toggle's new state is said at once. Orca 43 neither says nor reads again a name
        // changed in a page (it keeps the one it cached), so the page's own word is checked there.
        heard.push(await heardSince(orca, toggled, /./));
        // On to the button that sends the changes, and the save.
        mark = orca.heard().length;
        await tabTo(s, focusedIs('.at-changes button', 'Valider'), 120);
        heard.push(await heardSince(orca, mark, 'Valider'));
        const saved = orca.heard().length;
        key('Return');
        await waitFor('the roll call to be sent', async () => (await count(s, '.at-changes')) === 0);
        // The focus is not lost with the bar that went: it is on the roll call's state.
        heard.push(await heardSince(orca, saved, 'Appel fait'));
      });
    },
  );

  it(
    'writes a lesson entry: opens a card editor, types a title and saves',
    async () => {
      await walk('Remplir le cahier de textes', 'Orca et clavier', async (heard) => {
        const s = app.session;
        await openFromSideBar(s, 'Cahier de textes', '/cahier-de-textes', heard);
        await waitFor(
          'a card',
          async () => (await count(s, '.lb-card button[aria-label^="Modifier le cahier de textes"]')) > 0,
        );
        let mark = orca.heard().length;
        await tabTo(s, focusedIs('button', 'Modifier le cahier de textes'), 20);
        const edit = await focusedName(s);
        heard.push(await heardSince(orca, mark, edit));
        mark = orca.heard().length;
        key('Return');
        // The editor opens with the focus inside it, on its first field.
        await waitFor('the editor', async () => (await count(s, '.lb-editor select')) > 0);
        await tabTo(s, focusedIs('input[type=text]'), 5);
        heard.push(await heardSince(orca, mark, 'Titre'));
        key('ctrl+a');
        typeText('Lecture orale');
        await waitFor('the title', () =>
          s.execute("return document.activeElement?.value === 'Lecture orale';"),
        );
        mark = orca.heard().length;
        await tabTo(s, focusedIs('.lb-editor__actions button', 'Enregistrer'), 20);
        heard.push(await heardSince(orca, mark, 'Enregistrer'));
        key('Return');
        await waitFor('the save', async () => (await count(s, '.lb-unsaved')) === 0);
        // The result is announced through the live region, which Orca 43 does not speak on
        // this engine: the announcement is read in the page.
        heard.push(`[annonce] ${await waitFor('the announcement', () => announced(s, 'Cahier de textes enregistré'))}`);
      });
    },
  );

  it(
    'opens a report card: chooses a class and moves to the next student',
    async () => {
      await walk('Consulter un bulletin', 'Orca et clavier', async (heard) => {
        const s = app.session;
        await openFromSideBar(s, 'Bulletins', '/bulletin', heard);
        let mark = orca.heard().length;
        await tabTo(s, focusedIs('select'), 10);
        heard.push(await heardSince(orca, mark, 'Classe'));
        const before = await s.execute('return document.activeElement.value;');
        mark = orca.heard().length;
        key('Down');
        await waitFor('a class chosen', () =>
          s.execute(
            'return document.activeElement.value !== arguments[0] && document.activeElement.value !== "";',
            [before],
          ),
        );
        const className = await s.execute('return document.activeElement.selectedOptions[0].textContent;');
        heard.push(await heardSince(orca, mark, className));
        await waitFor('a report card', async () => (await count(s, '.rc-student')) > 0);
        const first = await s.execute(
          "return document.querySelector('.rc-picker-button')?.textContent.trim();",
        );
        mark = orca.heard().length;
        await tabTo(s, focusedIs('button', 'Élève suivant'), 10);
        heard.push(await heardSince(orca, mark, 'Élève suivant'));
        key('Return');
        await waitFor('the next student', () =>
          s.execute(
            "return document.querySelector('.rc-picker-button')?.textContent.trim() !== arguments[0];",
            [first],
          ),
        );
        const next = await s.execute(
          "return document.querySelector('.rc-picker-button')?.textContent.trim();",
        );
        // The arrow keeps the focus; the report card that came is announced through the live
        // region, which Orca 43 does not speak on this engine: it is read in the page.
        heard.push(`[annonce] ${await waitFor('the announcement', () => announced(s, next.replace(/^Élève\s*:\s*/, '')))}`);
      });
    },
  );
});
