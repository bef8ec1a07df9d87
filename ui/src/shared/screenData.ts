// The screen data the core's data service answers with, member for member.
// Dates are texts "dd/mm/yyyy hh:mm" in Paris time (read them with
// parseCourseDate); a member marked optional is one the core leaves out when
// Pronote gave nothing; a JsonValue member is passed on as Pronote wrote it.
// Averages and other numbers Pronote did not know arrive as null.
import type { JsonValue } from './bridge';

/** A date written as "dd/mm/yyyy hh:mm", Paris time. */
export type ScreenDate = string;

export interface Subject {
  id: string;
  name: string;
  inGroups: boolean;
}

/** A class, group or student as the lists name them. */
export interface NamedEntity {
  id: string;
  name: string;
  kind: number;
}

/** A period of the school year; `start` and `end` are ISO 8601 instants. */
export interface PeriodSummary {
  name: string;
  start: string;
  end: string;
}

/** A gradebook service of a class. */
export interface ServiceSummary {
  id: string;
  name: string;
}

export interface FileLink {
  kind: number;
  name: string;
  url: string;
  id: string;
}

// ---------------------------------------------------------------------------
// Timetable

interface TimetableItemBase {
  id: string;
  backgroundColor?: JsonValue;
  notes?: JsonValue;
  startDate: ScreenDate;
  endDate: ScreenDate;
  blockLength: number;
  blockPosition: number;
  weekNumber: number;
}

export interface TimetableLesson extends TimetableItemBase {
  is: 'lesson';
  kind: number;
  /** Pronote's label, such as a replacement or a cancellation. */
  status?: string;
  canceled: boolean;
  exempted: boolean;
  test: boolean;
  virtualClassrooms: string[];
  subject?: Subject;
  teacherNames: string[];
  personalNames: string[];
  classrooms: string[];
  groupNames: string[];
  /** Present when the course has a lesson-book entry. */
  lessonResourceID?: string;
}

export interface TimetableActivity extends TimetableItemBase {
  is: 'activity';
  title?: JsonValue;
  attendants?: JsonValue;
  resourceTypeName?: JsonValue;
  resourceValue?: JsonValue;
}

export interface TimetableDetention extends TimetableItemBase {
  is: 'detention';
  title?: JsonValue;
  teacherNames: string[];
  personalNames: string[];
  classrooms: string[];
}

export type TimetableItem = TimetableLesson | TimetableActivity | TimetableDetention;

export interface Timetable {
  absences: JsonValue;
  withCanceledClasses: boolean;
  classes: TimetableItem[];
}

// ---------------------------------------------------------------------------
// Gradebook and report card

export interface StudentGrade {
  studentId: string;
  studentName: string;
  /** A text such as "15,5" or a code, as Pronote writes it. */
  value: JsonValue;
  notInClass: boolean;
}

export interface Assignment {
  id: string;
  date: string;
  name: string;
  scale: JsonValue;
  coefficient: JsonValue;
  isLocked: boolean;
  publicationDate?: JsonValue;
  periodNames: string[];
  grades: StudentGrade[];
}

export interface GradeStudent {
  id: string;
  name: string;
  position: JsonValue;
  specialNeeds?: JsonValue;
  className: string;
}

export interface GradePeriod {
  id: string;
  name: string;
  kind: number;
  active: boolean;
  closed: boolean;
}

export interface GradeClass {
  id: string;
  name: string;
  kind: number;
  defaultPeriod?: { id: string; name: string; kind: number };
  periods: GradePeriod[];
}

export interface GradePage {
  service: {
    name: string;
    id: string;
    subject: { name: string; id: string; color: string };
    teacher: string;
    className: string;
    coefficient: JsonValue;
  };
  assignments: Assignment[];
  students: GradeStudent[];
  classes: GradeClass[];
  defaultScale: JsonValue;
  roundingSettings: { student: JsonValue; class: JsonValue };
  /** Only on the default page. */
  _rawKeys?: string[];
}

export interface ReportCardSubject {
  subject: Subject;
  subjectGroup?: JsonValue;
  coef: number;
  averages: { student: number | null; classOverall: number | null; max: number | null; min: number | null };
  assessments: string[];
  teachers: { name: string; id: string }[];
}

export interface ReportCard {
  overallAssessments: { name: JsonValue; value: JsonValue }[];
  graph: JsonValue;
  subjects: ReportCardSubject[];
  url: string;
}

// ---------------------------------------------------------------------------
// Lesson book

export interface LessonSummary {
  id: string;
  courseId: string;
  weekNumber: number;
  startDate: ScreenDate;
  endDate: ScreenDate;
  subject?: Subject;
  backgroundColor?: JsonValue;
  teachers: string[];
  groups: string[];
  classrooms: string[];
  contents: never[];
  hasResource: boolean;
}

export interface ResourceContent {
  id: string;
  title?: JsonValue;
  description?: JsonValue;
  category?: JsonValue;
  categoryText?: JsonValue;
  files: FileLink[];
  themes: JsonValue;
  educativeValue?: JsonValue;
}

export interface LessonResource {
  id: string;
  startDate: ScreenDate;
  endDate: ScreenDate;
  subject: Subject;
  haveAssignment: boolean;
  assignmentDeadline?: ScreenDate;
  teachers: string[];
  groups: string[];
  backgroundColor?: JsonValue;
  contents: ResourceContent[];
}

export interface Homework {
  id: string;
  subject: Subject;
  description?: JsonValue;
  backgroundColor?: JsonValue;
  done?: JsonValue;
  deadline: ScreenDate;
  attachments: FileLink[];
  difficulty?: JsonValue;
  length?: JsonValue;
  themes: JsonValue;
  return: { kind: number; canUpload: boolean; uploaded?: FileLink };
  resourceID?: JsonValue;
}

export interface SmallAttachment {
  id: string;
  name: string;
  kind: number;
}

export interface LessonBookEntry {
  id: string;
  courseId: string;
  locked: boolean;
  noteNextSession: JsonValue;
  privateComment: JsonValue;
  subject: { id: string; name: string };
  color: JsonValue;
  teachers: string[];
  /** Dates on this page stay the server's texts. */
  date: JsonValue;
  dateEnd: JsonValue;
  contents: {
    id: string;
    description: JsonValue;
    category: { id: string; kind: number; iconLabel: string };
    themes: string[];
    educationalPath: JsonValue;
    attachments: SmallAttachment[];
  }[];
  homework: {
    id: string;
    description: JsonValue;
    deadline: JsonValue;
    givenDate: JsonValue;
    difficulty: JsonValue;
    duration: JsonValue;
    isFromCourseTeacher: boolean;
    forAllStudents: JsonValue;
    completionCount: JsonValue;
    submissionCount: JsonValue;
    totalStudents: JsonValue;
    subject: { id: string; name: string };
    color: JsonValue;
    className: JsonValue;
    attachments: SmallAttachment[];
  }[];
}

export interface CourseLink {
  id: string;
  weekNumber: JsonValue;
  date: JsonValue;
}

export interface LessonBookPage {
  courseStart: JsonValue;
  courseEnd: JsonValue;
  defaultHomeworkDate: JsonValue;
  nextCourseHomeworkDate: JsonValue;
  nextCourse: CourseLink | null;
  previousCourse: CourseLink | null;
  entries: LessonBookEntry[];
  services: {
    id: string;
    name: string;
    preferred: boolean;
    periods: { id: string; name: string; start: JsonValue; end: JsonValue }[];
  }[];
  classes: NamedEntity[];
}

export interface LessonBookSaveResult {
  contentId?: string;
  homeworkId?: string;
}

// ---------------------------------------------------------------------------
// Attendance

export interface AttendanceFlags {
  absence: boolean;
  retard: boolean;
  infirmerie: boolean;
  punition: boolean;
  exclusion: boolean;
  dispense: boolean;
  observations: boolean;
  encouragements: boolean;
  leconNonApprise: boolean;
  oubliMateriel: boolean;
  travailNonFait: boolean;
  defautsCarnet: boolean;
}

export interface AttendanceEvent {
  id: string;
  type: number;
  placeDebut: JsonValue;
  placeFin: JsonValue;
  open: boolean;
  tabAbs: { N: string; C: string; place: number; raison: number }[];
  retardMinutes?: JsonValue;
}

export interface AttendanceStudent {
  id: string;
  name: string;
  kind: number;
  flags: AttendanceFlags;
  previousAbsenceReason?: JsonValue;
  events: AttendanceEvent[];
}

export interface AttendanceSheet {
  students: AttendanceStudent[];
  appelDone: boolean;
  presentCount: number;
  totalCount: number;
  saveMetadata: {
    placeSaisieDebut: number;
    placeSaisieFin: number;
    columns: { id: string; type: number; label: string; active: boolean; genreObservation?: JsonValue }[];
    defaultRetardMinutes: number;
  };
}

/** A lesson whose roll call or lesson book is still to do; `id` is the course id. */
export interface PendingTaskItem {
  id: string;
  startDate: ScreenDate;
  /** Start and end, "08:00 - 09:55". */
  time: string;
  subject: string;
  className?: string;
}

/** What the teacher still has to do, newest first. */
export interface PendingTasks {
  pendingAttendance: PendingTaskItem[];
  pendingCahier: PendingTaskItem[];
}

// ---------------------------------------------------------------------------
// Messaging

export interface DiscussionFolder {
  id: string;
  name: string;
  kind: JsonValue;
}

export interface DiscussionMessage {
  id: string;
  content: JsonValue;
  creationDate: ScreenDate;
  /** Absent when the teacher wrote it. */
  author?: JsonValue;
  /** Absent when it is the teacher. */
  receiver?: JsonValue;
  partialVisibility?: JsonValue;
  amountOfRecipients: number;
  files: FileLink[];
  transferredMessages: DiscussionMessage[];
  replyMessageID?: JsonValue;
  replyingTo?: DiscussionMessage;
}

export interface DiscussionMessages {
  /** Newest first. */
  sents: DiscussionMessage[];
  drafts: { isHTML: boolean; content: JsonValue; possessionID: JsonValue; replyMessageID: JsonValue }[];
  defaultReplyMessageID: string;
  sendAction?: number;
  canIncludeStudentsAndParents: boolean;
}

export interface Discussion {
  creator: JsonValue;
  date: ScreenDate;
  recipientName: JsonValue;
  participantsMessageID: string;
  numberOfDrafts: number;
  subject: string;
  numberOfMessages: number;
  numberOfMessagesUnread: number;
  closed: boolean;
  folders: DiscussionFolder[];
  messages?: DiscussionMessages;
}

export interface DiscussionList {
  folders: DiscussionFolder[];
  items: Discussion[];
}

export interface Recipient {
  id: string;
  name: string;
  kind: number;
  isPrincipal: boolean;
  subjects: JsonValue;
  function?: JsonValue;
  className?: string;
}
