// A teacher with a screen reader chooses the recipient of a new discussion by
// keyboard alone, hears a thread open on its subject, then its messages one
// heading at a time, and answers it. A real Orca listens; the test checks the program's own
// texts in what it would say, not Orca's words.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { count, findByName } from './lib/elements.mjs';
import { startDemo } from './lib/demo.mjs';
import { waitFor } from './lib/harness.mjs';
import { focusWindow, heardSince, key, pressUntilHeard, startOrca, tabTo, typeText } from './lib/orca.mjs';
import { walk } from './lib/walks.mjs';

describe('messaging with a screen reader', () => {
  let demo;
  let app;
  let orca;
  before(async () => {
    // Orca listens before the program starts.
    orca = await startOrca();
    demo = await startDemo({ signIn: true });
    app = demo.app;
    const s = app.session;
    await s.click(await findByName(s, 'nav a', 'Messages'));
    await waitFor('the discussion list', async () => (await count(s, '.msg-row')) > 0);
    await focusWindow('Ardelle');
  });
  after(async () => {
    await orca?.stop();
    await demo?.stop('messages-screen-reader-last');
  });

  it('chooses a student in the new-discussion dialog by keyboard', async () => {
    await walk("Choisir le destinataire d'une nouvelle discussion", 'Orca et clavier', async (heard) => {
      const s = app.session;
      await s.click(await findByName(s, 'button', 'Nouveau'));
      await waitFor('the recipients', async () => (await count(s, '.nd-person')) > 0);
      await tabTo(s, "return document.activeElement?.getAttribute('role') === 'tab';");
      await pressUntilHeard(orca, 'Right', 'Élèves');
      const first = await waitFor('the students', () =>
        s.execute(
          "return document.querySelector('[role=tab][aria-selected=true]')?.textContent === 'Élèves' && document.querySelector('.nd-person__name')?.firstChild.textContent;",
        ),
      );
      // Past the class filter and the search field, the first student's check box, heard by name.
      const mark = orca.heard().length;
      await tabTo(s, "return document.activeElement?.type === 'checkbox';");
      await heardSince(orca, mark, first);
      key('space');
      await waitFor('the student to be chosen', () =>
        s.execute(
          `return [...document.querySelectorAll('.nd-chip button')].some((b) => b.getAttribute('aria-label') === 'Retirer ' + arguments[0]);`,
          [first],
        ),
      );
      heard.push(...orca.heard().filter((u) => u.includes('Élèves') || u.includes(first)));
      key('Escape');
      await waitFor('the dialog to close', async () => (await count(s, '[role=dialog]')) === 0);
    });
  });

  it('hears a thread on its subject, then its first message by heading', async () => {
    await walk('Lire un message', 'Orca et clavier', async (heard) => {
      const s = app.session;
      const { subject, author } = await s.execute(
        `const row = document.querySelectorAll('.msg-row')[2];
       return { subject: row.querySelector('.msg-row__subject').textContent,
                author: row.querySelector('.msg-participant').textContent };`,
      );
      // From "Nouveau", where the closed dialog gave the focus back, Tab down the list and open the row.
      await tabTo(
        s,
        "return document.activeElement?.classList.contains('msg-row') && document.activeElement.textContent.includes(arguments[0]);",
        6,
        [subject],
      );
      // As a person would, press Return once the row was said.
      await heardSince(orca, 0, subject);
      const start = orca.heard().length;
      key('Return');
      await waitFor('the thread', async () => (await count(s, '.msg-card')) > 0);
      // The focus lands on the way back, said with the subject it describes.
      await heardSince(orca, start, 'Retour aux discussions');
      await heardSince(orca, start, subject);
      // Orca's next-heading key: the subject, then the first (oldest) message, its author first.
      const mark = orca.heard().length;
      for (
        let i = 0;
        i < 3 &&
        !orca
          .heard()
          .slice(mark)
          .some((u) => u.includes(author));
        ++i
      ) {
        const before = orca.heard().length;
        key('h');
        await waitFor('Orca to speak', () => orca.heard().length > before, 3_000).catch(() => {});
      }
      await heardSince(orca, mark, author);
      heard.push(
        ...orca.heard().filter((u) => [subject, author, 'Retour aux discussions'].some((w) => u.includes(w))),
      );
    });
  });

  it('answers the open thread from its reply box', async () => {
    await walk('Répondre à un message', 'Orca et clavier', async (heard) => {
      const s = app.session;
      const before = await count(s, '.msg-card');
      let mark = orca.heard().length;
      await tabTo(s, "return document.activeElement?.id === 'msg-reply-text';", 20);
      heard.push(await heardSince(orca, mark, 'Répondre'));
      typeText('Merci, je regarde cela.');
      await waitFor('the text', () =>
        s.execute("return document.activeElement?.value === 'Merci, je regarde cela.';"),
      ).catch(async (e) => {
        const where = await s.execute('return [document.activeElement?.outerHTML.slice(0, 120), document.activeElement?.value];');
        throw new Error(`${e.message}: ${JSON.stringify(where)}; heard ${JSON.stringify(orca.heard().slice(-8))}`);
      });
      // Return sends; the box empties and the reply joins the thread.
      key('Return');
      await waitFor('the reply in the thread', async () => (await count(s, '.msg-card')) === before + 1);
      assert.equal(await s.execute("return document.getElementById('msg-reply-text').value;"), '');
      // The result is announced through the live region, which Orca 43 does not speak on this
      // engine: the announcement is read in the page.
      heard.push(
        `[annonce] ${await waitFor('the announcement', () =>
          s.execute(
            "const t = document.querySelector('[data-testid=announcer-polite]')?.textContent ?? ''; return t.includes('Réponse envoyée') ? t : null;",
          ),
        )}`,
      );
      // The focus stays in the box, ready for another message.
      assert.equal(await s.execute('return document.activeElement?.id;'), 'msg-reply-text');
    });
  });
});
