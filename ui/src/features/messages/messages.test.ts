import { describe, expect, it } from 'vitest';
import {
  listDateText,
  messageCountText,
  messageDateText,
  nowStamp,
  participantText,
  readDiscussionList,
  readThread,
  subjectText,
} from './messages';
import { parseCourseDate } from '../../shared/dates';
import { discussion, discussionList } from '../../shared/testing/screenFixtures';
import { CLOSED_THREAD, threadReducer, type ThreadState } from './useMessaging';

describe('discussion list', () => {
  it.each([
    [
      'a record with items',
      discussionList([discussion({ subject: 'A' }), discussion({ subject: 'B' })]),
      ['A', 'B'],
    ],
    ['a bare list', [discussion({ subject: 'A' })], ['A']],
    ['no list at all', { folders: [] }, []],
    ['not a record', 'oops', []],
  ])('reads %s', (_, answer, subjects) => {
    expect(readDiscussionList(answer).map((r) => r.subject)).toEqual(subjects);
  });

  it('reads missing or odd members as their defaults, never as text like "undefined"', () => {
    expect(readDiscussionList([{ numberOfMessagesUnread: -2, creator: null }, null])).toEqual([
      expect.objectContaining({ subject: '', creator: '', numberOfMessagesUnread: 0, closed: false }),
      expect.objectContaining({ subject: '', numberOfMessages: 0 }),
    ]);
  });

  it.each([
    [{ subject: '  ' }, '(Sans objet)'],
    [{ subject: 'Conseil' }, 'Conseil'],
  ])('shows the subject of %o as %s', ({ subject }, shown) => {
    expect(subjectText(subject)).toBe(shown);
  });

  it.each([
    [0, null],
    [1, '1 message'],
    [4, '4 messages'],
  ])('counts %i messages as %s', (n, text) => {
    expect(messageCountText(n)).toBe(text);
  });

  it.each([
    [
      { creator: 'Mme Roche', recipientName: '' },
      { sent: false, text: 'Mme Roche' },
    ],
    [
      { creator: '', recipientName: 'M. Durand' },
      { sent: true, text: 'À M. Durand' },
    ],
  ])('names the other side of %o', (row, expected) => {
    expect(participantText(row)).toEqual(expected);
  });
});

describe('dates', () => {
  it.each([
    ['03/03/2026 14:05', '3 mars 2026', '3 mars à 14:05'],
    // Paris time, whatever the machine's zone: this is 23:30 in Paris on 31 December.
    ['31/12/2025 23:30', '31 déc. 2025', '31 déc. à 23:30'],
    ['hier', 'hier', 'hier'],
  ])('writes %s as %s in the list and %s in the thread', (text, inList, inThread) => {
    expect(listDateText(text)).toBe(inList);
    expect(messageDateText(text)).toBe(inThread);
  });

  it('stamps a reply not yet sent in the service form, Paris time', () => {
    expect(nowStamp(new Date('2026-07-01T06:07:00Z'))).toBe('01/07/2026 08:07');
    expect(parseCourseDate(nowStamp(new Date('2026-01-05T09:41:00Z'))).toISOString()).toBe(
      '2026-01-05T09:41:00.000Z',
    );
  });
});

describe('thread', () => {
  const sents = [
    { id: 'm3', content: 'Merci', creationDate: '03/03/2026 10:00', files: [] },
    {
      id: 'm2',
      content: '<p>Oui</p>',
      creationDate: '02/03/2026 10:00',
      author: { name: 'Mme Roche', kind: 3 },
      files: [
        { kind: 1, name: 'a.pdf', url: 'https://p/FichiersExternes/a.pdf', id: 'f1' },
        { name: 'no url' },
        { name: 'script', url: 'javascript:alert(1)' },
      ],
    },
    { id: 'm1', content: 'Bonjour', date: '01/03/2026 10:00', author: 'M. Durand', files: [] },
  ];

  it('reads messages oldest first, the teacher\u2019s own without author, the date from creationDate or date', () => {
    const thread = readThread({ sents, drafts: [] });
    expect(thread.map((m) => [m.key, m.author, m.date])).toEqual([
      ['m1', 'M. Durand', '01/03/2026 10:00'],
      ['m2', 'Mme Roche', '02/03/2026 10:00'],
      ['m3', undefined, '03/03/2026 10:00'],
    ]);
    expect(thread[1].files).toEqual([
      { kind: 1, name: 'a.pdf', url: 'https://p/FichiersExternes/a.pdf', id: 'f1' },
    ]);
    expect(readThread(sents).map((m) => m.key)).toEqual(['m1', 'm2', 'm3']);
  });

  const open: ThreadState = {
    ...CLOSED_THREAD,
    index: 2,
    messages: readThread(sents),
  };
  const pending = { key: 'local-1', date: '03/03/2026 11:00', content: 'Réponse', files: [] };

  it('takes a refused reply back and puts its text before what was typed meanwhile', () => {
    const typed = threadReducer(open, { type: 'type', draft: 'Réponse\n' });
    const sending = threadReducer(typed, { type: 'sendStarted', message: pending });
    expect(sending).toMatchObject({ draft: '', sending: true });
    expect(sending.messages?.at(-1)).toBe(pending);

    const meanwhile = threadReducer(sending, { type: 'type', draft: 'Et aussi' });
    const failed = threadReducer(meanwhile, {
      type: 'sendFailed',
      previous: open.messages ?? [],
      text: 'Réponse\n',
      error: 'Cette discussion est fermée.',
    });
    expect(failed.messages).toBe(open.messages);
    expect(failed).toMatchObject({
      sending: false,
      draft: 'Réponse\n\nEt aussi',
      replyError: 'Cette discussion est fermée.',
    });
    // Typing again clears the failure shown under the box.
    expect(threadReducer(failed, { type: 'type', draft: 'x' }).replyError).toBeNull();
  });

  it('leaves the text of a refused reply alone when nothing was typed meanwhile', () => {
    const sending = threadReducer({ ...open, draft: 'Réponse' }, { type: 'sendStarted', message: pending });
    const failed = threadReducer(sending, { type: 'sendFailed', previous: [], text: 'Réponse', error: 'x' });
    expect(failed.draft).toBe('Réponse');
  });
});
