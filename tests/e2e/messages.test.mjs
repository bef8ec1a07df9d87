// Messaging against pronote-sim: opening an unread discussion lowers the
// badge, a reply and a new discussion reach the simulator and read back, and
// the list, the thread and the new-discussion dialog have no accessibility
// violations.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { count, elementArg, findByName, ref } from './lib/elements.mjs';
import { assertAccessible, axeMissing } from './lib/axe.mjs';
import { startDemo } from './lib/demo.mjs';
import { invoke, waitFor } from './lib/harness.mjs';

// The check box whose label holds the name.
function checkboxFor(s, name) {
  return waitFor(`the check box of ${name}`, () =>
    s
      .execute(
        `return [...document.querySelectorAll('input[type="checkbox"]')]
         .find((b) => [...b.labels].some((l) => l.textContent.includes(arguments[0]))) ?? null;`,
        [name],
      )
      .then(ref),
  );
}

// WebDriver's keys for the actions below.
const KEY = { tab: '\uE004', left: '\uE012', right: '\uE014' };

// Presses keys, one after the other, where the focus is.
function keys(s, ...pressed) {
  const actions = pressed.flatMap((value) => [
    { type: 'keyDown', value },
    { type: 'keyUp', value },
  ]);
  return s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

// What the side bar says of the unread total (its badge is hidden from screen readers, this text is not).
const unreadTotal = (s) =>
  s.execute(
    `const link = [...document.querySelectorAll('nav a')].find((a) => a.getAttribute('href') === '/messages');
     const m = /(\\d+) non lus/.exec(link?.textContent ?? '');
     return m ? Number(m[1]) : 0;`,
  );

async function discussions(s) {
  const r = await invoke(s, 'data_fetch_discussions_list', {});
  assert.equal(r.ok, true, JSON.stringify(r.value));
  return r.value.items;
}

// The messages of a discussion as the simulator now keeps them, without marking them read.
async function messagesOf(s, subject) {
  const index = (await discussions(s)).findIndex((d) => d.subject === subject);
  assert.ok(index >= 0, `no discussion "${subject}"`);
  const r = await invoke(s, 'data_fetch_discussion_messages_by_index', {
    index,
    markAsRead: false,
  });
  assert.equal(r.ok, true, JSON.stringify(r.value));
  return r.value.sents;
}

describe('messaging', { skip: axeMissing }, () => {
  let demo;
  let app;
  before(async () => {
    demo = await startDemo({ signIn: true });
    app = demo.app;
  });
  after(() => demo?.stop('messages-last'));

  it('reads an unread discussion, lowering the badge, and replies to it', async () => {
    const s = app.session;
    const before = await waitFor('the unread total', async () => (await unreadTotal(s)) || null);
    await s.click(await findByName(s, 'nav a', 'Messages'));
    await waitFor(
      'the messages page',
      async () => (await s.execute('return location.pathname;')) === '/messages',
    );
    await waitFor('the discussion list', async () => (await count(s, '.msg-row')) > 0);
    await assertAccessible(s, 'discussion list');

    // An unread discussion below the first: Pronote puts a replied discussion
    // first, so the thread must be found again after the reply, not by its old place.
    const { subject, unread, place } = await s.execute(
      `const rows = [...document.querySelectorAll('.msg-row')];
       const row = rows.filter((r) => r.classList.contains('is-unread')).at(-1);
       return { subject: row.querySelector('.msg-row__subject').textContent,
                unread: Number.parseInt(row.querySelector('.msg-row__badge').textContent, 10),
                place: rows.indexOf(row) };`,
    );
    assert.ok(place > 0, 'the sim school has an unread discussion below the first');
    const row = await findByName(s, '.msg-row', subject);
    await s.click(row);
    await waitFor('the badge to drop', async () => (await unreadTotal(s)) === before - unread);
    await waitFor('the thread', async () => (await count(s, '.msg-card')) > 0);
    const shown = await count(s, '.msg-card');
    await assertAccessible(s, 'thread');

    const reply = `Réponse de bout en bout ${Date.now()}`;
    await s.sendKeys(await s.find('#msg-reply-text'), reply);
    await s.click(await findByName(s, 'button', 'Envoyer la réponse'));
    await waitFor('the reply in the thread', async () => (await count(s, '.msg-card')) === shown + 1);
    await waitFor('the reply sent', async () => (await count(s, '.msg-reply__send:disabled')) === 1);
    // Read back from Pronote (the local copy has a key of its own): the same thread, the reply last.
    await waitFor('the thread read back', () =>
      s.execute(
        `const cards = [...document.querySelectorAll('.msg-card')];
         return cards.length === arguments[0] && cards.at(-1).textContent.includes(arguments[1])
           && document.querySelector('.msg-thread h1').textContent === arguments[2];`,
        [shown + 1, reply, subject],
      ),
    );
    assert.equal(await s.execute("return document.querySelector('#msg-reply-text').value;"), '');

    const sents = await messagesOf(s, subject);
    assert.equal(sents[0].content, reply, 'the newest message the simulator keeps is the reply');
    // The discussion was read in Pronote: the list no longer counts it as unread.
    assert.equal((await discussions(s)).find((d) => d.subject === subject).numberOfMessagesUnread, 0);
    await s.click(await findByName(s, 'button', 'Retour aux discussions'));
    await waitFor('the list again', async () => (await count(s, '.msg-row')) > 0);
  });

  it('starts a new discussion with a chosen teacher', async () => {
    const s = app.session;
    await s.click(await findByName(s, 'button', 'Nouveau'));
    await waitFor('the recipients', async () => (await count(s, '.nd-person')) > 0);
    await assertAccessible(s, 'new discussion, recipients');

    const { name } = await s.execute(
      "return { name: document.querySelector('.nd-person__name').firstChild.textContent };",
    );
    // By keyboard alone: arrows move between the tabs, the search narrows the
    // list, Tab reaches the person's check box and Space ticks it.
    const selectedTab = () =>
      s.execute("return document.querySelector('[role=tab][aria-selected=true]').textContent;");
    await s.execute("document.querySelector('[role=tab][aria-selected=true]').focus();");
    await keys(s, KEY.right);
    assert.equal(await selectedTab(), 'Élèves');
    await keys(s, KEY.left);
    assert.equal(await selectedTab(), 'Professeurs');
    await s.sendKeys(await s.find('.nd-search input'), name);
    await waitFor('the search', async () => (await count(s, '.nd-person')) === 1);
    await keys(s, KEY.tab, ' ');
    const box = await checkboxFor(s, name);
    assert.equal(
      await s.execute('return document.activeElement === arguments[0] && arguments[0].checked;', [
        elementArg(box),
      ]),
      true,
    );
    await s.click(await findByName(s, '.modal-footer button', 'Suivant'));
    const subject = `Nouvelle discussion ${Date.now()}`;
    await waitFor('the message step', async () => (await count(s, '.nd-message')) === 1);
    await s.sendKeys(await s.find('.nd-message input'), subject);
    // Return (WebDriver's key, not a newline character) starts a new line in the text.
    await s.sendKeys(await s.find('.nd-message textarea'), 'Bonjour,\uE007merci de votre aide.');
    assert.equal(
      await s.execute("return document.querySelector('.nd-message textarea').value;"),
      'Bonjour,\nmerci de votre aide.',
    );
    await assertAccessible(s, 'new discussion, message');
    await s.click(await findByName(s, '.modal-footer button', 'Envoyer'));
    await waitFor('the dialog to close', async () => (await count(s, '[role="dialog"]')) === 0);

    const created = (await discussions(s)).find((d) => d.subject === subject);
    assert.ok(created, 'the simulator keeps the new discussion');
    assert.equal(created.recipientName, name);
    const sents = await messagesOf(s, subject);
    assert.equal(sents[0].content.replace(/<[^>]*>/g, ''), 'Bonjour,\nmerci de votre aide.');
  });
});
