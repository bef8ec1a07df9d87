// Screen data as the core writes it, with every member it always sends, so a
// test states only what matters to it.
import type {
  AttendanceFlags,
  AttendanceSheet,
  AttendanceStudent,
  Discussion,
  DiscussionList,
  LessonBookEntry,
  LessonBookPage,
  Timetable,
  TimetableItem,
  TimetableLesson,
} from '../screenData';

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

type EntryContent = LessonBookEntry['contents'][number];
type EntryHomework = LessonBookEntry['homework'][number];

export function lessonContent(over: Partial<EntryContent> = {}): EntryContent {
  return {
    id: 'c1',
    description: '',
    category: { id: 'cat1', kind: 1, iconLabel: '' },
    themes: [],
    educationalPath: -1,
    attachments: [],
    ...over,
  };
}

export function entryHomework(over: Partial<EntryHomework> & Pick<EntryHomework, 'id'>): EntryHomework {
  return {
    description: '<div>Exercice</div>',
    deadline: '16/03/2026',
    givenDate: '09/03/2026',
    difficulty: 0,
    duration: 0,
    isFromCourseTeacher: true,
    forAllStudents: true,
    completionCount: 0,
    submissionCount: 0,
    totalStudents: 0,
    subject: { id: '', name: '' },
    color: '',
    className: '',
    attachments: [],
    ...over,
  };
}

export function lessonEntry(over: Partial<LessonBookEntry> = {}): LessonBookEntry {
  return {
    id: 'e1',
    courseId: 'course-1',
    locked: false,
    noteNextSession: '',
    privateComment: '',
    subject: { id: '', name: '' },
    color: '',
    teachers: [],
    date: '',
    dateEnd: '',
    contents: [],
    homework: [],
    ...over,
  };
}

export function lessonBookPage(
  entries: LessonBookEntry[],
  over: Partial<LessonBookPage> = {},
): LessonBookPage {
  return {
    courseStart: '',
    courseEnd: '',
    defaultHomeworkDate: '16/03/2026',
    nextCourseHomeworkDate: '',
    nextCourse: null,
    previousCourse: null,
    entries,
    services: [],
    classes: [],
    ...over,
  };
}

const NO_FLAGS: AttendanceFlags = {
  absence: false,
  retard: false,
  infirmerie: false,
  punition: false,
  exclusion: false,
  dispense: false,
  observations: false,
  encouragements: false,
  leconNonApprise: false,
  oubliMateriel: false,
  travailNonFait: false,
  defautsCarnet: false,
};

export function attendanceStudent(
  id: string,
  name: string,
  flags: Partial<AttendanceFlags> = {},
  over: Partial<AttendanceStudent> = {},
): AttendanceStudent {
  return { id, name, kind: 4, flags: { ...NO_FLAGS, ...flags }, events: [], ...over };
}

export function attendanceSheet(
  students: AttendanceStudent[],
  over: Partial<AttendanceSheet['saveMetadata']> = {},
): AttendanceSheet {
  return {
    students,
    appelDone: false,
    presentCount: students.filter((s) => !s.flags.absence).length,
    totalCount: students.length,
    saveMetadata: {
      placeSaisieDebut: 12,
      placeSaisieFin: 13,
      columns: [
        { id: 'col-abs', type: 13, label: 'Absence', active: true },
        { id: 'col-ret', type: 14, label: 'Retard', active: true },
        { id: 'col-inf', type: 21, label: 'Infirmerie', active: true },
        { id: 'col-exc', type: 15, label: 'Exclusion', active: true },
        { id: 'col-obs', type: 45, label: 'X Observation', active: true, genreObservation: 1 },
        { id: 'col-77', type: 77, label: 'Hidden', active: true },
      ],
      defaultRetardMinutes: 5,
      ...over,
    },
  };
}
