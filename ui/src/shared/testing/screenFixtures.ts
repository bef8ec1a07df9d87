// Screen data as the core writes it, with every member it always sends, so a
// test states only what matters to it.
import type { Discussion, DiscussionList, Timetable, TimetableItem, TimetableLesson } from '../screenData';

export const subject = (name: string) => ({ id: `s-${name}`, name, inGroups: false });

export function lesson(over: Partial<TimetableLesson> & Pick<TimetableLesson, 'id'>): TimetableLesson {
  return {
    is: 'lesson',
    startDate: '09/03/2026 08:00',
    endDate: '09/03/2026 09:00',
    blockLength: 2,
    blockPosition: 0,
    weekNumber: 28,
    kind: 0,
    canceled: false,
    exempted: false,
    test: false,
    virtualClassrooms: [],
    teacherNames: [],
    personalNames: [],
    classrooms: [],
    groupNames: [],
    ...over,
  };
}

export const timetable = (classes: TimetableItem[]): Timetable => ({
  absences: null,
  withCanceledClasses: true,
  classes,
});

export function discussion(over: Partial<Discussion> = {}): Discussion {
  return {
    creator: 'M. Martin',
    date: '02/03/2026 09:00',
    recipientName: null,
    participantsMessageID: '',
    numberOfDrafts: 0,
    subject: '',
    numberOfMessages: 1,
    numberOfMessagesUnread: 0,
    closed: false,
    folders: [],
    ...over,
  };
}

export const discussionList = (items: Discussion[]): DiscussionList => ({ folders: [], items });
