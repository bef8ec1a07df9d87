import { describe, expect, it } from 'vitest';
import {
  buildLessonBookSave,
  buildLessonHtml,
  buildQuickLessonSave,
  cardCategoryLabel,
  isoFromPronoteDay,
  NO_EDITS,
  splitLessonHtml,
  temporaryIds,
} from './lessonBook';
import { entryHomework, lessonBookPage, lessonContent, lessonEntry } from './testing/screenFixtures';

const OPEN = '<div style="font-family: Arial; font-size: 13px;">';

describe('lesson HTML', () => {
  it.each([
    ['title and two lines', 'Chapitre 3', 'Ligne 1\nLigne 2'],
    ['no title', '', 'Seulement du texte'],
    ['text with markup characters', 'a < b', 'x < y & z\n&lt;p&gt; tapé tel quel'],
    ['empty', '', ''],
  ])('reads back what it wrote: %s', (_, title, text) => {
    expect(splitLessonHtml(buildLessonHtml(title, text))).toEqual({ title, text });
  });

  it('writes the form Pronote stores', () => {
    expect(buildLessonHtml('Titre', 'a<b\nc')).toBe(`${OPEN}<b>Titre</b><br>a&lt;b<br>c</div>`);
    expect(buildLessonHtml('', 'x')).toBe(`${OPEN}x</div>`);
  });

  it.each([
    ['bold title then text', '<div><b>Intro</b><br> suite<br>fin</div>', 'Intro', 'suite\nfin'],
    ['no element at all', 'texte nu<br>ligne', '', 'texte nu\nligne'],
    ['bold not first', '<div>avant <b>gras</b><br>après</div>', '', 'avant gras\naprès'],
    ['paragraph of Pronote', '<p>Un<br>Deux</p>', '', 'Un\nDeux'],
  ])('splits stored HTML: %s', (_, html, title, text) => {
    expect(splitLessonHtml(html)).toEqual({ title, text });
  });

  it('never runs what the stored HTML holds', () => {
    const { text } = splitLessonHtml(
      '<div><img src=x onerror="window.__ran=1">ok<script>window.__ran=1</script></div>',
    );
    expect(text).toContain('ok');
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
  });
});

describe('helpers', () => {
  it('gives temporary ids downwards from -1000', () => {
    const next = temporaryIds();
    expect([next(), next(), next()]).toEqual([-1000, -1001, -1002]);
  });

  it.each([
    ['16/03/2026', '2026-03-16'],
    ['7/3/2025', '2025-03-07'],
    ['16/03/2026 08:00', ''],
    ['2026-03-16', ''],
    ['', ''],
  ])('turns the default homework date %j into %j', (input, out) => {
    expect(isoFromPronoteDay(input)).toBe(out);
  });

  it.each([
    [5, 'x', 'TD'],
    [0, 'x', ''],
    [42, 'Sortie', 'Sortie'],
  ])('labels category %s on the card', (kind, text, label) => {
    expect(cardCategoryLabel(kind, text)).toBe(label);
  });
});

const loadedPage = () =>
  lessonBookPage([
    lessonEntry({
      id: 'e1',
      noteNextSession: 'note',
      contents: [
        lessonContent({
          id: 'c1',
          description: `${OPEN}<b>Titre</b><br>Texte</div>`,
          category: { id: 'cat3', kind: 3, iconLabel: '' },
          themes: ['t1'],
          educationalPath: 4,
          attachments: [
            { id: 'a1', name: 'plan.pdf', kind: 1 },
            { id: 'a2', name: 'photo.png', kind: 1 },
          ],
        }),
      ],
      homework: [
        entryHomework({
          id: 'h1',
          description: '<div>Lire</div>',
          deadline: '16/03/2026',
          forAllStudents: false,
        }),
        entryHomework({ id: 'h2' }),
      ],
    }),
  ]);

describe('lesson-book save record', () => {
  it('saves an untouched entry as loaded', () => {
    const save = buildLessonBookSave('course-1', 28, loadedPage(), NO_EDITS, temporaryIds());
    expect(save).toEqual({
      courseId: 'course-1',
      weekNumber: 28,
      entries: [
        {
          id: 'e1',
          operation: 2,
          published: false,
          noteNextSession: 'note',
          privateComment: '',
          contents: [
            {
              id: 'c1',
              operation: 2,
              category: { id: 'cat3', kind: 3 },
              educationalPath: 4,
              themes: ['t1'],
              description: `${OPEN}<b>Titre</b><br>Texte</div>`,
              attachments: [
                { id: 'a1', name: 'plan.pdf', kind: 1, operation: 2 },
                { id: 'a2', name: 'photo.png', kind: 1, operation: 2 },
              ],
            },
          ],
          homework: [],
        },
      ],
      uploadedFiles: [],
    });
  });

  it('sends removed attachments, uploads, one deleted and one new homework', () => {
    const save = buildLessonBookSave(
      'course-1',
      28,
      loadedPage(),
      {
        text: 'Nouveau',
        category: 6,
        removedAttachments: ['a2'],
        uploads: [{ uploadId: 'u9', entityId: 'ent9', name: 'td.odt', kind: 1 }],
        deletedHomework: ['h1'],
        newHomework: [{ id: -1000, date: '2025-03-07', text: 'Exercice <3>\npage 12' }],
      },
      temporaryIds(),
    );
    const [entry] = save.entries as { contents: Record<string, unknown>[]; homework: unknown[] }[];
    expect(entry.contents[0].category).toEqual({ id: 0, kind: 6 });
    expect(entry.contents[0].description).toBe(`${OPEN}<b>Titre</b><br>Nouveau</div>`);
    expect(entry.contents[0].attachments).toEqual([
      { id: 'a1', name: 'plan.pdf', kind: 1, operation: 2 },
      { id: 'a2', name: 'photo.png', kind: 1, operation: 3 },
      { id: 'ent9', name: 'td.odt', kind: 1, operation: 1 },
    ]);
    expect(entry.homework).toEqual([
      {
        id: 'h1',
        operation: 3,
        description: '<div>Lire</div>',
        date: '16/03/2026 0:0:0',
        difficulty: 0,
        duration: 0,
        returnKind: 0,
        themes: [],
        attachments: [],
        forAllStudents: false,
      },
      {
        id: -1000,
        operation: 1,
        description: '<div>Exercice &lt;3><br>page 12</div>',
        date: '7/3/2025 0:0:0',
        difficulty: 0,
        duration: 0,
        returnKind: 0,
        themes: [],
        attachments: [],
        forAllStudents: true,
      },
    ]);
    expect(save.uploadedFiles).toEqual([{ uploadId: 'u9', entityId: 'ent9', name: 'td.odt', kind: 1 }]);
  });

  it.each([
    ['a course without entry', lessonBookPage([]), -1000, -1001],
    ['an entry without content', lessonBookPage([lessonEntry({ id: 'e5' })]), 'e5', -1000],
  ])('creates what is missing: %s', (_, page, entryId, contentId) => {
    const save = buildLessonBookSave('c', 1, page, { ...NO_EDITS, text: 'x' }, temporaryIds());
    const [entry] = save.entries as Record<string, unknown>[];
    expect(entry.id).toBe(entryId);
    expect(entry.operation).toBe(entryId === 'e5' ? 2 : 1);
    expect((entry.contents as Record<string, unknown>[])[0]).toMatchObject({
      id: contentId,
      operation: 1,
      category: { id: 0, kind: 0 },
      educationalPath: -1,
      themes: [],
    });
  });
});

describe('quick editor save record', () => {
  it.each([
    [
      'a new entry',
      lessonBookPage([]),
      { id: -9001, operation: 1 },
      { id: -9000, operation: 1, category: { id: 0, kind: 0 } },
    ],
    [
      'the loaded entry',
      loadedPage(),
      { id: 'e1', operation: 2 },
      { id: 'c1', operation: 2, category: { id: 'cat3', kind: 3 }, educationalPath: 4, themes: ['t1'] },
    ],
  ])('writes one content into %s, with no homework', (_, page, entryPart, contentPart) => {
    const save = buildQuickLessonSave('course-1', 28, page, 'T', 'corps');
    const [entry] = save.entries as Record<string, unknown>[];
    expect(entry).toMatchObject({ ...entryPart, published: false, homework: [] });
    const [content] = entry.contents as Record<string, unknown>[];
    expect(content).toMatchObject({ ...contentPart, description: `${OPEN}<b>T</b><br>corps</div>` });
    expect(save.uploadedFiles).toEqual([]);
    if (entryPart.operation === 2) {
      expect(content.attachments).toEqual([
        { id: 'a1', name: 'plan.pdf', kind: 1, operation: 2 },
        { id: 'a2', name: 'photo.png', kind: 1, operation: 2 },
      ]);
    }
  });
});
